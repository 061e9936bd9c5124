#pragma once
// One 32-byte FAT directory entry, zero-filled.

#include <cstring>

namespace vorn {

class CFileEntry {
public:
    enum { SIZE = 32, NAME_SIZE = 11, ATTRIBUTE_OFFSET = 11, ATTR_VOLUME_LABEL = 0x08 };

    CFileEntry() { std::memset(m_data, 0, sizeof m_data); }

    // Copies at most 11 bytes of the text into the 8.3 name field, padded with
    // blanks; null or empty text leaves the field zero.
    void setName(const char* text) {
        if (text == nullptr || text[0] == '\0') return;
        std::memset(m_data, ' ', NAME_SIZE);
        for (int i = 0; i < NAME_SIZE && text[i] != '\0'; ++i) m_data[i] = static_cast<unsigned char>(text[i]);
    }
    // Sets or clears the volume-label attribute.
    void setVolumeLabel(bool on) {
        if (on) {
            m_data[ATTRIBUTE_OFFSET] |= ATTR_VOLUME_LABEL;
        } else {
            m_data[ATTRIBUTE_OFFSET] &= static_cast<unsigned char>(~ATTR_VOLUME_LABEL);
        }
    }
    const unsigned char* data() const { return m_data; }

private:
    unsigned char m_data[SIZE];
};

}  // namespace vorn
