#pragma once
// The application's one door to the drive it serves. The base class holds
// what every family shares (identity through the device object, trust token
// and account id, the supported-operation flags, volume lock and flush, the
// launcher tests, the autorun entry, progress to the format dialog); the
// variants implement the family's operations. One instance at a time, held
// by the global functions at the end.

#include <afxwin.h>

#include <string>

#include "AccountID.h"
#include "Status.h"
#include "StatusCallback.h"
#include "TrustToken.h"

class CVEXDeviceHolder;
class CVEXDeviceMap;

// Facade results.
class CUFDOperationsErrors {
public:
    enum EUFDOperationsErrors {
        E_UFDOPERATIONS_ERRORS_SUCCESS = 0,
        E_UFDOPERATIONS_ERRORS_GENERAL_ERROR = 1,
        E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL = 2
    };
    // 0 for SDK 0, 2 for 202 (the volume could not be locked), else 1.
    static EUFDOperationsErrors GetError(vorn::STATUS status);
};

typedef CUFDOperationsErrors::EUFDOperationsErrors UFD_RESULT;

enum ESupportedOperations {
    E_SUPPORTED_OPERATIONS_LOGIN = 0x01,
    E_SUPPORTED_OPERATIONS_TRUST = 0x02,
    E_SUPPORTED_OPERATIONS_CHANGE_PASSWORD = 0x04,
    E_SUPPORTED_OPERATIONS_FORMAT = 0x08,
    E_SUPPORTED_OPERATIONS_AUTORUN = 0x10
};

// GetMaxNOA when the maximum cannot be read.
const int INFINIT_MAX_NOA = -1;

// Sent to the progress window during a create or erase: wParam the percent.
const UINT WM_FORMAT_PROGRESS = 2032;

// The facade's operations, in slot order.
class IUFDOperations {
public:
    virtual ~IUFDOperations() = default;
    virtual bool Init(const std::wstring& strDeviceId) = 0;
    virtual bool IsSupported() = 0;
    virtual bool IsSame(const CString& strSerialNumber) = 0;
    virtual bool IsValid() = 0;
    virtual bool IsSecured() = 0;
    virtual bool IsWriteProtected() = 0;
    virtual bool IsLoggedIn() = 0;
    virtual bool IsTrustExist() = 0;
    virtual bool IsDeviceLocked() = 0;
    virtual bool CanLogin() = 0;
    virtual bool CanTrust() = 0;
    virtual bool CanChangePassword() = 0;
    virtual bool CanFormat() = 0;
    virtual bool CanAutorun() = 0;
    virtual UFD_RESULT Login(const CString& strPassword) = 0;
    virtual UFD_RESULT Logout(bool bForce) = 0;
    virtual int GetCurNOA() = 0;
    virtual int GetMaxNOA() = 0;
    virtual CString GetHint() = 0;
    virtual UFD_RESULT SetHint(const CString& strHint) = 0;
    virtual UFD_RESULT CreateSecuredArea(const CString& strPassword, const CString& strHint, ULONGLONG ullSize,
                                         CWnd* pProgressWnd, BOOL bFlag) = 0;
    virtual UFD_RESULT EraseSecuredArea(CWnd* pProgressWnd, BOOL bFlag) = 0;
    virtual UFD_RESULT EnableRemovable() = 0;
    virtual UFD_RESULT ChangePassword(const CString& strOld, const CString& strNew, const CString& strHint) = 0;
    virtual ULONGLONG GetTotalCapacity() = 0;
    virtual ULONGLONG GetPublicCapacity() = 0;
    virtual ULONGLONG GetSafeCapacity() = 0;
    virtual ULONGLONG GetMinPartitionSize() = 0;
    virtual ULONGLONG GetFixFormatSize(ULONGLONG ullSize) = 0;
    virtual UFD_RESULT DisableWriteProtected() = 0;
    virtual CString GetSDKVersion() = 0;
    virtual CString GetFirmwareVersion() = 0;
    virtual wchar_t GetDriveLetter() = 0;
    virtual CString GetSerialNumber() = 0;
    virtual bool GetLoginConfirm() = 0;
    virtual UFD_RESULT SetLoginConfirm(bool bOn) = 0;
    virtual bool GetLogoutConfirm() = 0;
    virtual UFD_RESULT SetLogoutConfirm(bool bOn) = 0;
    virtual bool GetWelcomeConfirm() = 0;
    virtual UFD_RESULT SetWelcomeConfirm(bool bOn) = 0;
    virtual LANGID GetLanguage() = 0;
    virtual UFD_RESULT SetLanguage(LANGID wLanguage) = 0;
    virtual bool GetAutorunOn() = 0;
    virtual bool SetAutorunOn(bool bOn) = 0;
    virtual UFD_RESULT TrustLogin() = 0;
    virtual UFD_RESULT CreateTrust(const CString& strPassword) = 0;
    virtual bool RevokeTrust() = 0;
    virtual bool IsDockhubExist() = 0;
    virtual bool IsDockhubExeExist() = 0;
    virtual bool IsDockhubCookieExist() = 0;
    virtual bool IsLoggedInByApp() = 0;
    virtual bool Reconnect() = 0;
    virtual bool ReadCookie(LPCWSTR lpszKey, int& nValue) = 0;
    virtual bool ReadCookie(LPCWSTR lpszApplication, LPCWSTR lpszKey, int& nValue) = 0;
    virtual wchar_t GetCDDriveLetter() = 0;
    virtual bool HasCD() = 0;
    virtual void SetLoggedInByApp(bool bLoggedIn) = 0;
};

