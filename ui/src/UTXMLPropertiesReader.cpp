/*
 * Reads typed values from the child elements of one XML node. Each typed getter fetches its text
 * through ReadValue and passes it to a static converter, so a missing or empty element is settled
 * before any conversion. The numeric converters do not report malformed text: a number without
 * digits becomes 0.
 */
#include "UTXMLPropertiesReader.h"

#include <cwchar>
#include <cwctype>

#include "UTLog.h"
#include "UTTextParts.h"

BOOL CUTXMLPropertiesReader::ReadValue(LPCWSTR lpszName, CString& strValue) const {
    if (!m_node || lpszName == nullptr) return FALSE;
    BSTR query = ::SysAllocString(lpszName);
    CUTComPtr<IXMLDOMNode> child;
    HRESULT hr = m_node->selectSingleNode(query, child.Receive());
    ::SysFreeString(query);
    if (FAILED(hr)) {
        UT_LOG_ERROR(L"Com Exception\n");
        return FALSE;
    }
    // selectSingleNode answers S_FALSE when nothing matches; that is an ordinary absence and is
    // not logged.
    if (hr != S_OK || !child) return FALSE;
    BSTR text = nullptr;
    hr = child->get_text(&text);
    if (FAILED(hr)) {
        UT_LOG_ERROR(L"Com Exception\n");
        return FALSE;
    }
    CString value(text != nullptr ? text : L"");
    ::SysFreeString(text);
    if (value.IsEmpty()) return FALSE;
    // The output is written only here, so a default the caller put in it survives every FALSE
    // return.
    strValue = value;
    return TRUE;
}

BOOL CUTXMLPropertiesReader::GetBool(LPCWSTR lpszName, BOOL& bValue) const {
    CString text;
    if (!ReadValue(lpszName, text)) return FALSE;
    bValue = ToBool(text);
    return TRUE;
}

BOOL CUTXMLPropertiesReader::GetInt(LPCWSTR lpszName, int& nValue) const {
    CString text;
    if (!ReadValue(lpszName, text)) return FALSE;
    nValue = ToInt(text);
    return TRUE;
}

BOOL CUTXMLPropertiesReader::GetLong(LPCWSTR lpszName, long& lValue) const {
    CString text;
    if (!ReadValue(lpszName, text)) return FALSE;
    lValue = ToLong(text);
    return TRUE;
}

BOOL CUTXMLPropertiesReader::GetULong(LPCWSTR lpszName, unsigned long& ulValue) const {
    CString text;
    if (!ReadValue(lpszName, text)) return FALSE;
    ulValue = ToULong(text);
    return TRUE;
}

BOOL CUTXMLPropertiesReader::GetColor(LPCWSTR lpszName, COLORREF& clrValue) const {
    CString text;
    if (!ReadValue(lpszName, text)) return FALSE;
    clrValue = ToColor(text);
    return TRUE;
}

BOOL CUTXMLPropertiesReader::GetString(LPCWSTR lpszName, CString& strValue) const {
    return ReadValue(lpszName, strValue);
}

BOOL CUTXMLPropertiesReader::ToBool(const CString& text) {
    // Only the first character counts: "0" and "01" give FALSE, "1" and "yes" give TRUE.
    return text.IsEmpty() || text[0] != L'0' ? TRUE : FALSE;
}

int CUTXMLPropertiesReader::ToInt(const CString& text) {
    // Leading blanks, an optional sign, then digits up to the first non-digit.
    const wchar_t* p = text;
    while (std::iswspace(*p)) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    // Unsigned arithmetic lets long numbers wrap without signed overflow: 4294967295 comes out as
    // -1.
    unsigned int value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) value = value * 10u + static_cast<unsigned int>(*p - L'0');
    return static_cast<int>(negative ? 0u - value : value);
}

long CUTXMLPropertiesReader::ToLong(const CString& text) {
    // Unlike in ToInt, a number out of range is clamped to LONG_MAX or LONG_MIN.
    return std::wcstol(text, nullptr, 10);
}

unsigned long CUTXMLPropertiesReader::ToULong(const CString& text) {
    return std::wcstoul(text, nullptr, 10);
}

COLORREF CUTXMLPropertiesReader::ToColor(const CString& text) {
    // "1,2" splits into "1", "" and "2" and so counts as incomplete; "1,2,3,4" leaves "3,4" as the
    // last part, from which ToInt takes 3.
    std::vector<CString> parts = UTSplitParts(text, 3);
    for (const CString& part : parts) {
        if (part.IsEmpty()) return 0xFFFFFFFF;
    }
    // The mask keeps the low byte, so 256 becomes 0. "255,128,0" gives 255 + 128 * 256 = 33023,
    // and no complete colour can equal 0xFFFFFFFF.
    unsigned int r = static_cast<unsigned int>(ToInt(parts[0])) & 0xFF;
    unsigned int g = static_cast<unsigned int>(ToInt(parts[1])) & 0xFF;
    unsigned int b = static_cast<unsigned int>(ToInt(parts[2])) & 0xFF;
    return r + g * 256u + b * 65536u;
}
