#pragma once
// Firmware version of a drive: a number with two or three decimals and an
// optional letter behind it ("4.30", "4.70E").

#include <string>

namespace vorn {

class CVersion {
public:
    CVersion() = default;
    CVersion(double number) : m_number(number) {}
    // Both parse the text into a cleared version.
    CVersion(const wchar_t* text);
    CVersion(const std::wstring& text);

    // Reads the longest prefix of digits and dots as the number (the number is
    // kept when nothing can be read); a letter right behind the prefix becomes
    // the suffix. Anything else after the prefix is ignored. A null text is an
    // assertion and changes nothing.
    void parse(const wchar_t* text);

    // The number in the stream's default format, a '.' added to a one-character
    // text, '0'-padded to five characters, then the suffix: 4.3 gives "4.300",
    // 10 gives "10000", 4.7 with suffix E gives "4.700E".
    std::wstring toString() const;

    // Character at index of toString(); 0 (with an assertion) outside the text.
    wchar_t digit(size_t index) const;

    double number() const { return m_number; }
    unsigned short suffix() const { return m_suffix; }

    // Controller generation of a classic drive: 5 from "5.0", 4 from "4.30",
    // 3 from "3.0", 2 from "2.01", else 0.
    int generation() const;

private:
    double m_number = 0.0;
    unsigned short m_suffix = 0;  // the letter, or 0
};

// Number first, then suffix (0 before any letter).
bool operator<(const CVersion& a, const CVersion& b);
bool operator==(const CVersion& a, const CVersion& b);
bool operator!=(const CVersion& a, const CVersion& b);
bool operator<=(const CVersion& a, const CVersion& b);
bool operator>=(const CVersion& a, const CVersion& b);

}  // namespace vorn
