/*
 * Implements a wide string on top of std::basic_string with an allocator of its own. Contents are
 * zeroed at two points: the allocator clears a heap block when the string gives it up, for
 * instance on growing, and Wipe clears the current buffer in place before an assignment, in Empty
 * and in the destructor. Formatting passes through templates that check the argument types and
 * then call private variadic functions. The comparison operators rest on Compare.
 */
#pragma once
// Wide string class of the framework. Storage is wiped before it is released,
// so that passwords held in strings leave no copies in freed memory.

#include <windows.h>
// (after windows.h)
#include <oleauto.h>

#include <cstdarg>
#include <string>
#include <type_traits>

namespace afx_detail {

// Allocator that zeroes every block before giving it back.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    // A container may rebind the allocator to another element type, which needs this conversion;
    // there is no state to copy.
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, size_t n) {
        // n is the count the block was allocated with, so spare room beyond the text is cleared
        // too. The optimiser may drop a plain memset ahead of the delete, but not
        // SecureZeroMemory.
        SecureZeroMemory(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const {
        // Without state, one instance can free the blocks of another, which lets a move take over
        // the buffer instead of copying characters.
        return true;
    }
    template <class U>
    bool operator!=(const WipingAllocator<U>&) const {
        return false;
    }
};

using WString = std::basic_string<wchar_t, std::char_traits<wchar_t>, WipingAllocator<wchar_t>>;

}  // namespace afx_detail

class CString {
public:
    CString() = default;
    CString(const CString& other) = default;
    CString(CString&& other) noexcept : m_s(std::move(other.m_s)) {}
    CString(LPCWSTR psz) { Assign(psz); }
    CString(LPCWSTR pch, int nLength) {
        // Takes exactly nLength characters without looking for a terminator, so zeros in between
        // are kept. A null pointer or a length of zero or less leaves the string empty.
        if (pch != nullptr && nLength > 0) m_s.assign(pch, nLength);
    }
    // The two string types differ in their allocator and do not convert to each other; pointer and
    // size also carry embedded zeros across.
    CString(const std::wstring& s) : m_s(s.data(), s.size()) {}
    explicit CString(wchar_t ch, int nRepeat = 1) {
        if (nRepeat > 0) m_s.assign(nRepeat, ch);
    }
    ~CString() { Wipe(); }

    CString& operator=(const CString& other) {
        // Without this test s = s would wipe its own text before copying it.
        if (this != &other) {
            Wipe();
            m_s = other.m_s;
        }
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        if (this != &other) {
            Wipe();
            m_s = std::move(other.m_s);
        }
        return *this;
    }
    CString& operator=(LPCWSTR psz) {
        Assign(psz);
        return *this;
    }
    CString& operator=(wchar_t ch) {
        Wipe();
        m_s.assign(1, ch);
        return *this;
    }

    // The pointer is good only until the string is changed or destroyed.
    operator LPCWSTR() const { return m_s.c_str(); }
    LPCWSTR GetString() const { return m_s.c_str(); }

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() {
        // Wipe zeroes the characters but leaves the length as it was, so clear has to follow.
        Wipe();
        m_s.clear();
    }

    // at() throws std::out_of_range for an index of GetLength() or more, so the terminator cannot
    // be read this way. A negative index becomes a huge unsigned value and throws as well.
    wchar_t GetAt(int nIndex) const { return m_s.at(nIndex); }
    void SetAt(int nIndex, wchar_t ch) { m_s.at(nIndex) = ch; }
    wchar_t operator[](int nIndex) const { return m_s.at(nIndex); }

    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(LPCWSTR psz) {
        // A null pointer adds nothing.
        if (psz != nullptr) m_s += psz;
        return *this;
    }
    CString& operator+=(wchar_t ch) {
        m_s += ch;
        return *this;
    }
    CString& Append(LPCWSTR psz) { return *this += psz; }

    int Compare(LPCWSTR psz) const;
    int CompareNoCase(LPCWSTR psz) const;

    int Find(wchar_t ch, int nStart = 0) const;
    int Find(LPCWSTR pszSub, int nStart = 0) const;
    int ReverseFind(wchar_t ch) const;
    int FindOneOf(LPCWSTR pszCharSet) const;

