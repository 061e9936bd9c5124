#pragma once
// Password policy of the customisation document and the drive's limit of
// failed login attempts: judges candidate passwords and tells where the
// failed-attempt counter stands against the limit.

#include <afxwin.h>

#define MIN_PASSWORD_LENGTH 1
#define MAX_PASSWORD_LENGTH 16
#define MAX_PASSWORD_LENGTH_LIMIT 32
#ifndef INFINIT_MAX_NOA
#define INFINIT_MAX_NOA (-1)
#endif

class CPasswordHandler {
public:
    // Results of GetValid.
    enum {
        E_PASSWORD_VALID = 0,
        E_PASSWORD_EMPTY = 1,
        E_PASSWORD_TOO_SHORT = 2,
        E_PASSWORD_TOO_LONG = 3,
        E_PASSWORD_NOT_COMPLEX = 4,
        E_PASSWORD_SEQUENCE = 5,
        E_PASSWORD_REPETITION = 6,
        E_PASSWORD_NOT_NUMERIC = 7,
    };

    CPasswordHandler() = default;
    virtual ~CPasswordHandler() = default;

    // Stores the values and brings the lengths into range: the minimum to
    // 1..32, the maximum to 16..32, swapped when the maximum ends below the minimum.
    void Init(UINT nMinLength, UINT nMaxLength, int nMaxNOA, int nNotify, int nVerifyType, BOOL bIsAlpha);

    int GetValid(const CString& strPassword) const;

    int GetLeftNOA(int nCurrent) const { return m_nMaxNOA - nCurrent; }
    BOOL IsMaxNOA(int nCurrent) const;
    BOOL IsNearMaxNOA(int nCurrent) const;

    UINT GetMinLength() const { return m_nMinLength; }
    UINT GetMaxLength() const { return m_nMaxLength; }
    int GetMaxNOA() const { return m_nMaxNOA; }
    int GetNotify() const { return m_nNotify; }
    int GetVerifyType() const { return m_nVerifyType; }
    BOOL IsAlpha() const { return m_bIsAlpha; }

    // Character classes of the complexity rule.
    static BOOL IsSpecial(wchar_t c);
    static BOOL IsDigit(wchar_t c);
    static BOOL IsUpper(wchar_t c);
    static BOOL IsLower(wchar_t c);

private:
    static BOOL IsComplex(const CString& strPassword);
    static BOOL HasSequence(const CString& strPassword);
    BOOL HasRepetition(const CString& strPassword) const;

    UINT m_nMinLength = MIN_PASSWORD_LENGTH;
    UINT m_nMaxLength = MAX_PASSWORD_LENGTH;
    int m_nMaxNOA = 10;
    int m_nNotify = 1;
    int m_nVerifyType = 0;
    BOOL m_bIsAlpha = TRUE;
};
