/*
 * Stores format options; images and label are copied into the object, so callers may release their
 * buffers after a setter returns.
 */
#include "FormatConfig.h"

namespace vorn {

CFormatConfig::CFormatConfig(unsigned long target)
    : m_target(target),
      m_hasMbrImage(false),
      m_hasBootImage(false),
      m_quickFormat(true),
      m_mbrFlag(true),
      m_geometryOverride(false),
      m_headsOverride(0),
      m_startOverride(0) {
    std::memset(m_mbrImage, 0, sizeof m_mbrImage);
    std::memset(m_bootImage, 0, sizeof m_bootImage);
}

void CFormatConfig::setMbrImage(const unsigned char* image) {
    // Null withdraws the image but leaves the old bytes in place, so hasMbrImage must be asked
    // before mbrImage is used.
    m_hasMbrImage = image != nullptr;
    if (image != nullptr) std::memcpy(m_mbrImage, image, IMAGE_SIZE);
}

void CFormatConfig::setBootImage(const unsigned char* image) {
    m_hasBootImage = image != nullptr;
    if (image != nullptr) std::memcpy(m_bootImage, image, IMAGE_SIZE);
}

void CFormatConfig::setGeometry(unsigned char heads, unsigned short start) {
    m_geometryOverride = true;
    m_headsOverride = heads;
    m_startOverride = start;
}

CFormatConfigFat::CFormatConfigFat(unsigned long fatType)
    : CFormatConfig(fatType), m_superfloppy(false), m_labelFlag(true) {
    std::memset(m_label, 0, sizeof m_label);
}

void CFormatConfigFat::setVolumeLabel(const char* label) {
    std::memset(m_label, 0, sizeof m_label);
    if (label != nullptr) {
        // The array has one byte more than the limit and was just zeroed, so even a label cut to
        // 11 characters stays terminated.
        for (int i = 0; i < LABEL_SIZE && label[i] != '\0'; ++i) m_label[i] = label[i];
    }
    m_labelFlag = true;
}

}  // namespace vorn
