/*
 * Runs the user's session with the served drive from a modeless dialog that is the thread's main
 * window. ShowConsole creates the window and starts the wait for a drive; an activation then
 * builds the drive's operations facade, sets the language, checks the device, starts the monitors
 * and leads through welcome, format and login. Steps report failure or cancellation as false,
 * which travels up and ends the program through a posted quit message. Window messages trigger
 * login, logout and status queries later on. Destroying the window tears the monitors and the
 * facade down.
 */
#include "VEXUIMgr.h"

#include <shellapi.h>

#include "AppMessages.h"
#include "AutoplayMgr.h"
#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "DeviceConfig.h"
#include "DlgFormat.h"
#include "DlgLogin.h"
#include "DlgLogout.h"
#include "DlgUserConfirm.h"
#include "DlgWelcome.h"
#include "LogScope.h"
#include "SHWinExplorer.h"
#include "UFDOperations.h"
#include "UTMLString.h"
#include "UserDataReader.h"
#include "VEXProxy.h"
#include "resource.h"

namespace {

// One button, exclamation icon; two buttons, exclamation icon.
const UINT kOneButton = 0x201;
const UINT kTwoButtons = 0x202;

// The facade is asked for on each use, as it can be replaced or absent; without one nothing
// happens.
void CloseDriveWindows() {
    if (CUFDOperations* pOperations = GetUFDOperations())
        CSHWinExplorer(pOperations->GetDriveLetter()).CloseDriveWindows();
}

void ExploreDrive() {
    if (CUFDOperations* pOperations = GetUFDOperations()) CSHWinExplorer(pOperations->GetDriveLetter()).ExploreDrive();
}

}  // namespace

BEGIN_MESSAGE_MAP(CVEXUIMgr, CDialog)
ON_WM_DESTROY()
ON_MESSAGE(WM_VEX_LOGIN, OnLogin)
ON_MESSAGE(WM_VEX_LOGOUT, OnLogout)
ON_MESSAGE(WM_VEX_IS_LOGGED_IN, OnIsLoggedIn)
ON_MESSAGE(WM_VEX_NET_SHARE, OnVEXShare)
ON_WM_TIMER()
END_MESSAGE_MAP()

CVEXUIMgr::CVEXUIMgr() : CDialog(IDD_UI_MANAGER) {}

CVEXUIMgr::~CVEXUIMgr() {
    // Done here because the object still has its own message map, so OnDestroy and its teardown
    // run. In the base destructor the derived handlers would no longer be reached.
    if (GetSafeHwnd() != nullptr) DestroyWindow();
}

void CVEXUIMgr::ShowConsole() {
    CLogScope scope(L"CVEXUIMgr::ShowConsole");
    // A second call finds the window and leaves it and the running timer alone.
    if (GetSafeHwnd() != nullptr) return;
    if (!Create(IDD_UI_MANAGER, nullptr)) {
        CLogScope trace(L"Create fail, return", TRUE);
        return;
    }
    // As the framework's main window, its destruction also ends the thread's message loop.
    if (CWinThread* pThread = AfxGetThread()) pThread->m_pMainWnd = this;
    // The wait begins here, before any drive is known; OnTimer decides what happens when it is
    // over.
    SetTimer(DEVICE_WAIT_TIMER_ID, static_cast<UINT>(CUserDataReader::Instance()->GetDeviceWaitTime()));
    m_dlgSplash.Init(this);
}

BOOL CVEXUIMgr::OnInitDialog() {
    CDialog::OnInitDialog();
    m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_QUILLHAVEN));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CVEXUIMgr::ActivateConsole(const std::wstring& strId) {
    CLogScope scope(L"CVEXUIMgr::ActivateConsole");
    // An activation runs its dialogs modally; a drive update handled inside
    // them (a further volume of the drive arriving) would otherwise stack a
    // second session of dialogs over the first.
    if (m_bActivating) {
        CLogScope trace(L"Activation in progress, return", TRUE);
        return;
    }
    m_bActivating = true;
    // Must precede Initialize, which finds the device object through this id.
    SetDeviceID(strId);
    CBusyCursor busy;
    m_dlgSplash.Hide();
    if (!Initialize(strId)) {
        CLogScope trace(L"Initialize fail, AfxPostQuitMessage(0)", TRUE);
        // This only queues the quit message, so the code below still runs and clears the flag.
        AfxPostQuitMessage(0);
    }
    m_bActivating = false;
}

