/*
 * Turns the drive messages posted to a hidden window into calls on the SDK client. Run creates the
 * window, starts the SDK and then stays in the modal loop; OnInit registers the window handle for
 * drive messages and Fini removes it again. Each handler looks the drive up by the id in wParam
 * and passes a copy of it on. Updates also depend on whether the drive is the one being served and
 * on the login state. CWinVEXMainEx wraps the same sequence with language loading, a Windows
 * version check and a drive letter filter.
 */
#include "WinVEXMain.h"

#include "BRMessageBox.h"
#include "BrimselApp.h"
#include "DeviceFilter.h"
#include "LogScope.h"
#include "SHWinShell.h"
#include "UFDOperations.h"
#include "UTMLString.h"
#include "VEXConsoleListener.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"
#include "resource.h"

// Two messages share OnDeviceConnected, so an EVENT4 is treated as a full arrival.
BEGIN_MESSAGE_MAP(CWinVEXMain, CWnd)
ON_MESSAGE(vorn::WM_VEX_DEVICE_CONNECTED, OnDeviceConnected)
ON_MESSAGE(vorn::WM_VEX_DEVICE_EVENT4, OnDeviceConnected)
ON_MESSAGE(vorn::WM_VEX_DEVICE_DISCONNECTED, OnDeviceDisconnected)
ON_MESSAGE(vorn::WM_VEX_DEVICE_UPDATED, OnDeviceUpdate)
END_MESSAGE_MAP()

CWinVEXMain::~CWinVEXMain() {
    if (GetSafeHwnd() != nullptr) DestroyWindow();
}

int CWinVEXMain::Run() {
    CLogScope scope(L"CWinVEXMain::Run");
    // The window has to exist before Start, because OnInit registers its handle with the SDK.
    if (!CreateEx(0, nullptr, AfxGetAppName(), WS_CHILD, CRect(0, 0, 20, 20), CWnd::GetDesktopWindow(),
                  IDC_MAIN_WINDOW)) {
        CLogScope trace(L"CreateEx Failed", TRUE);
        return 1;
    }
    const int result = CVEXSDKClient::Start();
    // A start failure is passed on unchanged and the modal loop is not entered.
    if (result != 0) return result;
    CLogScope trace(L"Calling RunModalLoop()", TRUE);
    RunModalLoop(0);
    return 0;
}

int CWinVEXMain::OnInit() {
    CLogScope scope(L"CWinVEXMain::OnInit");
    vorn::addHWNDListener(GetSafeHwnd(), nullptr);
    return 0;
}

void CWinVEXMain::Fini() {
    CLogScope scope(L"CWinVEXMain::Fini");
    // Fini can follow a failed CreateEx, hence the handle test. The listener is removed before the
    // SDK is ended.
    if (GetSafeHwnd() != nullptr) vorn::removeHWNDListener(GetSafeHwnd());
    CVEXSDKClient::Fini();
}

LRESULT CWinVEXMain::OnDeviceConnected(WPARAM wParam, LPARAM) {
    CLogScope scope(L"CWinVEXMain::OnDeviceConnected");
    CLogScope trace(L"Device connected", TRUE);
    vorn::CUFD* pDevice = vorn::getCUFDById(static_cast<int>(wParam));
    // The copy keeps the arrival handling independent of the object behind the looked-up pointer.
    // An id that is not found is ignored.
    if (pDevice != nullptr) OnDeviceArrived(vorn::CUFD(*pDevice));
    return 0;
}

LRESULT CWinVEXMain::OnDeviceDisconnected(WPARAM wParam, LPARAM) {
    CLogScope scope(L"CWinVEXMain::OnDeviceDisconnected");
    CLogScope trace(L"Device disconnected", TRUE);
    vorn::CUFD* pDevice = vorn::getCUFDById(static_cast<int>(wParam));
    if (pDevice != nullptr) OnDeviceRemoved(vorn::CUFD(*pDevice));
    return 0;
}

