/*
 * Decides what one process does for one drive and carries it through. The constructor traces the
 * start and checks Windows, then InitInstance calls Init, which either hands over to the installed
 * copy, refuses, or stores the drive letter and answers TRUE. Only after TRUE is the VEX main
 * object created and started. InitInstance answers FALSE in every case, so MFC goes straight on to
 * ExitInstance, which may reconnect the drive and then releases everything through UnInit. A later
 * launch for the same drive reaches a running process as a thread message handled by
 * OnNewInstanceOnVEX.
 */
#include "BrimselApp.h"

#include <commctrl.h>
#include <shellapi.h>
#include <time.h>

#include <vector>

#include "AppMessages.h"
#include "BRMessageBox.h"
#include "LogScope.h"
#include "SDK.h"
#include "SHVersionInfo.h"
#include "SHWinExplorer.h"
#include "SHWinShell.h"
#include "UFDOperations.h"
#include "UFDOperationsJ1.h"
#include "UTDrive.h"
#include "UTFileOperations.h"
#include "UTMLString.h"
#include "UserDataReader.h"
#include "VEXSDKClient.h"
#include "VEXServices.h"
#include "resource.h"

namespace {

// Init sets this once the argument is known to name a removable drive. It is kept outside the
// object so that the static getter works without an instance.
wchar_t g_chDeviceDriveLetter = 0;

// The command line split as the system does; element 0 is the program path
// as written.
std::vector<CString> CommandLineArguments() {
    std::vector<CString> arguments;
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return arguments;
    // The strings are copied because argv and its texts are one block, released by the single
    // LocalFree below.
    for (int i = 0; i < argc; ++i) arguments.push_back(CString(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

bool IsRemovableRoot(wchar_t chLetter) {
    return CUTDrive(CUTDrive::GetRootPath(chLetter)).GetDriveType() == DRIVE_REMOVABLE;
}

// Shows the message without parent: error icon, caption "Error", "OK".
void ShowError(UINT nTextID) {
    BRMessageBox(nullptr, nTextID, 0x100, IDS_ERROR, IDS_OK);
}

}  // namespace

BEGIN_MESSAGE_MAP(CBrimselApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
ON_THREAD_MESSAGE(WM_VEX_NEW_INSTANCE, OnNewInstanceOnVEX)
END_MESSAGE_MAP()

CBrimselApp::CBrimselApp() {
    CLogScope scope(L"CBrimselApp::CBrimselApp");
    wchar_t when[128] = {};
    time_t now = time(nullptr);
    wcsftime(when, 128, L"%A, %B %d, %Y %I:%M:%S", localtime(&now));
    CLogScope banner(L"****** Starting Brimsel(%s) ******", TRUE, static_cast<LPCWSTR>(when));

    CSHVersionRecord record;
    // This text stays in the trace when the module has no readable version record.
    CString strVersion(L"0.0.0.0");
    if (CSHVersionInfo::ReadVersionRecord(GetModulePath(), record))
        strVersion.Format(L"%d.%d.%d.%d", record.wFileMajor, record.wFileMinor, record.wFileBuild,
                          record.wFileRevision);
    CLogScope versions(L"SDK version is %s, Brimsel version is %s, Sentrik version is %s", TRUE,
                       vorn::SDK::GetVersionString(), static_cast<LPCWSTR>(strVersion),
                       CUTAppOperations::GetFrameworkVersion());

    // Runs before the trace switch below, so its own lines are still traced.
    AttachDebug();

    // Tracing stays on only when this marker file exists; the name is relative, with no folder
    // given.
    if (!CUTFileOperations::FileExists(L".log")) {
        CLogScope off(L"----------------------Output Debug String Off---------------------------", TRUE);
        CLogScope::DisableOutput();
    }

    OSVERSIONINFOW osver = {};
    // GetVersionExW fails unless the size is filled in first, and a failed call skips the check.
    // Major version 5 is Windows 2000, so anything older ends here, before InitInstance is
    // reached.
    osver.dwOSVersionInfoSize = sizeof(osver);
    if (::GetVersionExW(&osver) && osver.dwMajorVersion < 5) {
        // The user-interface language machinery is not ready yet.
        wchar_t text[512] = {};
        wchar_t caption[128] = {};
        HINSTANCE hInstance = ::GetModuleHandleW(nullptr);
        ::LoadStringW(hInstance, IDS_UNSUPPORTED_WINDOWS, text, 512);
        ::LoadStringW(hInstance, IDS_ERROR, caption, 128);
        ::MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR);
        ::ExitProcess(0);
    }
}

CBrimselApp::~CBrimselApp() = default;

void CBrimselApp::AttachDebug() {
    CLogScope scope(L"CBrimselApp::AttachDebug");
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The marker is looked for in the program's own folder. When it is there, the box holds the
    // start until OK is pressed, which leaves time to attach a debugger.
    CString path = CUTFileOperations::RemoveFileSpec(module) + L"\\.dap";
    if (CUTFileOperations::FileExists(path)) {
        CLogScope found(L"attach process file found", TRUE);
        AfxMessageBox(L"Attach process, create breakpoint, then press OK", MB_OK | MB_ICONINFORMATION);
    } else {
        CLogScope missing(L"attach process file not found", TRUE);
    }
}

void CBrimselApp::PrepareMessages() {
    // Called for its effect alone: the first call creates the reader. Languages are initialised
    // only while none is current, so an earlier choice is not overwritten.
    CUserDataReader::Instance();
    if (CUTMLString::GetLanguage() == 0) CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
}

// COM is initialised here and ended in UnInit, which ExitInstance also reaches after a failed
// Init. Every path must therefore return normally rather than end the process.
BOOL CBrimselApp::InitInstance() {
    CLogScope scope(L"CBrimselApp::InitInstance");
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    ::CoInitialize(nullptr);
    CUserDataReader::Instance();

    if (!Init()) {
        CLogScope trace(L"Init fail, return false", TRUE);
        return FALSE;
    }

    m_pVEXMain = GetService<VEXMain_t>();
    // A missing service counts as result 1 and shows the general start failure; result 2 shows the
    // unsupported Windows message. The object is not deleted here, since UnInit stops and deletes
    // it.
    const int result = m_pVEXMain != nullptr ? m_pVEXMain->Start() : 1;
    if (result != 0) {
        CLogScope trace(L"m_pVEXMain->Run() fail(%d), maybe SDK init failure", TRUE, result);
        // A quit posted by the failed start would end the box at once; it is
        // posted again after the box.
        MSG quit = {};
        const BOOL bQuit = ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        PrepareMessages();
        ShowError(result == 2 ? IDS_UNSUPPORTED_WINDOWS : IDS_INIT_FAILED);
        if (bQuit) AfxPostQuitMessage(static_cast<int>(quit.wParam));
    }
    return FALSE;
}

// The order of the checks matters: the letter is validated before it becomes part of the instance
// name, and the single-instance check precedes any installing. Started from the device, the
// process always ends with FALSE, whether the host copy was launched or not. Started from the host
// as "app.exe E" with E: removable, it answers TRUE. Started from C: without an argument, it
// passes the letter check with C but ends at the "USB only" message.
BOOL CBrimselApp::Init() {
    CLogScope scope(L"CBrimselApp::Init");
    const wchar_t chDrive = GetInstanceDrive();
    if (chDrive < L'A' || chDrive > L'Z') {
        CLogScope trace(L"InstanceDrive is not a drive letter, return false", TRUE);
        PrepareMessages();
        ShowError(IDS_USB_ONLY);
        return FALSE;
    }
    // The name contains the drive letter, so instances are counted per drive: E: and F: can each
    // have a process of their own.
    if (CheckSingleInstance(GetInstanceName(), WM_VEX_NEW_INSTANCE) != APP_OP_FIRST_INSTANCE) {
        CLogScope trace(L"The application is already running on the VEX, return false", TRUE);
        return FALSE;
    }

    // The installer needs its paths before it is asked about the installed copy below.
    m_installer.SetPaths(GetModulePath(), CUserDataReader::Instance()->GetInstallFolderName());

    if (IsLaunchedFromRemovable()) {
        CLogScope trace(L"The application is launched from the device", TRUE);
        // Install runs only when no copy is installed or IsNewerVersion answers true; otherwise
        // the existing copy is launched as it is.
        if ((m_installer.IsInstalled() && !m_installer.IsNewerVersion()) || m_installer.Install()) {
            CLogScope launch(L"Launching application from hard drive", TRUE);
            // The host copy takes the name over at once.
            ReleaseSingleInstance();
            LaunchAppFromHD();
            return FALSE;
        }
        CLogScope failed(L"Installing application fail, return false", TRUE);
        PrepareMessages();
        ShowError(IDS_LAUNCH_FAILED);
        return FALSE;
    }

    CLogScope trace(L"The application if launched from the local machine", TRUE);
    if (IsDriveArgumentRemovable()) {
        SetDeviceDriveLetter(GetInstanceDrive());
        return TRUE;
    }
    PrepareMessages();
    ShowError(IDS_USB_ONLY);
    return FALSE;
}

int CBrimselApp::GetArgumentCount() const {
    const size_t count = CommandLineArguments().size();
    // The program path is not counted; a command line that could not be split gives 0.
    return count > 0 ? static_cast<int>(count) - 1 : 0;
}

CString CBrimselApp::GetArgument(int nIndex) const {
    std::vector<CString> arguments = CommandLineArguments();
    // Index 0 is element 1, the first argument after the program path. An index past the end gives
    // an empty string.
    return nIndex + 1 < static_cast<int>(arguments.size()) ? arguments[nIndex + 1] : CString();
}

// "E:\Start.exe" alone gives E, and "app.exe f" gives F. Two or more arguments leave 0, which Init
// rejects, as it does the backslash at the start of a network path.
wchar_t CBrimselApp::GetInstanceDrive() const {
    CLogScope scope(L"CBrimselApp::GetInstanceDrive");
    std::vector<CString> arguments = CommandLineArguments();
    wchar_t chDrive = 0;
    if (arguments.size() == 1 && !arguments[0].IsEmpty())
        chDrive = arguments[0][0];
    else if (arguments.size() == 2 && !arguments[1].IsEmpty())
        chDrive = arguments[1][0];
    // CharUpperW converts a single character when the pointer's high part is zero, and returns the
    // result in the same form instead of a string address.
    if (chDrive != 0)
        chDrive = static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(::CharUpperW(reinterpret_cast<LPWSTR>(chDrive))));
    CLogScope trace(L"InstanceDrive = %c", TRUE, chDrive);
    return chDrive;
}

CString CBrimselApp::GetInstanceName() const {
    CLogScope scope(L"CBrimselApp::GetInstanceName");
    CString name;
    // Drive E gives "brimsele".
    name.Format(L"Brimsel%c", GetInstanceDrive());
    name.MakeLower();
    CLogScope trace(L"InstanceName = %s", TRUE, static_cast<LPCWSTR>(name));
    return name;
}

BOOL CBrimselApp::IsLaunchedFromRemovable() const {
    CLogScope scope(L"CBrimselApp::IsLaunchedFromRemovable");
    std::vector<CString> arguments = CommandLineArguments();
    if (arguments.empty() || arguments[0].IsEmpty()) return FALSE;
    return IsRemovableRoot(arguments[0][0]);
}

BOOL CBrimselApp::IsDriveArgumentRemovable() const {
    CLogScope scope(L"CBrimselApp::IsDriveArgumentRemovable");
    if (GetArgumentCount() != 1) return FALSE;
    CString argument = GetArgument(0);
    if (argument.IsEmpty()) return FALSE;
    return IsRemovableRoot(argument[0]);
}

BOOL CBrimselApp::IsAdmin() {
    CLogScope scope(L"CBrimselApp::IsAdmin");
    return CUFDOperationsJ1::IsAdmin() ? TRUE : FALSE;
}

void CBrimselApp::LaunchAppFromHD() {
    CLogScope scope(L"CBrimselApp::LaunchAppFromHD");
    const CString path = m_installer.GetAppInstallDirPath();
    // A string of just the letter. The started copy finds it as its only argument, the form that
    // GetInstanceDrive and IsDriveArgumentRemovable expect.
    const wchar_t parameters[2] = {GetInstanceDrive(), L'\0'};
    ::ShellExecuteW(nullptr, L"open", path, parameters, m_installer.GetAppInstallFolder(), SW_SHOWNORMAL);
}

void CBrimselApp::SetDeviceDriveLetter(wchar_t chLetter) {
    g_chDeviceDriveLetter = chLetter;
    CLogScope trace(L"DriveLetter = %c", TRUE, chLetter);
}

wchar_t CBrimselApp::GetDeviceDriveLetter() {
    CLogScope trace(L"DriveLetter = %c", TRUE, g_chDeviceDriveLetter);
    return g_chDeviceDriveLetter;
}

// A second launch works as a toggle: while logged in it asks for a logout and quits if that
// succeeds, otherwise it brings the open dialog to the front.
void CBrimselApp::OnNewInstanceOnVEX(WPARAM, LPARAM) {
    CLogScope scope(L"CBrimselApp::OnNewInstanceOnVEX");
    CWnd* pMainWnd = AfxGetMainWnd();
    // Without a main window there is nothing to ask or show, so the request is dropped.
    if (pMainWnd == nullptr || pMainWnd->GetSafeHwnd() == nullptr) {
        CLogScope trace(L"GetSafeHwnd() == NULL, return ", TRUE);
        return;
    }
    if (pMainWnd->SendMessage(WM_VEX_IS_LOGGED_IN) != 0) {
        // A nonzero answer means the logout went through. On zero the application keeps running as
        // before.
        if (pMainWnd->SendMessage(WM_VEX_LOGOUT, 0) != 0) {
            CLogScope trace(L"Exit application, AfxPostQuitMessage(0)", TRUE);
            AfxPostQuitMessage(0);
        } else {
            CLogScope trace(L"Failed logout", TRUE);
        }
        return;
    }
    CLogScope trace(L"The privacy zone is logged-out", TRUE);
    // The main window is never visible: the window in front of the user is its
    // last active popup (the open dialog).
    HWND hPopup = ::GetLastActivePopup(pMainWnd->GetSafeHwnd());
    if (hPopup == nullptr) hPopup = pMainWnd->GetSafeHwnd();
    ::BringWindowToTop(hPopup);
    ::SetForegroundWindow(hPopup);
}

// Stop must come before the deletion. The pointer is cleared so that it is not deleted twice, but
// CoUninitialize runs on each call and has to match the one CoInitialize in InitInstance.
BOOL CBrimselApp::UnInit() {
    CLogScope scope(L"CBrimselApp::UnInit");
    if (m_pVEXMain != nullptr) {
        m_pVEXMain->Stop();
        delete m_pVEXMain;
        m_pVEXMain = nullptr;
    }
    ::CoUninitialize();
    return TRUE;
}

int CBrimselApp::ExitInstance() {
    CLogScope scope(L"CBrimselApp::ExitInstance");
    const int nVersion = CSHWinShell::GetOSVersion();
    CLogScope version(L"OS version = %d", TRUE, nVersion);
    // Opening the mutex only tests whether it exists; the handle is closed at once. When it is
    // found, the reconnect below is skipped.
    HANDLE hMutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Packwell");
    CLogScope mutex(L"%s Keyward mutex", TRUE, hMutex != nullptr ? L"found" : L"not found");
    if (hMutex != nullptr) {
        CLogScope closing(L"closing mutex handle", TRUE);
        ::CloseHandle(hMutex);
    } else if (!IsAdmin() && nVersion == CSHWinShell::OS_WIN2000 && GetUFDOperations() != nullptr) {
        CLogScope closing(L"closing Explorer Selection", TRUE);
        // The drive's Explorer windows are closed before the reconnect. The condition above has
        // already ruled out a null operations object.
        CSHWinExplorer(GetUFDOperations()->GetDriveLetter()).CloseDriveWindows();
        CLogScope reconnect(L"user is non admin, windows 2K and valid STUFDOperations object, , calling reconnect",
                            TRUE);
        // A failure is only traced, so the cleanup below still runs.
        if (!GetUFDOperations()->Reconnect()) {
            CLogScope failed(L"reconnect fail, continue with ExitInstance", TRUE);
        }
    }
    UnInit();
    return CWinApp::ExitInstance();
}