class CUFDOperations : public IUFDOperations, public vorn::CProgressCallback {
public:
    CUFDOperations();
    ~CUFDOperations() override;

    // The base steps every variant's Init runs first: the id, the system,
    // the trust token's serial number, the autorun flag on XP SP2 and later.
    bool Init(const std::wstring& strDeviceId) override;
    bool IsSame(const CString& strSerialNumber) override;
    bool IsValid() override;
    bool IsTrustExist() override;
    // Another program holds the drive's volume (a lock or unlock fails).
    bool IsDeviceLocked() override;
    bool CanLogin() override { return (m_dwSupportedOperations & E_SUPPORTED_OPERATIONS_LOGIN) != 0; }
    bool CanTrust() override { return (m_dwSupportedOperations & E_SUPPORTED_OPERATIONS_TRUST) != 0; }
    bool CanChangePassword() override {
        return (m_dwSupportedOperations & E_SUPPORTED_OPERATIONS_CHANGE_PASSWORD) != 0;
    }
    bool CanFormat() override { return (m_dwSupportedOperations & E_SUPPORTED_OPERATIONS_FORMAT) != 0; }
    bool CanAutorun() override { return (m_dwSupportedOperations & E_SUPPORTED_OPERATIONS_AUTORUN) != 0; }
    ULONGLONG GetTotalCapacity() override;
    CString GetSDKVersion() override;
    CString GetFirmwareVersion() override;
    wchar_t GetDriveLetter() override;
    CString GetSerialNumber() override;
    bool GetAutorunOn() override;
    bool SetAutorunOn(bool bOn) override;
    bool RevokeTrust() override;
    bool IsDockhubExist() override;
    bool IsDockhubExeExist() override;
    bool IsDockhubCookieExist() override;
    bool IsLoggedInByApp() override { return m_bLoggedInByApp != 0; }
    bool ReadCookie(LPCWSTR lpszKey, int& nValue) override;
    using IUFDOperations::ReadCookie;
    wchar_t GetCDDriveLetter() override;
    bool HasCD() override;
    void SetLoggedInByApp(bool bLoggedIn) override { m_bLoggedInByApp = bLoggedIn ? 1 : 0; }

    // Sends WM_FORMAT_PROGRESS to the progress window while it exists.
    void onProgress(unsigned short percent) override;

    DWORD GetSupportedOperations() const { return m_dwSupportedOperations; }
    int GetSystemKind() const { return m_nSystemKind; }
    WORD GetServicePackMajor() const { return m_wServicePack; }

protected:
    // "\\.\X:" of the drive's letter, read and write, shared; the caller
    // closes it. INVALID_HANDLE_VALUE when it does not open.
    HANDLE GetDeviceHandle();
    bool Flush();
    CString GetVolumeLabel();
    CVEXDeviceHolder* GetVEXProxy();
    // The drive's root and this program's file name.
    void GetAutorunInfo(CString& strRoot, CString& strAppFileName);
    void AddSupportedOperations(DWORD dwFlags) { m_dwSupportedOperations |= dwFlags; }

    std::wstring m_strDeviceId;
    CTrustToken m_trustToken;
    CAccountID m_accountID;
    int m_nSystemKind;
    WORD m_wServicePack;
    DWORD m_dwSupportedOperations;
    HWND m_hProgressWnd;
    BYTE m_bLoggedInByApp;

private:
    CUFDOperations(const CUFDOperations&) = delete;
    CUFDOperations& operator=(const CUFDOperations&) = delete;
};

// The instance for the drive with the id: R7 or R8 for classic drives of
// generation 2 or 3, J1 for smart drives; false for any other drive (no
// instance then) or when the new instance's Init fails (it stays).
bool CreateUFDOperations(const std::wstring& strDeviceId);
CUFDOperations* GetUFDOperations();
bool IsUFDOperationsCreated();
// Destroys the instance; true, also without one.
bool DeleteUFDOperations();
