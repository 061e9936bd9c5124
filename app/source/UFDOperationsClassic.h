#pragma once
// The facade for classic drives, shared by the two generations it serves:
// every call names the drive through its handle, through the classic
// wrappers. The generations differ in the operations they offer and in
// details of their checks and traces, given by a table.

#include "UFDOperations.h"

#include "VexCookie.h"

class CUFDOperationsClassic : public CUFDOperations {
public:
    struct Traits {
        const wchar_t* pszClassName;  // "CUFDOperationsR7"
        DWORD dwFlags;                // operations offered
        bool bTraceAutorun;           // trace the CD area's autorun flag
        bool bLookUpForAllSettings;   // every getter and setter looks the device object up
        bool bTraceTrustStatus;       // "SDK result == %s, return error" on a failed trust call
        const wchar_t* pszFlushFail;
        const wchar_t* pszNoProxyGeneral;  // Logout, SetHint, CreateSecuredArea
        const wchar_t* pszNoProxyCurNOA;
        const wchar_t* pszNoProxyMaxNOA;
        const wchar_t* pszNoProxyHint;
        const wchar_t* pszNoProxyCapacity;  // GetPublicCapacity, GetFixFormatSize
    };

    explicit CUFDOperationsClassic(const Traits& traits);
    ~CUFDOperationsClassic() override;

    bool Init(const std::wstring& strDeviceId) override;
    bool IsSupported() override { return CanLogin(); }
    bool IsSecured() override;
    bool IsWriteProtected() override;
    bool IsLoggedIn() override;
    UFD_RESULT Login(const CString& strPassword) override;
    UFD_RESULT Logout(bool bForce) override;
    int GetCurNOA() override;
    int GetMaxNOA() override;
    CString GetHint() override;
    UFD_RESULT SetHint(const CString& strHint) override;
    UFD_RESULT CreateSecuredArea(const CString& strPassword, const CString& strHint, ULONGLONG ullSize,
                                 CWnd* pProgressWnd, BOOL bFlag) override;
    UFD_RESULT EraseSecuredArea(CWnd* pProgressWnd, BOOL bFlag) override;
    UFD_RESULT EnableRemovable() override;
    UFD_RESULT ChangePassword(const CString& strOld, const CString& strNew, const CString& strHint) override;
    ULONGLONG GetPublicCapacity() override;
    ULONGLONG GetSafeCapacity() override;
    ULONGLONG GetMinPartitionSize() override;
    ULONGLONG GetFixFormatSize(ULONGLONG ullSize) override;
    UFD_RESULT DisableWriteProtected() override;
    bool GetLoginConfirm() override;
    UFD_RESULT SetLoginConfirm(bool bOn) override;
    bool GetLogoutConfirm() override;
    UFD_RESULT SetLogoutConfirm(bool bOn) override;
    bool GetWelcomeConfirm() override;
    UFD_RESULT SetWelcomeConfirm(bool bOn) override;
    LANGID GetLanguage() override;
    UFD_RESULT SetLanguage(LANGID wLanguage) override;
    UFD_RESULT TrustLogin() override;
    UFD_RESULT CreateTrust(const CString& strPassword) override;
    bool Reconnect() override;
    using CUFDOperations::ReadCookie;
    bool ReadCookie(LPCWSTR lpszApplication, LPCWSTR lpszKey, int& nValue) override;

protected:
    bool WriteCookie(LPCWSTR lpszKey, int nValue);

private:
    // "<class>::<operation>".
    CString ScopeName(LPCWSTR lpszOperation) const;
    UFD_RESULT Configure(const CString& strPassword, const CString& strHint, ULONGLONG ullSize, bool bErase,
                         CWnd* pProgressWnd);
    bool GetCapacity(ULONGLONG& ullPublic, ULONGLONG& ullPrivate);
    // A setting: the getter's answer when unreadable, and its traces.
    bool GetConfirm(LPCWSTR lpszKey, LPCWSTR lpszReadFail, bool bLookUp);
    UFD_RESULT SetSetting(LPCWSTR lpszKey, int nValue, LPCWSTR lpszWriteFail);

    const Traits& m_traits;
    vorn::CVexCookie m_cookie;
};
