/*
 * Tells from text alone whether a drive is of the family and which generation it is. One parser
 * reads an identification text with an exact-case prefix test, the other compares two inquiry
 * strings without regard to case. The free functions build a parser for a single question, so
 * their text need only live for the call.
 */
#include "Q7StringIdParser.h"

#include "VendorIdentity.h"

#include <cwchar>
#include <cwctype>
#include <string>

namespace vorn {

const wchar_t Q7_FAMILY_PREFIX[] = L"Q7";

namespace {

std::wstring widen(const char* text) {
    std::wstring wide;
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended.
    for (const char* p = text; *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return wide;
}

// `text` begins with `prefix`, ignoring case.
bool beginsWithNoCase(const wchar_t* text, const std::wstring& prefix) {
    if (text == nullptr) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] == 0 || std::towupper(text[i]) != std::towupper(prefix[i])) return false;
    }
    return true;
}

}  // namespace

bool CQ7StringIdParser::isQ7() const {
    return m_text != nullptr && std::wcsncmp(m_text, Q7_FAMILY_PREFIX, Q7_FAMILY_PREFIX_LEN) == 0;
}

int CQ7StringIdParser::getGeneration() const {
    if (m_text == nullptr) return 0;
    // Checking indexes 0 to 3 in order stops at the terminator of a short text: "Q7" gives 0,
    // "Q7x2" gives 2.
    for (unsigned int i = 0; i <= 3; ++i)
        if (m_text[i] == 0) return 0;
    return m_text[3] - L'0';
}

bool isQ7IdString(const wchar_t* text) {
    return CQ7StringIdParser(text).isQ7();
}

int getQ7Generation(const wchar_t* text) {
    return CQ7StringIdParser(text).getGeneration();
}

bool CQ7SCSIInquiryStringIdParser::isQ7() const {
    static const std::wstring vendor = widen(Q7_SECOND_VENDOR_NAME);
    static const std::wstring product = std::wstring(Q7_FAMILY_PREFIX) + L" " + widen(Q7_SECOND_VENDOR_PRODUCT);
    return beginsWithNoCase(m_vendor, vendor) && beginsWithNoCase(m_product, product);
}

}  // namespace vorn