void CVEXUIMgr::DeActivateConsole(const std::wstring&) {
    CLogScope scope(L"CVEXUIMgr::DeActivateConsole");
    Reset();
    // Losing the served drive ends the program: the quit message is posted once the box has
    // returned.
    BRMessageBox(this, IDS_DEVICE_REMOVED, kOneButton, IDS_WARNING, IDS_OK);
    CLogScope trace(L"AfxPostQuitMessage(0)", TRUE);
    AfxPostQuitMessage(0);
}

void CVEXUIMgr::OnAnotherDeviceAttached(const std::wstring& strId) {
    CLogScope trace(L"CVEXUIMgr::OnAnotherDeviceAttached %s", TRUE, strId.c_str());
}

void CVEXUIMgr::OnAnotherDeviceDetached(const std::wstring& strId) {
    CLogScope trace(L"CVEXUIMgr::OnAnotherDeviceDetached %s", TRUE, strId.c_str());
}

// The order matters: the facade supplies the drive letter and the language, and the user's dialogs
// come last, after the checks and the monitors. A false result makes ActivateConsole end the
// program.
bool CVEXUIMgr::Initialize(const std::wstring& strId) {
    CLogScope scope(L"CVEXUIMgr::Initialize");
    CVEXDeviceHolder* pDevice = GetDevice();
    if (!CreateUFDOperations(strId)) {
        CLogScope trace(L"Init fail, return false", TRUE);
        BRMessageBox(this, IDS_DEVICE_NOT_ENABLED, kOneButton, IDS_ERROR, IDS_OK);
        return false;
    }
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return false;

    CAutoplayMgr::Instance().Initialize();
    // The drive index counts from a as 0, so e gives 4; the subtraction relies on a lower-case
    // letter.
    CAutoplayMgr::Instance().AddDrive(pOperations->GetDriveLetter() - L'a');

    LANGID wLanguage = pOperations->GetLanguage();
    // A language of 0 means that the facade has none to offer, so the default is used. It is set
    // before the checks so that their messages find a current language.
    if (wLanguage == 0) wLanguage = CUTMLString::GetDefaultLanguage(0);
    CUTMLString::SetLanguage(wLanguage);

    if (!IsSupportedDevice(pDevice)) {
        CLogScope trace(L"IsSupportedDevice fail, return false", TRUE);
        BRMessageBox(this, IDS_DEVICE_NOT_ENABLED, kOneButton, IDS_WARNING, IDS_OK);
        return false;
    }
    {
        CBusyCursor busy;
        if (!IsSupportedDeviceConfig()) {
            CLogScope trace(L"IsSupportedDeviceConfig fail, return false", TRUE);
            BRMessageBox(this, IDS_CONFIG_NOT_SUPPORTED, kOneButton, IDS_WARNING, IDS_OK);
            return false;
        }
    }
    if (!m_cAccountStatusMonitor.Init(this)) {
        CLogScope trace(L"m_cAccountStatusMonitor.Init fail, return false", TRUE);
        return false;
    }
    if (!m_cMonitorShare.Init(this)) {
        CLogScope trace(L"m_cMonitorShare.Init fail, return false", TRUE);
        return false;
    }
    // False covers a cancelled dialog and a completed logout as well as real failures, so it means
    // that the session is over.
    if (ProcessVEX()) return true;
    CLogScope trace(L"ProcessVEX fail, AfxPostQuitMessage(0)", TRUE);
    AfxPostQuitMessage(0);
    return false;
}

bool CVEXUIMgr::IsSupportedDevice(CVEXDeviceHolder* pDevice) {
    CLogScope scope(L"CVEXUIMgr::IsSupportedDevice");
    if (pDevice == nullptr) return false;
    // The names are cut to 8 and 16 characters, the widths of the SCSI vendor and product fields,
    // before being compared with the configured list.
    const CString strVendor = pDevice->GetVendorName().Left(8);
    const CString strProduct = pDevice->GetProductName().Left(16);
    return CDeviceConfig::Instance()->IsMatching(MatchingDeviceCriteria(strVendor, strProduct));
}

bool CVEXUIMgr::IsSupportedDeviceConfig() {
    CLogScope scope(L"CVEXUIMgr::IsSupportedDeviceConfig");
    CUFDOperations* pOperations = GetUFDOperations();
    return pOperations != nullptr && pOperations->IsSupported();
}

