// The logout dialog on the roads around it: refused without a facade, the
// drive's Explorer window moved away before the logout, the system's queries
// answered through the account-status monitor with the dialog's outcome, and
// the volume-in-use warning in three languages.

#include "AccountStatusMonitor.h"
#include "AppMessages.h"
#include "DialogTestBed.h"
#include "DlgLogout.h"
#include "FakeShellWindows.h"
#include "SHWinExplorer.h"
#include "UTMLString.h"
#include "resource.h"

#include <atomic>
#include <string>
#include <vector>

using namespace qh::dlgtest;

namespace {

// Each logout test plugs a simulated drive with a zone, logs in, and then runs the dialog either
// directly or through a system message sent to the monitor. Both calls block the test until the
// logout is decided, so a Driver built beforehand answers the message boxes and is finished
// afterwards. The outcome is checked twice: by the value that comes back and by whether the
// drive's facade is still logged in.
const wchar_t kPassword[] = L"Logout-Pass4";

// The lookup uses the language current at the call, so a test that switches the language must
// fetch its expected texts after the switch.
std::wstring text(UINT id) {
    return (LPCWSTR)CUTMLString::GetString(id);
}

// Without a facade there is nothing to log out: refused, nothing shown.
TEST_F(DialogTest, WithoutAFacadeTheLogoutIsRefused) {
    DeleteUFDOperations();
    for (int type : {0, 1, 2, 3}) {
        // This driver presses nothing, since no message box is expected.
        Driver driver([](Driver&) {});
        CDlgLogout dialog(type);
        EXPECT_EQ(IDCANCEL, dialog.DoModal()) << type;
        EXPECT_TRUE(driver.finish());
    }
}

// Before it logs out, the dialog moves the Explorer window that shows the
// drive away from it (Wine's own collection is always empty: a stand-in).
class LogoutExplorer : public DialogTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // SUCCEEDED also accepts S_FALSE, meaning COM was already initialised on this thread; that
        // call needs its CoUninitialize just the same.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        CSHWinExplorer::SetShellWindowsFactory([this](IUnknown** out) -> HRESULT {
            *out = &m_windows;
            // By COM's rule an interface handed out through a parameter carries a reference for
            // the receiver, who releases it. The object itself stays a member of the fixture.
            m_windows.AddRef();
            return S_OK;
        });
        // The wait is recorded instead of slept, so its length can be checked at no cost in time.
        CSHWinExplorer::SetReleaseWait([this](DWORD ms) { m_waits.push_back(ms); });
    }
    void TearDown() override {
        // Both hooks are static and their lambdas capture this fixture, so they are cleared before
        // it goes away; a later call would otherwise reach a destroyed object.
        CSHWinExplorer::SetShellWindowsFactory(nullptr);
        CSHWinExplorer::SetReleaseWait(nullptr);
        CoUninitialize();
        DialogTest::TearDown();
    }
    shelltest::FakeShellWindows m_windows;
    std::vector<DWORD> m_waits;
};

TEST_P(LogoutExplorer, DriveWindowIsMovedAwayFirst) {
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    const std::wstring drive = std::wstring(L"file:///") + letter() + L":/";
    shelltest::FakeBrowser onDrive(drive.c_str(), nullptr);
    shelltest::FakeBrowser elsewhere(L"file:///C:/windows/", nullptr);
    // The window on the drive stands second, so a search that looked only at the first item would
    // miss it.
    m_windows.m_items = {&elsewhere, &onDrive};
    Driver driver([](Driver&) {});
    CDlgLogout dialog(GetParam());
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_FALSE(operations->IsLoggedIn());
    EXPECT_EQ(1u, onDrive.m_navigations.size());
    EXPECT_TRUE(elsewhere.m_navigations.empty());
    // Exactly one wait of 1000 is expected; a second one or another length makes the vectors
    // differ.
    EXPECT_EQ(std::vector<DWORD>({1000}), m_waits);
}

// No fault is set here, so type 2 also logs out without its warning.
INSTANTIATE_TEST_SUITE_P(Types, LogoutExplorer, testing::Values(0, 2, 3));

// The system's queries reach the logout dialog through the account-status
// monitor and an owner that logs out as the logout request's mode says (the
// UI manager's part, here the test's): the dialog's outcome is the answer.
struct QueryCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int button;  // of message 104, 0 when none is shown
    // What SendMessageW returns: 1 when the dialog ended with IDOK, 0 otherwise.
    LRESULT answer;
    bool loggedInAfter;
};

