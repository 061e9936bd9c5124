/*
 * Implements searching, cutting, trimming, editing, formatting and resource loading on the wide
 * string m_s. Searches return a zero-based index or -1, and the cutting and editing methods clamp
 * positions and counts that are out of range. The trim overloads all end in the two that take a
 * set of characters. Methods that replace the whole text build or find the new text first and call
 * Wipe before storing it. GetBuffer and GetBufferSetLength open m_s for direct writing, and
 * ReleaseBuffer must follow to set the real length.
 */
#include <afxwin.h>

#include <cwchar>
#include <cwctype>

#include "qh/WideFormat.h"

// A null pointer compares like an empty string.
int CString::Compare(LPCWSTR psz) const {
    return wcscmp(m_s.c_str(), psz != nullptr ? psz : L"");
}

int CString::CompareNoCase(LPCWSTR psz) const {
    return _wcsicmp(m_s.c_str(), psz != nullptr ? psz : L"");
}

int CString::Find(wchar_t ch, int nStart) const {
    if (nStart < 0 || nStart >= GetLength()) return -1;
    size_t pos = m_s.find(ch, nStart);
    return pos == afx_detail::WString::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(LPCWSTR pszSub, int nStart) const {
    // Unlike the character search, a start equal to the length is accepted: an empty pszSub is
    // found there, so searching "abc" from 3 returns 3.
    if (pszSub == nullptr || nStart < 0 || nStart > GetLength()) return -1;
    size_t pos = m_s.find(pszSub, nStart);
    return pos == afx_detail::WString::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(wchar_t ch) const {
    size_t pos = m_s.rfind(ch);
    return pos == afx_detail::WString::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(LPCWSTR pszCharSet) const {
    if (pszCharSet == nullptr) return -1;
    size_t pos = m_s.find_first_of(pszCharSet);
    return pos == afx_detail::WString::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int nCount) const {
    if (nCount < 0) nCount = 0;
    if (nCount >= GetLength()) return *this;
    return CString(m_s.data(), nCount);
}

CString CString::Mid(int nFirst) const {
    // Passes the full length as the count and lets the other overload cut it to what is left.
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const {
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    int length = GetLength();
    // nFirst is limited before the count, so length - nFirst cannot be negative; subtracting also
    // avoids the overflow that nFirst + nCount could have. Mid(4, 10) of "abcdef" gives a count of
    // 2 and "ef".
    if (nFirst > length) nFirst = length;
    if (nCount > length - nFirst) nCount = length - nFirst;
    return CString(m_s.data() + nFirst, nCount);
}

CString CString::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    int length = GetLength();
    if (nCount >= length) return *this;
    return CString(m_s.data() + length - nCount, nCount);
}

CString& CString::MakeUpper() {
    // Works in place by length, so text after an embedded null is converted too.
    if (!m_s.empty()) ::CharUpperBuffW(&m_s[0], static_cast<DWORD>(m_s.size()));
    return *this;
}

CString& CString::MakeLower() {
    if (!m_s.empty()) ::CharLowerBuffW(&m_s[0], static_cast<DWORD>(m_s.size()));
    return *this;
}

namespace {

const wchar_t kWhiteSpace[] = L" \t\r\n\v\f";

}  // namespace

CString& CString::Trim() {
    // Trimming the right end first leaves fewer characters to move when the left end is erased.
    return TrimRight().TrimLeft();
}
CString& CString::Trim(wchar_t chTarget) {
    return TrimRight(chTarget).TrimLeft(chTarget);
}
CString& CString::Trim(LPCWSTR pszTargets) {
    return TrimRight(pszTargets).TrimLeft(pszTargets);
}

CString& CString::TrimLeft() {
    return TrimLeft(kWhiteSpace);
}
CString& CString::TrimLeft(wchar_t chTarget) {
    // A one-character set for the general overload. A chTarget of 0 makes the set empty, and
    // nothing is trimmed.
    wchar_t set[2] = {chTarget, 0};
    return TrimLeft(set);
}
CString& CString::TrimLeft(LPCWSTR pszTargets) {
    if (pszTargets == nullptr || *pszTargets == 0) return *this;
    size_t pos = m_s.find_first_not_of(pszTargets);
    // No other character was found, so the whole string goes.
    if (pos == afx_detail::WString::npos) pos = m_s.size();
    m_s.erase(0, pos);
    return *this;
}

CString& CString::TrimRight() {
    return TrimRight(kWhiteSpace);
}
CString& CString::TrimRight(wchar_t chTarget) {
    wchar_t set[2] = {chTarget, 0};
    return TrimRight(set);
}
CString& CString::TrimRight(LPCWSTR pszTargets) {
    if (pszTargets == nullptr || *pszTargets == 0) return *this;
    size_t pos = m_s.find_last_not_of(pszTargets);
    // pos is the last character to keep: for "ab" and two spaces it is 1, and erasing starts at 2.
    // If there is none, everything is erased.
    m_s.erase(pos == afx_detail::WString::npos ? 0 : pos + 1);
    return *this;
}

int CString::Replace(wchar_t chOld, wchar_t chNew) {
    int count = 0;
    if (chOld == chNew) return 0;
    for (auto& c : m_s) {
        if (c == chOld) {
            c = chNew;
            ++count;
        }
    }
    return count;
}

int CString::Replace(LPCWSTR pszOld, LPCWSTR pszNew) {
    // An empty search text would match at every position, so it is refused.
    if (pszOld == nullptr || *pszOld == 0) return 0;
    if (pszNew == nullptr) pszNew = L"";
    size_t oldLength = wcslen(pszOld);
    size_t newLength = wcslen(pszNew);
    int count = 0;
    size_t pos = 0;
    while ((pos = m_s.find(pszOld, pos, oldLength)) != afx_detail::WString::npos) {
        m_s.replace(pos, oldLength, pszNew, newLength);
        // Skips the inserted text, so a replacement that contains the old text is not searched
        // again. Replacing "a" by "aa" in "aba" gives "aabaa" and a count of 2.
        pos += newLength;
        ++count;
    }
    return count;
}

int CString::Remove(wchar_t ch) {
    int count = 0;
    afx_detail::WString out;
    for (wchar_t c : m_s) {
        if (c == ch)
            ++count;
        else
            out += c;
    }
    Wipe();
    m_s.swap(out);
    return count;
}

int CString::Insert(int nIndex, wchar_t ch) {
    if (nIndex < 0) nIndex = 0;
    if (nIndex > GetLength()) nIndex = GetLength();
    m_s.insert(m_s.begin() + nIndex, ch);
    return GetLength();
}

int CString::Insert(int nIndex, LPCWSTR psz) {
    if (nIndex < 0) nIndex = 0;
    if (nIndex > GetLength()) nIndex = GetLength();
    if (psz != nullptr) m_s.insert(nIndex, psz);
    return GetLength();
}

int CString::Delete(int nIndex, int nCount) {
    if (nIndex < 0) nIndex = 0;
    // A count beyond the end stops at the end. A negative index became 0 without shortening the
    // count, so Delete(-2, 3) removes the first three characters.
    if (nCount > 0 && nIndex < GetLength()) m_s.erase(nIndex, nCount);
    return GetLength();
}

void CString::FormatV(LPCWSTR pszFormat, va_list args) {
    // Formatted before Wipe, because an argument may point into this string's own text.
    std::wstring text = qh::formatV(pszFormat, args);
    Wipe();
    m_s.assign(text.data(), text.size());
    // Clears the temporary copy as well; a plain memset before the destructor could be optimised
    // away.
    if (!text.empty()) SecureZeroMemory(&text[0], text.size() * sizeof(wchar_t));
}

void CString::FormatArgs(LPCWSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormatArgs(LPCWSTR pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::wstring text = qh::formatV(pszFormat, args);
    va_end(args);
    m_s.append(text.data(), text.size());
}

BOOL CString::LoadString(UINT nID) {
    // A zero buffer length makes LoadStringW hand out the resource text itself.
    LPCWSTR text = nullptr;
    int length = ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        Empty();
        return FALSE;
    }
    Wipe();
    // Resource strings are not null-terminated, so the length has to be passed.
    m_s.assign(text, length);
    return TRUE;
}

LPWSTR CString::GetBuffer() {
    return GetBuffer(0);
}

LPWSTR CString::GetBuffer(int nMinBufLength) {
    // Only grows. The added characters count towards the length until ReleaseBuffer cuts them off.
    if (nMinBufLength > GetLength()) m_s.resize(nMinBufLength);
    return &m_s[0];
}

LPWSTR CString::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    m_s.resize(nNewLength);
    return &m_s[0];
}

void CString::ReleaseBuffer(int nNewLength) {
    // A negative length means up to the first null, but no further than the buffer. After
    // GetBuffer(260) and writing "abc" the length becomes 3.
    if (nNewLength < 0) nNewLength = static_cast<int>(wcsnlen(m_s.c_str(), m_s.size()));
    if (nNewLength > GetLength()) nNewLength = GetLength();
    m_s.resize(nNewLength);
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, LPCWSTR b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(LPCWSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, wchar_t b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(wchar_t a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