// True means that the program goes on running, false that it should end. A drive that is not
// secured passes through Format before Login; a secured one goes straight to Login after the
// optional welcome.
bool CVEXUIMgr::ProcessVEX() {
    CLogScope scope(L"CVEXUIMgr::ProcessVEX");
    CBusyCursor busy;
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return false;
    const bool bSecured = pOperations->IsSecured();
    // Starting while already logged in acts as a logout request, hence the negation: a completed
    // logout gives false and ends the program, a cancelled one gives true and keeps it running.
    if (bSecured && pOperations->IsLoggedIn()) return !Logout(1);

    if (pOperations->GetWelcomeConfirm() && !Welcome()) {
        CLogScope trace(L"Welcome fail, return false", TRUE);
        return false;
    }
    if (!bSecured && !Format()) {
        CLogScope trace(L"Format fail, return false", TRUE);
        return false;
    }
    if (!Login()) {
        CLogScope trace(L"Login fail, return false", TRUE);
        return false;
    }
    return true;
}

bool CVEXUIMgr::Welcome() {
    CLogScope scope(L"CVEXUIMgr::Welcome");
    // With fewer than two languages there is nothing to choose, so the dialog is skipped and
    // counts as confirmed.
    if (CDlgWelcome::GetLanguageCount() < 2) return true;
    CDlgWelcome dlg;
    if (dlg.DoModal() != IDOK) {
        CLogScope trace(L"DoModal() != IDOK, return false", TRUE);
        return false;
    }
    return true;
}

bool CVEXUIMgr::Format() {
    CLogScope scope(L"CVEXUIMgr::Format");
    // A result of 2 stands for the second button, Cancel; other results go on to the format
    // dialog.
    if (BRMessageBox(this, IDS_WELCOME_NO_ZONE, kTwoButtons, IDS_WELCOME_CAPTION, IDS_OK, IDS_CANCEL) == 2)
        return false;
    CDlgFormat dlg;
    if (dlg.DoModal() != IDOK) {
        CLogScope trace(L"DoModal() != IDOK, return false", TRUE);
        return false;
    }
    return true;
}

bool CVEXUIMgr::Login() {
    CLogScope scope(L"CVEXUIMgr::Login");
    CUFDOperations* pOperations = GetUFDOperations();
    // An existing login counts as success at once, without a dialog, an Explorer window or a start
    // of the share monitor.
    if (pOperations != nullptr && pOperations->IsLoggedIn()) return true;
    {
        // The block destroys the dialog object before the confirmation and the Explorer window
        // appear.
        CDlgLogin dlg;
        if (dlg.DoModal() != IDOK) {
            CLogScope trace(L"DoModal() != IDOK, return false", TRUE);
            return false;
        }
    }
    CBusyCursor busy;
    // The dialogs' loops may have replaced the facade: asked afresh.
    pOperations = GetUFDOperations();
    if (pOperations != nullptr && pOperations->GetLoginConfirm()) {
        CDlgUserConfirmLogin confirm;
        // The answer is ignored because the login has already taken place.
        confirm.DoModal();
    }
    ExploreDrive();
    // Started only after a successful login through the dialog.
    m_cMonitorShare.Start();
    return true;
}

bool CVEXUIMgr::Logout(int nMode) {
    CLogScope scope(L"CVEXUIMgr::Logout");
    CBusyCursor busy;
    CUFDOperations* pOperations = GetUFDOperations();
    // Having nothing to log out from counts as success, so callers can ask without checking first.
    if (pOperations == nullptr || !pOperations->IsLoggedIn()) return true;
    // Only modes 0 and 1 may ask for confirmation, and only if the facade wants it; other modes go
    // straight to the logout dialog, which also receives the mode.
    if ((nMode == 0 || nMode == 1) && pOperations->GetLogoutConfirm()) {
        CDlgUserConfirmLogout confirm;
        if (confirm.DoModal() != IDOK) {
            CLogScope trace(L"DoModal() != IDOK, return false", TRUE);
            return false;
        }
    }
    CDlgLogout dlg(nMode);
    if (dlg.DoModal() != IDOK) {
        CLogScope trace(L"DoModal() != IDOK, return false", TRUE);
        return false;
    }
    // Reached only after the logout dialog ended with OK; the drive letter is read again from the
    // facade as it is now.
    ExploreDrive();
    return true;
}