// The volume is locked in all the rows. In the first, button 1 (OK) ends the dialog with IDCANCEL,
// the owner returns 0 and the drive stays logged in. In the second, button 2 (Ignore) logs out and
// gives 1. The last two expect no box at all and still 1.
const QueryCase kQueries[] = {
    {"LogoffRefusedByOk", WM_QUERYENDSESSION, 0, LPARAM(0x80000000), 1, 0, true},
    {"ShutdownAfterIgnore", WM_QUERYENDSESSION, 0, 0, 2, 1, false},
    {"StandbyForced", WM_POWERBROADCAST, 1, 0, 0, 1, false},
    {"ConsoleDisconnectForced", 0x02B1, 2, 0, 0, 1, false},
};

class SystemQuery : public DialogTest, public testing::WithParamInterface<QueryCase> {};

// The request's wParam is passed on as the dialog's type. The dialog runs modally inside the
// message, so a sender using SendMessage gets the outcome as the result.
LRESULT CALLBACK LogoutOwnerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VEX_LOGOUT) {
        CDlgLogout dialog(static_cast<int>(wParam));
        return dialog.DoModal() == IDOK ? 1 : 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

TEST_P(SystemQuery, IsAnsweredWithTheLogoutsOutcome) {
    const QueryCase& c = GetParam();
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    sim::Fault fault;
    fault.match = "volume:lock";  // the files are open
    ASSERT_TRUE(simulator().addFault(simId(), fault));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = &LogoutOwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QhLogoutOwner";
    // When an earlier case in the same process has registered the class, this call fails and the
    // window is created from the existing class. Hence the window is asserted and not the
    // registration.
    RegisterClassW(&wc);
    HWND owner =
        CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, owner);
    CAccountStatusMonitor monitor;
    ASSERT_TRUE(monitor.Init(CWnd::FromHandle(owner)));

    const std::wstring warning = text(IDS_SHUTDOWN_FILES_OPEN);
    // Set by the test and read in the driver's callback, hence atomic.
    std::atomic<bool> answered(false);
    Driver driver([&](Driver& d) {
        if (c.button != 0) {
            HWND box = d.findMessageBox();
            d.expect(d.boxText(box) == warning, "text of message 104");
            d.pressBoxButton(box, c.button);
            d.waitGone(box);
        }
        // The wait ends on the answer or on any further dialog; the check after it tells the two
        // apart.
        d.waitUntil([&] { return answered || !processDialogs().empty(); }, "the answer", 120000);
        d.check(answered, "no further window");
    });
    EXPECT_EQ(c.answer, SendMessageW(monitor.GetSafeHwnd(), c.message, c.wParam, c.lParam));
    // This must come before finish(), because the driver's callback waits for it.
    answered = true;
    EXPECT_TRUE(driver.finish());
    simulator().clearFaults(simId());
    EXPECT_EQ(c.loggedInAfter, operations->IsLoggedIn());
    // The monitor is shut down while the owner window it was given still exists.
    monitor.UnInit();
    DestroyWindow(owner);
}

INSTANTIATE_TEST_SUITE_P(Queries, SystemQuery, testing::ValuesIn(kQueries),
                         [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

class LogoutScreens : public DialogTest, public testing::WithParamInterface<LANGID> {};

// Message 104 over the invisible dialog.
TEST_P(LogoutScreens, WarningOfAVolumeInUse) {
    const LANGID language = GetParam();
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    sim::Fault fault;
    fault.match = "volume:lock";
    ASSERT_TRUE(simulator().addFault(simId(), fault));
    // The switch comes before the expected texts are fetched and before the dialog opens, so both
    // use the same language.
    setLanguage(language);
    const std::wstring warning = text(IDS_SHUTDOWN_FILES_OPEN);
    const std::wstring ignore = text(IDS_IGNORE);
    std::wstring shot;
    Driver driver([&](Driver& d) {
        HWND box = d.findMessageBox();
        d.expect(d.boxText(box) == warning, "text of message 104 in the language");
        d.expect(d.text(d.item(box, kBoxFirstButtonId + 1)) == ignore, "Ignore in the language");
        // The picture is taken before the button press, which closes the box.
        shot = d.screenshot(L"logout", language, box);
        d.pressBoxButton(box, 1);
    });
    CDlgLogout dialog(2);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    // The file name carries the language id: 1033, for example, gives "logout-1033".
    EXPECT_NE(std::wstring::npos, shot.find(L"logout-" + std::to_wstring(language)));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(shot.c_str()));
    EXPECT_TRUE(operations->IsLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Languages, LogoutScreens, testing::Values(kEnglish, kGerman, kJapanese),
                         [](const testing::TestParamInfo<LANGID>& info) { return std::to_string(info.param); });

}  // namespace
