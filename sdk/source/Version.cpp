/*
 * Turns a firmware text into a number and an optional letter, and compares versions by the number
 * first and the letter second. The number is a decimal fraction, not a list of parts: "4.10" is
 * below "4.3", and "2.5" equals "2.50".
 */
#include "Version.h"

#include "LogHandler.h"

#include <sstream>

namespace vorn {

CVersion::CVersion(const wchar_t* text) {
    parse(text);
}

CVersion::CVersion(const std::wstring& text) {
    parse(text.c_str());
}

// The leading digits and dots give the number, and a letter directly after them the suffix:
// "2.51b" gives 2.51 and 'b'. A part that is absent leaves its member at the initial value.
void CVersion::parse(const wchar_t* szVersion) {
    vex_assert(szVersion);
    if (szVersion == nullptr) return;

    size_t prefixLength = 0;
    while ((szVersion[prefixLength] >= L'0' && szVersion[prefixLength] <= L'9') || szVersion[prefixLength] == L'.') {
        ++prefixLength;
    }

    std::wistringstream stream(std::wstring(szVersion, prefixLength));
    double number = 0.0;
    if (stream >> number) m_number = number;

    const wchar_t next = szVersion[prefixLength];
    if ((next >= L'a' && next <= L'z') || (next >= L'A' && next <= L'Z')) m_suffix = static_cast<unsigned short>(next);
}

std::wstring CVersion::toString() const {
    std::wostringstream stream;
    stream << m_number;
    std::wstring text = stream.str();
    // Pads to five characters so that digit finds the same place at the same index: 3 becomes
    // "3.000" and 2.51 with 'b' becomes "2.510b".
    if (text.size() == 1) text += L'.';
    while (text.size() < 5) text += L'0';
    if (m_suffix != 0) text += static_cast<wchar_t>(m_suffix);
    return text;
}

wchar_t CVersion::digit(size_t index) const {
    const std::wstring text = toString();
    vex_assert(index < text.size());
    return index < text.size() ? text[index] : L'\0';
}

// Tested from the highest down, so the first match is the right one: "4.2" gives 3, and "1.11" or
// "2.0" gives 0.
int CVersion::generation() const {
    if (*this >= CVersion(L"5.0")) return 5;
    if (*this >= CVersion(L"4.30")) return 4;
    if (*this >= CVersion(L"3.0")) return 3;
    if (*this >= CVersion(L"2.01")) return 2;
    return 0;
}

// A version without a letter has suffix 0 and so sorts before the same number with one: "3.0" is
// below "3.0a".
bool operator<(const CVersion& a, const CVersion& b) {
    return a.number() < b.number() || (a.number() == b.number() && a.suffix() < b.suffix());
}

bool operator==(const CVersion& a, const CVersion& b) {
    return a.number() == b.number() && a.suffix() == b.suffix();
}

bool operator!=(const CVersion& a, const CVersion& b) {
    return !(a == b);
}

bool operator<=(const CVersion& a, const CVersion& b) {
    return a.number() < b.number() || (a.number() == b.number() && a.suffix() <= b.suffix());
}

bool operator>=(const CVersion& a, const CVersion& b) {
    return a.number() > b.number() || (a.number() == b.number() && a.suffix() >= b.suffix());
}

}  // namespace vorn