LRESULT CVEXUIMgr::OnLogin(WPARAM, LPARAM) {
    CLogScope scope(L"CVEXUIMgr::OnLogin");
    // The drive's windows are closed before the dialog opens, so they are gone even if the user
    // then cancels.
    CloseDriveWindows();
    if (Login()) return 1;
    CLogScope trace(L"Login fail, AfxPostQuitMessage(0)", TRUE);
    // A cancelled login ends the program, unlike a cancelled logout, which only answers 0.
    AfxPostQuitMessage(0);
    return 0;
}

LRESULT CVEXUIMgr::OnLogout(WPARAM wParam, LPARAM) {
    CLogScope scope(L"CVEXUIMgr::OnLogout");
    CloseDriveWindows();
    // The message's first parameter is the logout mode; the answer is 1 when logged out and 0 when
    // refused.
    return Logout(static_cast<int>(wParam)) ? 1 : 0;
}

LRESULT CVEXUIMgr::OnIsLoggedIn(WPARAM, LPARAM) {
    CLogScope scope(L"CVEXUIMgr::OnIsLoggedIn");
    CUFDOperations* pOperations = GetUFDOperations();
    // A missing or invalid facade is answered like a drive that is not logged in, with 0.
    if (pOperations != nullptr && pOperations->IsValid()) return pOperations->IsLoggedIn() ? 1 : 0;
    CLogScope trace(L"Instance()->IsValid fail, return false", TRUE);
    return 0;
}

LRESULT CVEXUIMgr::OnVEXShare(WPARAM wParam, LPARAM) {
    CLogScope scope(L"CVEXUIMgr::OnVEXShare");
    // Only a nonzero parameter brings up the warning; the answer is 1 in both cases.
    if (wParam != 0) BRMessageBox(this, IDS_NETWORK_SHARED, kOneButton, IDS_WARNING, IDS_OK);
    return 1;
}

void CVEXUIMgr::OnTimer(UINT_PTR nIDEvent) {
    CLogScope scope(L"CVEXUIMgr::OnTimer");
    if (nIDEvent != DEVICE_WAIT_TIMER_ID) {
        CDialog::OnTimer(nIDEvent);
        return;
    }
    m_dlgSplash.Hide();
    // Without an active id, or with one no longer in the map, no drive is being served when the
    // wait ends, so the program gives up.
    if (GetDevice() == nullptr) {
        CLogScope kill(L"Kill DEVICE_WAIT_TIMER_ID", TRUE);
        // Stopped before the box opens: a window timer repeats, and its messages would otherwise
        // be handled again while the box waits.
        KillTimer(DEVICE_WAIT_TIMER_ID);
        CLogScope trace(L"GetVEXProxy fail, AfxPostQuitMessage(0)", TRUE);
        BRMessageBox(this, IDS_UNSUPPORTED_DRIVE, kOneButton, IDS_WARNING, IDS_OK);
        AfxPostQuitMessage(0);
    }
    // Makes the wait a single one when a drive was found in time.
    KillTimer(DEVICE_WAIT_TIMER_ID);
}

void CVEXUIMgr::OnDestroy() {
    CLogScope scope(L"CVEXUIMgr::OnDestroy");
    CDialog::OnDestroy();
    UnInitialize();
}

// Takes the monitors down before the facade. A step that fails ends the teardown there, so the
// later ones do not run; the icon handle is cleared so that a repeated call skips it.
bool CVEXUIMgr::UnInitialize() {
    CLogScope scope(L"CVEXUIMgr::UnInitialize");
    if (m_hIcon != nullptr) {
        ::DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
    }
    if (!m_cAccountStatusMonitor.UnInit()) {
        CLogScope trace(L"m_cAccountStatusMonitor.UnInit fail, return false", TRUE);
        return false;
    }
    if (!m_cMonitorShare.UnInit()) {
        CLogScope trace(L"m_cMonitorShare.UnInit fail, return false", TRUE);
        return false;
    }
    CBusyCursor busy;
    if (!DeleteUFDOperations()) {
        CLogScope trace(L"UnInit fail, return false", TRUE);
        return false;
    }
    return true;
}

// Replaces the framework's help viewer: a help request opens the address from the string table,
// which can therefore differ by language.
void CVEXUIMgr::WinHelp(DWORD_PTR, UINT) {
    CLogScope scope(L"CVEXUIMgr::WinHelp");
    ::ShellExecuteW(nullptr, L"open", CUTMLString::GetString(IDS_HELP_URL), nullptr, nullptr, SW_SHOWNORMAL);
}
