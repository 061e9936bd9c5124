/*
 * Answers questions about one drive and works on its volume, its autorun command and its trust
 * token. Init has to run first, because it stores the device id by which GetVEXProxy looks the
 * drive up and gives the token its serial number. The lookup is repeated on each call, so the
 * getters built on it return zero or empty text when the device is not found. Flushing and the
 * in-use test go through a volume handle opened from the drive letter.
 */
#include "UFDOperations.h"

#include "AutorunInf.h"
#include "LogScope.h"
#include "SDK.h"
#include "SHWinShell.h"
#include "UTDrive.h"
#include "UTFileOperations.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"

#include "sysdev/SysDev.h"

#include <winioctl.h>

namespace {

const wchar_t kCookieApplication[] = L"Brimsel";
const wchar_t kDockhubApplication[] = L"DH App";
const wchar_t kDockhubKey[] = L"Second Time";
const wchar_t kDockhubFile[] = L"Dockhub.zip";
const wchar_t kAutorunSection[] = L"Launcher PC";

}  // namespace

// Reduces the SDK's statuses to three results. Only a lock failure keeps its own code; every other
// failure becomes the general error, so the log line above the switch is where the exact status
// can still be seen.
CUFDOperationsErrors::EUFDOperationsErrors CUFDOperationsErrors::GetError(vorn::STATUS status) {
    CLogScope log(L"SDK result == %s(%d)", TRUE, vorn::getStatusName(status), static_cast<int>(status));
    switch (status) {
        case vorn::kStatusOk: {
            CLogScope line(L"E_UFDOPERATIONS_ERRORS_SUCCESS", TRUE);
            return E_UFDOPERATIONS_ERRORS_SUCCESS;
        }
        case vorn::kStatusDeviceLockFailure: {
            CLogScope line(L"E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL", TRUE);
            return E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL;
        }
        default: {
            CLogScope line(L"default = E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
            return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
        }
    }
}

CUFDOperations::CUFDOperations()
    : m_nSystemKind(0), m_wServicePack(0), m_dwSupportedOperations(0), m_hProgressWnd(nullptr), m_bLoggedInByApp(0) {
    CLogScope log(L"CUFDOperations::CUFDOperations");
}

CUFDOperations::~CUFDOperations() {
    CLogScope log(L"CUFDOperations::~CUFDOperations");
}

bool CUFDOperations::Init(const std::wstring& strDeviceId) {
    CLogScope log(L"CUFDOperations::Init");
    // Must be set before GetSerialNumber is called below, since the device is looked up by this
    // id.
    m_strDeviceId = strDeviceId;
    m_nSystemKind = CSHWinShell::GetOSVersion();
    // Keeps the high word of the packed value: 0x00020000 gives 2.
    m_wServicePack = HIWORD(static_cast<DWORD>(CSHWinShell::GetServicePack()));
    // The serial number may be empty, for instance when the device is not found, and
    // SetSerialNumber then refuses it. Init ends there, before any supported operation is added.
    if (!m_trustToken.SetSerialNumber(GetSerialNumber())) {
        CLogScope line(L"can't get serial number", TRUE);
        return false;
    }
    if (m_nSystemKind >= 8 && m_wServicePack >= 2) {
        CLogScope line(L"E_SUPPORTED_OPERATIONS_AUTORUN", TRUE);
        AddSupportedOperations(E_SUPPORTED_OPERATIONS_AUTORUN);
    }
    return true;
}

bool CUFDOperations::IsSame(const CString& strSerialNumber) {
    CLogScope log(L"CUFDOperations::IsSame");
    return std::wstring((LPCWSTR)strSerialNumber) == m_strDeviceId;
}

bool CUFDOperations::IsValid() {
    CLogScope log(L"CUFDOperations::IsValid");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    return pProxy != nullptr && pProxy->IsValid();
}

bool CUFDOperations::IsTrustExist() {
    CLogScope log(L"CUFDOperations::IsTrustExist");
    return m_trustToken.TrustTokenExist() != FALSE;
}

// Finds out whether the volume is in use by trying to lock it: Windows refuses the lock while
// other programs hold files open there. A lock that is obtained is given back at once, and a
// failing unlock counts as in use too. Without a handle the answer is false, so false does not
// prove that the drive can be reached.
bool CUFDOperations::IsDeviceLocked() {
    HANDLE hDevice = GetDeviceHandle();
    if (hDevice == INVALID_HANDLE_VALUE) {
        CLogScope line(L"INVALID_HANDLE_VALUE", TRUE);
        return false;
    }
    DWORD dwReturned = 0;
    CLogScope lockLine(L"FSCTL_LOCK_VOLUME", TRUE);
    bool bInUse = !sysdev::DeviceIoControl(hDevice, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &dwReturned, nullptr);
    if (!bInUse) {
        CLogScope unlockLine(L"FSCTL_UNLOCK_VOLUME", TRUE);
        bInUse = !sysdev::DeviceIoControl(hDevice, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &dwReturned, nullptr);
    }
    sysdev::CloseHandle(hDevice);
    return bInUse;
}

ULONGLONG CUFDOperations::GetTotalCapacity() {
    CLogScope log(L"CUFDOperations::GetTotalCapacity");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    return pProxy != nullptr ? pProxy->GetCapacity() : 0;
}

CString CUFDOperations::GetSDKVersion() {
    CLogScope log(L"CUFDOperations::GetSDKVersion");
    const CString strVersion = vorn::SDK::GetVersionString();
    CLogScope line(L"SDK version = %s", TRUE, (LPCWSTR)strVersion);
    return strVersion;
}

CString CUFDOperations::GetFirmwareVersion() {
    CLogScope log(L"CUFDOperations::GetFirmwareVersion");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    const CString strVersion = pProxy != nullptr ? pProxy->GetVersion() : CString();
    CLogScope line(L"Firmware version = %s", TRUE, (LPCWSTR)strVersion);
    return strVersion;
}

// Zero stands for no device; GetDeviceHandle relies on it to avoid opening a path without a
// letter.
wchar_t CUFDOperations::GetDriveLetter() {
    CLogScope log(L"CUFDOperations::GetDriveLetter");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    const wchar_t chLetter = pProxy != nullptr ? pProxy->GetRemovableDriveLetter() : 0;
    CLogScope line(L"Removable drive letter = %c", TRUE, chLetter);
    return chLetter;
}

CString CUFDOperations::GetSerialNumber() {
    CLogScope log(L"CUFDOperations::GetSerialNumber");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    const CString strSerial = pProxy != nullptr ? pProxy->GetSerialNumber() : CString();
    CLogScope line(L"Serial number = %s", TRUE, (LPCWSTR)strSerial);
    return strSerial;
}

// Gives the root of the removable drive, such as "E:\" for the letter E, and the running program's
// own file name without its folder. GetAutorunOn compares with that name and SetAutorunOn writes
// it, so both depend on what the executable is called.
void CUFDOperations::GetAutorunInfo(CString& strRoot, CString& strAppFileName) {
    strRoot.Format(L"%c:\\", GetDriveLetter());
    wchar_t szModule[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szModule, MAX_PATH);
    strAppFileName = CUTFileOperations::GetFileName(szModule);
    CLogScope line(L"strAppFileName = %s", TRUE, (LPCWSTR)strAppFileName);
}

bool CUFDOperations::GetAutorunOn() {
    CLogScope log(L"CUFDOperations::GetAutorunOn");
    CString strRoot, strAppFileName;
    GetAutorunInfo(strRoot, strAppFileName);
    CAutorunInf autorun(strRoot);
    autorun.SetSection(kAutorunSection);
    const CString strCommand = autorun.ReadCommand(0);
    // Compared without case, as Windows file names are. A command that starts another program
    // counts as off.
    if (strCommand.CompareNoCase(strAppFileName) == 0) return true;
    CLogScope line(L"%s != %s return false", TRUE, (LPCWSTR)strCommand, (LPCWSTR)strAppFileName);
    return false;
}

bool CUFDOperations::SetAutorunOn(bool bOn) {
    CLogScope log(L"CUFDOperations::SetAutorunOn");
    CString strRoot, strAppFileName;
    GetAutorunInfo(strRoot, strAppFileName);
    // Stays empty when autorun is switched off, so an empty command is written in place of the
    // program name.
    CString strValue;
    if (bOn) {
        CLogScope line(L"bAutorunOn == TRUE", TRUE);
        strValue = strAppFileName;
    }
    CAutorunInf autorun(strRoot);
    autorun.SetSection(kAutorunSection);
    return autorun.WriteCommand(0, strValue) != FALSE;
}

bool CUFDOperations::RevokeTrust() {
    CLogScope log(L"CUFDOperations::RevokeTrust");
    return m_trustToken.DeleteTrustToken() != FALSE;
}

// The cookie alone is not enough, it needs a CD drive letter beside it. Otherwise the archive is
// looked for on the CD drive, so without such a letter the answer is false either way.
bool CUFDOperations::IsDockhubExist() {
    CLogScope log(L"CUFDOperations::IsDockhubExist");
    if (IsDockhubCookieExist() && HasCD()) return true;
    return IsDockhubExeExist();
}

// Looks for the archive in the root of the CD drive: the letter F gives "F:\Dockhub.zip".
bool CUFDOperations::IsDockhubExeExist() {
    CLogScope log(L"CUFDOperations::IsDockhubExeExist");
    const wchar_t chLetter = GetCDDriveLetter();
    if (chLetter == 0) return false;
    CString strPath;
    strPath.Format(L"%c:\\%s", chLetter, kDockhubFile);
    return CUTFileOperations::FileExists(strPath) != FALSE;
}

bool CUFDOperations::IsDockhubCookieExist() {
    CLogScope log(L"CUFDOperations::IsDockhubCookieExist");
    // Only receives the value and is then dropped: being able to read the cookie is what counts,
    // so a stored 0 is as good as any other number.
    int nValue = 0;
    return ReadCookie(kDockhubApplication, kDockhubKey, nValue);
}

// Shorthand for cookies kept under this program's own application name; the three-argument form
// takes another name.
bool CUFDOperations::ReadCookie(LPCWSTR lpszKey, int& nValue) {
    return ReadCookie(kCookieApplication, lpszKey, nValue);
}

wchar_t CUFDOperations::GetCDDriveLetter() {
    CLogScope log(L"CUFDOperations::GetCDDriveLetter");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    return pProxy != nullptr ? pProxy->GetCDROMDriveLetter() : 0;
}

bool CUFDOperations::HasCD() {
    CLogScope log(L"CUFDOperations::HasCD");
    return GetCDDriveLetter() != 0;
}

// SendMessage returns only after the window has handled the message, so the operation reporting
// progress waits for it. If another thread owns the window, that thread must keep processing
// messages or both stand still. The handle is tested each time because the window may be closed
// while the work goes on.
void CUFDOperations::onProgress(unsigned short percent) {
    if (m_hProgressWnd != nullptr && ::IsWindow(m_hProgressWnd)) {
        CLogScope line(L"SendMessage WM_FORMAT_PROGRESS", TRUE);
        ::SendMessageW(m_hProgressWnd, WM_FORMAT_PROGRESS, LOWORD(percent), 0);
    } else {
        CLogScope line(L"!IsWindow", TRUE);
    }
}

// Opens the volume itself and not its root folder: the letter E gives "\\.\E:", where a trailing
// backslash would name the folder. Sharing for reading and writing lets the open succeed while
// others use the drive. The caller must close the handle with sysdev::CloseHandle.
HANDLE CUFDOperations::GetDeviceHandle() {
    const wchar_t chLetter = GetDriveLetter();
    if (chLetter == 0) return INVALID_HANDLE_VALUE;
    CString strPath;
    strPath.Format(L"\\\\.\\%c:", chLetter);
    return sysdev::CreateFileW(strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
}

// On a volume handle FlushFileBuffers writes out the cached data of all files open on that volume,
// not of one file. It needs write access, which GetDeviceHandle asks for.
bool CUFDOperations::Flush() {
    HANDLE hDevice = GetDeviceHandle();
    if (hDevice == INVALID_HANDLE_VALUE) {
        CLogScope line(L"Error openning handle to drive %c\n", TRUE, GetDriveLetter());
        return false;
    }
    const BOOL bFlushed = sysdev::FlushFileBuffers(hDevice);
    CLogScope line(L"Flush returned %s\n", TRUE, bFlushed ? L"true" : L"false");
    sysdev::CloseHandle(hDevice);
    return bFlushed != FALSE;
}

CString CUFDOperations::GetVolumeLabel() {
    return CUTDrive(CUTDrive::GetRootPath(GetDriveLetter())).GetVolumeLabel();
}

// Can return null, so callers test the result before using it. They use the pointer at once and do
// not keep or delete it, which lets each call notice that the device has gone.
CVEXDeviceHolder* CUFDOperations::GetVEXProxy() {
    CLogScope log(L"CUFDOperations::GetVEXProxy");
    return GetSDKDeviceManager()->Find(m_strDeviceId);
}
