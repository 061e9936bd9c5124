/*
 * Judges a candidate password by length, character classes and patterns, and compares a
 * failed-attempt count with a limit. Init stores the settings the other methods read, after
 * forcing the lengths into range; until it runs, the defaults of the class apply. GetValid stops
 * at the first rule broken, so a password that breaks several gets the code of the earliest check.
 * The character classes are fixed ASCII sets and do not depend on the locale.
 */
#include "PasswordHandler.h"

#include <cwchar>
#include <utility>

#include "LogScope.h"

namespace {

const wchar_t kSpecial[] = L"~!@#$%^&*()-_=+[]{};:'\"\\|<>/?.";
const wchar_t kDigits[] = L"1234567890";
const wchar_t kUpper[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const wchar_t kLower[] = L"abcdefghijklmnopqrstuvwxyz";

// The 31 includes the terminating null, so adding or dropping a character without changing this
// number stops the build.
static_assert(sizeof(kSpecial) / sizeof(kSpecial[0]) == 31, "30 special characters");

// wcschr also finds the terminating null, so without the first test a null character inside a
// CString would belong to every set.
BOOL InSet(const wchar_t* set, wchar_t c) {
    return c != L'\0' && wcschr(set, c) != nullptr;
}

}  // namespace

BOOL CPasswordHandler::IsSpecial(wchar_t c) {
    return InSet(kSpecial, c);
}

BOOL CPasswordHandler::IsDigit(wchar_t c) {
    return InSet(kDigits, c);
}

BOOL CPasswordHandler::IsUpper(wchar_t c) {
    return InSet(kUpper, c);
}

BOOL CPasswordHandler::IsLower(wchar_t c) {
    return InSet(kLower, c);
}

void CPasswordHandler::Init(UINT nMinLength, UINT nMaxLength, int nMaxNOA, int nNotify, int nVerifyType,
                            BOOL bIsAlpha) {
    CLogScope scope(L"CPasswordHandler::Init");
    m_nMinLength = nMinLength;
    m_nMaxLength = nMaxLength;
    m_nMaxNOA = nMaxNOA;
    m_nNotify = nNotify;
    m_nVerifyType = nVerifyType;
    m_bIsAlpha = bIsAlpha;

    if (m_nMinLength == 0) {
        CLogScope trace(L"m_nMinLength = MIN_PASSWORD_LENGTH", TRUE);
        m_nMinLength = MIN_PASSWORD_LENGTH;
    } else if (m_nMinLength > MAX_PASSWORD_LENGTH_LIMIT) {
        CLogScope trace(L"m_nMinLength = MAX_PASSWORD_LENGTH_LIMIT", TRUE);
        m_nMinLength = MAX_PASSWORD_LENGTH_LIMIT;
    }
    if (m_nMaxLength > MAX_PASSWORD_LENGTH_LIMIT) {
        CLogScope trace(L"m_nMaxLength = MAX_PASSWORD_LENGTH_LIMIT", TRUE);
        m_nMaxLength = MAX_PASSWORD_LENGTH_LIMIT;
    } else if (m_nMaxLength == 0) {
        CLogScope trace(L"m_nMaxLength = MIN_PASSWORD_LENGTH", TRUE);
        m_nMaxLength = MIN_PASSWORD_LENGTH;
    }
    // Also lifts the 1 that a zero maximum has just been given, so a maximum of 0 ends as 16.
    if (m_nMaxLength < MAX_PASSWORD_LENGTH) {
        CLogScope trace(L"m_nMaxLength = MAX_PASSWORD_LENGTH", TRUE);
        m_nMaxLength = MAX_PASSWORD_LENGTH;
    }
    // For example, a minimum of 20 with a maximum of 8 first becomes 20 and 16, and after the swap
    // 16 and 20.
    if (m_nMaxLength < m_nMinLength) std::swap(m_nMinLength, m_nMaxLength);
}

// Digits and special characters share one flag: "Abc1" and "Abc!" both pass, while "abc1!" fails
// for want of an upper-case letter. Letters outside ASCII count for no class.
BOOL CPasswordHandler::IsComplex(const CString& strPassword) {
    BOOL bLower = FALSE, bUpper = FALSE, bOther = FALSE;
    for (int i = 0; i < strPassword.GetLength(); ++i) {
        const wchar_t c = strPassword[i];
        if (IsLower(c)) bLower = TRUE;
        if (IsUpper(c)) bUpper = TRUE;
        if (IsDigit(c) || IsSpecial(c)) bOther = TRUE;
    }
    return bLower && bUpper && bOther;
}

// Slides a window of three over the character codes and finds equal, rising or falling runs:
// "aaa", "abc" and "321" match, "acb" does not. Since codes are compared, "/01" is a run too.
// Texts under three characters have none.
BOOL CPasswordHandler::HasSequence(const CString& strPassword) {
    const int n = strPassword.GetLength();
    for (int i = 1; i + 1 < n; ++i) {
        const int a = strPassword[i - 1], b = strPassword[i], c = strPassword[i + 1];
        if (a == b && b == c) return TRUE;
        if (b == a + 1 && c == b + 1) return TRUE;
        if (b == a - 1 && c == b - 1) return TRUE;
    }
    return FALSE;
}

// Looks for a group of two or more characters followed directly by itself, with groups no longer
// than the minimum length. With a minimum of 4, "abab" matches at length 2, but "abxab" does not
// because the copies do not touch. With a minimum of 1 the loop does not run and nothing is found.
BOOL CPasswordHandler::HasRepetition(const CString& strPassword) const {
    const int n = strPassword.GetLength();
    for (int len = 2; len <= static_cast<int>(m_nMinLength); ++len) {
        for (int j = 0; j + 2 * len <= n; ++j) {
            const CString group = strPassword.Mid(j, len);
            if (strPassword.Find(group, j + len) == j + len) return TRUE;
        }
    }
    return FALSE;
}

int CPasswordHandler::GetValid(const CString& strPassword) const {
    CLogScope scope(L"CPasswordHandler::GetValid");
    const UINT nLength = static_cast<UINT>(strPassword.GetLength());
    if (nLength == 0) {
        CLogScope trace(L"nPasswordLength == 0", TRUE);
        return E_PASSWORD_EMPTY;
    }
    if (m_nMinLength > nLength) {
        CLogScope trace(L"m_nMinLength > nPasswordLength", TRUE);
        return E_PASSWORD_TOO_SHORT;
    }
    if (m_nMaxLength < nLength) {
        CLogScope trace(L"m_nMaxLength < nPasswordLength", TRUE);
        return E_PASSWORD_TOO_LONG;
    }
    if (!m_bIsAlpha) {
        for (UINT i = 0; i < nLength; ++i)
            if (!IsDigit(strPassword[i])) return E_PASSWORD_NOT_NUMERIC;
    }
    // Type 0 skips the content rules, type 1 asks for the mix of classes, and type 2 adds the
    // sequence and repetition checks.
    if (m_nVerifyType >= 1 && !IsComplex(strPassword)) return E_PASSWORD_NOT_COMPLEX;
    if (m_nVerifyType == 2) {
        if (HasSequence(strPassword)) return E_PASSWORD_SEQUENCE;
        if (HasRepetition(strPassword)) return E_PASSWORD_REPETITION;
    }
    return E_PASSWORD_VALID;
}

// A limit of 0 switches the check off, here and in IsNearMaxNOA.
BOOL CPasswordHandler::IsMaxNOA(int nCurrent) const {
    return m_nMaxNOA != 0 && nCurrent == m_nMaxNOA;
}

// With a limit of 10 and a notify value of 1, counts 9 and 10 are near and 8 is not. The unsigned
// subtraction turns a limit of -1 into a huge distance, so small counts are not near it.
BOOL CPasswordHandler::IsNearMaxNOA(int nCurrent) const {
    return m_nMaxNOA != 0 &&
           static_cast<unsigned>(m_nMaxNOA) - static_cast<unsigned>(nCurrent) <= static_cast<unsigned>(m_nNotify);
}
