#pragma once
// The facade for smart drives: every private-area, trust and write-protection
// call names the drive's first domain; Init decides what the user may do from
// administrator rights, system, generation and areas, and refuses a drive
// that carries the family's launcher.

#include "UFDOperations.h"

#include "DomainCfg.h"
#include "q7/Cookie.h"

class CUFDOperationsJ1 : public CUFDOperations {
public:
    // The process-wide administrator test.
    enum { DAS_UNTESTED = 0, DAS_ACCESS = 1, DAS_NO_ACCESS = 2, DAS_SERVICE = 3 };

    CUFDOperationsJ1();
    ~CUFDOperationsJ1() override;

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

    // Administrator rights, tested once per process: Vista and the 9x family
    // count as administrator, otherwise the raw volume of C: must open.
    static bool IsAdmin();
    // A copy of the drive's first listed domain (the caller deletes it), or null.
    vorn::CDomainCfg* GetDomainConfig();
    // That domain's address (kept for the process), or null.
    vorn::CDomainAddress* GetDomainAddress();

protected:
    bool WriteCookie(LPCWSTR lpszKey, int nValue);

private:
    UFD_RESULT Configure(const CString& strPassword, const CString& strHint, ULONGLONG ullSize, bool bErase,
                         CWnd* pProgressWnd);
    // The area sizes; false with the trace on a failed status.
    bool GetAreaSizes(ULONGLONG& ullPublic, ULONGLONG& ullPrivate);

    q7::CCookie m_cookie;
    vorn::CDomainAddress* m_pcDomainAddress;  // held for the process
};