    CString Left(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Right(int nCount) const;

    CString& MakeUpper();
    CString& MakeLower();

    CString& Trim();
    CString& Trim(wchar_t chTarget);
    CString& Trim(LPCWSTR pszTargets);
    CString& TrimLeft();
    CString& TrimLeft(wchar_t chTarget);
    CString& TrimLeft(LPCWSTR pszTargets);
    CString& TrimRight();
    CString& TrimRight(wchar_t chTarget);
    CString& TrimRight(LPCWSTR pszTargets);

    int Replace(wchar_t chOld, wchar_t chNew);
    int Replace(LPCWSTR pszOld, LPCWSTR pszNew);
    int Remove(wchar_t ch);
    int Insert(int nIndex, wchar_t ch);
    int Insert(int nIndex, LPCWSTR psz);
    int Delete(int nIndex, int nCount = 1);

    // Microsoft printf semantics: %s and %c take wide arguments. A CString
    // argument must be passed as (LPCWSTR)s: g++ would hand '...' a hidden
    // reference to the object, so class arguments are refused at compile time.
    template <class... Args>
    void Format(LPCWSTR pszFormat, Args... args) {
        // CString has its own destructor and so is not trivially copyable: passing one fails to
        // compile, while numbers and plain pointers are accepted. A call without arguments passes
        // too, since && over no operands is true.
        static_assert((std::is_trivially_copyable<Args>::value && ...), "pass strings as LPCWSTR, e.g. (LPCWSTR)s");
        FormatArgs(pszFormat, args...);
    }
    template <class... Args>
    void AppendFormat(LPCWSTR pszFormat, Args... args) {
        static_assert((std::is_trivially_copyable<Args>::value && ...), "pass strings as LPCWSTR, e.g. (LPCWSTR)s");
        AppendFormatArgs(pszFormat, args...);
    }
    void FormatV(LPCWSTR pszFormat, va_list args);
    BOOL LoadString(UINT nID);

    LPWSTR GetBuffer();
    LPWSTR GetBuffer(int nMinBufLength);
    LPWSTR GetBufferSetLength(int nNewLength);
    void ReleaseBuffer(int nNewLength = -1);

    // The caller owns the BSTR and frees it with SysFreeString. Passing the length keeps embedded
    // zeros; a null result means the allocation failed.
    BSTR AllocSysString() const { return ::SysAllocStringLen(m_s.data(), static_cast<UINT>(m_s.size())); }

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, LPCWSTR b);
    friend CString operator+(LPCWSTR a, const CString& b);
    friend CString operator+(const CString& a, wchar_t b);
    friend CString operator+(wchar_t a, const CString& b);

private:
    void FormatArgs(LPCWSTR pszFormat, ...);
    void AppendFormatArgs(LPCWSTR pszFormat, ...);
    // Shared by the constructor and the assignment from LPCWSTR; a null psz gives an empty string.
    void Assign(LPCWSTR psz) {
        Wipe();
        if (psz != nullptr)
            m_s.assign(psz);
        else
            m_s.clear();
    }
    // Clears the whole buffer in place, also what lies beyond the current
    // length (small strings live inside the object, not in freed blocks).
    void Wipe() { SecureZeroMemory(&m_s[0], m_s.capacity() * sizeof(wchar_t)); }

    afx_detail::WString m_s;
};

// Without this overload both operands would convert to LPCWSTR and the built-in == would compare
// addresses instead of text.
inline bool operator==(const CString& a, const CString& b) {
    return a.Compare(b) == 0;
}
inline bool operator==(const CString& a, LPCWSTR b) {
    return a.Compare(b) == 0;
}
// Compare is a member of CString, so the operands are swapped. That does no harm to a test for
// equality; an ordering would need the sign reversed.
inline bool operator==(LPCWSTR a, const CString& b) {
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b) {
    return a.Compare(b) != 0;
}
inline bool operator!=(const CString& a, LPCWSTR b) {
    return a.Compare(b) != 0;
}
inline bool operator!=(LPCWSTR a, const CString& b) {
    return b.Compare(a) != 0;
}
// Lets strings be sorted and serve as std::map keys, in the order that Compare defines.
inline bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}
inline bool operator>(const CString& a, const CString& b) {
    return a.Compare(b) > 0;
}
inline bool operator<=(const CString& a, const CString& b) {
    return a.Compare(b) <= 0;
}
inline bool operator>=(const CString& a, const CString& b) {
    return a.Compare(b) >= 0;
}