LRESULT CWinVEXMain::OnDeviceUpdate(WPARAM wParam, LPARAM lParam) {
    CLogScope scope(L"CWinVEXMain::OnDeviceUpdate");
    CLogScope trace(L"Device update", TRUE);
    vorn::CUFD* pDevice = vorn::getCUFDById(static_cast<int>(wParam));
    if (pDevice == nullptr) return 0;
    const vorn::CUFD device(*pDevice);
    const int nKind = static_cast<int>(lParam);
    // Kinds other than the two write protection changes and the null event do nothing.
    if (nKind == vorn::UPDATE_TYPE_WP_CLEARED || nKind == vorn::UPDATE_TYPE_WP_SET) {
        CLogScope kind(L"updateType == CDeviceListener::UPDATE_WRITE_PROTECT(%d)", TRUE, nKind);
        WriteProtectUpdate(device, nKind);
    } else if (nKind == vorn::UPDATE_TYPE_NULL_EVENT) {
        CLogScope kind(L"updateType == CDeviceListener::UPDATE_NULL_EVENT", TRUE);
        if (IsServed(device)) {
            // A further volume of the served drive arrived: its session
            // goes on with the drive's description brought up to date.
            CVEXDeviceMap* pMap = GetSDKDeviceManager();
            pMap->Remove(device);
            pMap->Add(device);
        } else {
            OnDeviceChanged(device);
        }
    }
    return 0;
}

bool CWinVEXMain::IsServed(const vorn::CUFD& device) const {
    // A missing listener, or one of another type, makes the cast null and the drive counts as not
    // served.
    const CVEXConsoleListener* pListener = dynamic_cast<const CVEXConsoleListener*>(GetListener());
    return pListener != nullptr && !pListener->GetActiveId().empty() &&
           pListener->GetActiveId() == CVEXDeviceMap::IdOf(device);
}

void CWinVEXMain::WriteProtectUpdate(const vorn::CUFD& device, int nKind) {
    CLogScope scope(L"CWinVEXMain::WriteProtectUpdate");
    if (nKind != vorn::UPDATE_TYPE_WP_CLEARED && nKind != vorn::UPDATE_TYPE_WP_SET) return;
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return;
    // Going on needs IsLoggedIn false while IsLoggedInByApp is still true.
    if (pOperations->IsLoggedIn()) return;
    if (pOperations->IsLoggedInByApp()) OnDeviceChanged(device);
}

int CWinVEXMainEx::OnInit() {
    CLogScope scope(L"CWinVEXMainEx::OnInit");
    // Languages are loaded before the check, since the message box below takes its texts by id.
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    if (!IsSupportedOSVersion()) {
        CLogScope trace(L"Not Supported Version", TRUE);
        BRMessageBox(this, IDS_UNSUPPORTED_WINDOWS, 0x100, IDS_ERROR, IDS_OK);
        CLogScope quit(L"IsSupportedOSVersion fail, AfxPostQuitMessage(1)", TRUE);
        AfxPostQuitMessage(1);
        CLogScope posted(L"PostQuitMessage(1)", TRUE);
        // The base OnInit is skipped on this path, so the window is not registered for drive
        // messages.
        return 1;
    }
    return CWinVEXMain::OnInit();
}

void CWinVEXMainEx::Fini() {
    CLogScope scope(L"CWinVEXMainEx::Fini");
    CUTMLString::ResetLanguages();
    CWinVEXMain::Fini();
}

BOOL CWinVEXMainEx::IsSupportedOSVersion() {
    CLogScope scope(L"CWinVEXMainEx::IsSupportedOSVersion");
    const int nVersion = CSHWinShell::GetOSVersion();
    if (nVersion > CSHWinShell::OS_WIN2000) return TRUE;
    // The high half is compared: 0x00040000 shifts to 4 and passes, 0x00030000 shifts to 3 and
    // fails.
    if (nVersion == CSHWinShell::OS_WIN2000) {
        // -1 (unreadable) passes: its high half read unsigned is 0xFFFF.
        return (static_cast<unsigned int>(CSHWinShell::GetServicePack()) >> 16) >= 4 ? TRUE : FALSE;
    }
    return FALSE;
}

bool CWinVEXMainEx::AcceptDevice(CVEXDeviceHolder* pDevice) {
    CLogScope scope(L"CWinVEXMainEx::AcceptDevice");
    if (pDevice == nullptr) return false;
    const wchar_t chLetter = pDevice->GetRemovableDriveLetter();
    // Without the zero test, a drive with no removable letter would match an instance letter of 0.
    return chLetter != 0 && chLetter == CBrimselApp::GetDeviceDriveLetter();
}
