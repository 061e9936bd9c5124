// The UI manager against the real facade on simulated drives, its message
// boxes answered by a driver thread as a user does.
#include "VEXUIMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AppMessages.h"
#include "DialogTestBed.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

using qh::dlgtest::DriveOptions;
using qh::dlgtest::Driver;

class UIManagerTest : public qh::dlgtest::DialogTest {
protected:
    // The queue belongs to the thread and outlives a test, so a quit message left over from
    // earlier is dropped before the manager is made.
    void SetUp() override {
        qh::dlgtest::DialogTest::SetUp();
        TakeQuit();
        m_mgr.reset(new CVEXUIMgr);
    }
    // The manager goes first, while the base fixture is still set up. The queue is emptied after
    // that, which also catches a quit posted during its destruction.
    void TearDown() override {
        m_mgr.reset();
        TakeQuit();
        qh::dlgtest::DialogTest::TearDown();
    }
    // The quit message's code, or -1 when none is queued.
    static int TakeQuit() {
        // The message is removed as it is read, so a second call returns -1 unless another quit
        // was posted. Code 0 is thus distinct from no quit at all.
        MSG msg;
        return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? static_cast<int>(msg.wParam) : -1;
    }
    HWND Window() const { return m_mgr->GetSafeHwnd(); }
    // The console with its device-wait timer moved far out, so that a slow
    // test never meets it; tests of the wait send its WM_TIMER themselves.
    void ShowConsole() {
        m_mgr->ShowConsole();
        ASSERT_NE(nullptr, Window());
        // Setting a timer with the same window and id replaces the running one. The new period of
        // 0x7FFFFFFF ms is almost 25 days.
        ASSERT_TRUE(SetTimer(Window(), CVEXUIMgr::DEVICE_WAIT_TIMER_ID, 0x7FFFFFFF, nullptr));
    }
    HWND Splash() { return m_mgr->GetSplash().GetSafeHwnd(); }

    std::unique_ptr<CVEXUIMgr> m_mgr;
};

// A box owned by the UI manager's window: its text and caption, then the button.
struct BoxSeen {
    std::wstring text;
    std::wstring caption;
};

// The script keeps a reference to seen, so that object must outlive the driver, and its fields are
// complete only after finish(). Waiting for the box to go ensures that what the script does next
// no longer finds it.
Driver::Script AnswerBox(HWND owner, BoxSeen& seen, int button) {
    return [owner, &seen, button](Driver& d) {
        HWND box = d.findMessageBox(owner);
        seen.text = d.boxText(box);
        seen.caption = d.text(box);
        d.screenshot(L"ui-manager-box", 1033, box);
        d.pressBoxButton(box, button);
        d.waitGone(box);
    };
}

TEST_F(UIManagerTest, ShowConsoleMakesTheHiddenConsoleAndShowsTheSplashOnce) {
    // Calls the manager directly and not the fixture's ShowConsole, which sets the timer itself
    // and would make the timer check at the end pass in any case.
    m_mgr->ShowConsole();
    ASSERT_NE(nullptr, Window());
    EXPECT_FALSE(IsWindowVisible(Window()));
    wchar_t caption[64] = {};
    GetWindowTextW(Window(), caption, 64);
    EXPECT_STREQ(L"Brimsel", caption);
    EXPECT_NE(nullptr, reinterpret_cast<HICON>(SendMessageW(Window(), WM_GETICON, ICON_BIG, 0)));
    EXPECT_NE(nullptr, reinterpret_cast<HICON>(SendMessageW(Window(), WM_GETICON, ICON_SMALL, 0)));
    ASSERT_NE(nullptr, Splash());
    EXPECT_TRUE(IsWindowVisible(Splash()));
    EXPECT_EQ(Window(), GetWindow(Splash(), GW_OWNER));
    // The device-wait timer runs: killing it succeeds once.
    const HWND first = Window();
    m_mgr->ShowConsole();
    // The second call must keep the existing window. A new one would show up as a different
    // handle.
    EXPECT_EQ(first, Window());
    EXPECT_TRUE(KillTimer(Window(), CVEXUIMgr::DEVICE_WAIT_TIMER_ID));
    EXPECT_FALSE(KillTimer(Window(), CVEXUIMgr::DEVICE_WAIT_TIMER_ID));
}

TEST_F(UIManagerTest, WaitEndsWithoutADriveWithMessage112AndAQuit) {
    ShowConsole();
    BoxSeen seen;
    Driver driver(AnswerBox(Window(), seen, 1));
    // Stands in for the timer running out. SendMessageW returns only when the handler is done, and
    // the handler waits for the box, so the driver has to be running already.
    SendMessageW(Window(), WM_TIMER, CVEXUIMgr::DEVICE_WAIT_TIMER_ID, 0);
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(std::wstring(CUTMLString::GetString(IDS_UNSUPPORTED_DRIVE)), seen.text);
    EXPECT_EQ(L"Warning", seen.caption);
    EXPECT_EQ(nullptr, Splash());
    EXPECT_EQ(0, TakeQuit());
    // The kill fails because the handler has already stopped the timer. A timer still running
    // would end the wait again.
    EXPECT_FALSE(KillTimer(Window(), CVEXUIMgr::DEVICE_WAIT_TIMER_ID));
}

TEST_F(UIManagerTest, WaitEndingWithTheDriveThereOnlyHidesTheSplash) {
    ASSERT_NE(nullptr, plugDrive(DriveOptions()));
    ShowConsole();
    // The id is set before the timer message is sent, so the handler finds a served drive and
    // neither warns nor quits.
    m_mgr->SetDeviceID(serial());
    SendMessageW(Window(), WM_TIMER, CVEXUIMgr::DEVICE_WAIT_TIMER_ID, 0);
    EXPECT_EQ(nullptr, Splash());
    EXPECT_TRUE(qh::dlgtest::processDialogs().empty());
    EXPECT_EQ(-1, TakeQuit());
    EXPECT_FALSE(KillTimer(Window(), CVEXUIMgr::DEVICE_WAIT_TIMER_ID));
}

TEST_F(UIManagerTest, RemovalOfTheServedDriveShowsMessage25AndQuits) {
    ShowConsole();
    // The drive's arrival hid the splash.
    m_mgr->GetSplash().Hide();
    // No drive is plugged in for this test. The removal is recognised by its id alone, which must
    // equal the one passed to DeActivateConsole.
    m_mgr->SetDeviceID(L"QH-REMOVED-1");
    BoxSeen seen;
    Driver driver(AnswerBox(Window(), seen, 1));
    m_mgr->DeActivateConsole(L"QH-REMOVED-1");
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(std::wstring(CUTMLString::GetString(IDS_DEVICE_REMOVED)), seen.text);
    EXPECT_EQ(L"Warning", seen.caption);
    // The id is cleared along with the removal, so the manager no longer counts the drive as
    // served.
    EXPECT_TRUE(m_mgr->GetDeviceID().empty());
    EXPECT_EQ(0, TakeQuit());
}

TEST_F(UIManagerTest, MessagesWithoutAnOpenZoneAnswerAtOnce) {
    ShowConsole();
    // No facade yet.
    EXPECT_EQ(0, SendMessageW(Window(), WM_VEX_IS_LOGGED_IN, 0, 0));
    ASSERT_NE(nullptr, plugDrive(DriveOptions()));
    EXPECT_EQ(0, SendMessageW(Window(), WM_VEX_IS_LOGGED_IN, 0, 0));
    // With no open zone, each of the four modes answers 1 at once. A box would block here, since
    // no driver is there to answer it.
    for (WPARAM mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(1, SendMessageW(Window(), WM_VEX_LOGOUT, mode, 0));
    }
    EXPECT_EQ(1, SendMessageW(Window(), WM_VEX_NET_SHARE, 0, 0));
    // The splash may or may not still be up, and both are accepted. Any other dialog fails the
    // check.
    EXPECT_TRUE(qh::dlgtest::processDialogs().empty() || qh::dlgtest::processDialogs() == std::vector<HWND>{Splash()});
    EXPECT_EQ(-1, TakeQuit());
}

TEST_F(UIManagerTest, SharedDriveWarnsWithMessage29) {
    ShowConsole();
    m_mgr->GetSplash().Hide();
    BoxSeen seen;
    Driver driver(AnswerBox(Window(), seen, 1));
    // A wParam of 1 brings the warning, while 0 in the test above stays silent. The answer is 1
    // both times.
    EXPECT_EQ(1, SendMessageW(Window(), WM_VEX_NET_SHARE, 1, 0));
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(std::wstring(CUTMLString::GetString(IDS_NETWORK_SHARED)), seen.text);
    EXPECT_EQ(L"Warning", seen.caption);
}

TEST_F(UIManagerTest, DecliningTheNewZoneEndsWithoutTheFormatDialog) {
    ASSERT_NE(nullptr, plugDrive(DriveOptions()));
    ShowConsole();
    m_mgr->GetSplash().Hide();
    BoxSeen seen;
    // Starts as true, so a script that stops before the check cannot pass for a dialog that never
    // came.
    bool formatShown = true;
    Driver driver([&](Driver& d) {
        // AnswerBox only builds a script. The second pair of parentheses runs it at once on this
        // driver, so the check below comes after the box has closed.
        AnswerBox(Window(), seen, 2)(d);
        // Nothing follows the box.
        formatShown = !qh::dlgtest::processDialogs().empty();
    });
    EXPECT_FALSE(m_mgr->Format());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(std::wstring(CUTMLString::GetString(IDS_WELCOME_NO_ZONE)), seen.text);
    EXPECT_EQ(std::wstring(CUTMLString::GetString(IDS_WELCOME_CAPTION)), seen.caption);
    EXPECT_FALSE(formatShown);
    EXPECT_TRUE(qh::dlgtest::processDialogs().empty());
}

TEST_F(UIManagerTest, OneOfferedLanguageSkipsTheWelcome) {
    // Only the list of installed locales is replaced, leaving 1033 as the single one. The
    // languages must be reset and initialised afterwards, so that they are built from the new
    // source.
    CUTMLString::SystemSources one;
    one.installedLocales = [] { return std::vector<LCID>{1033}; };
    CUTMLString::SetSystemSources(one);
    CUTMLString::ResetLanguages();
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    ASSERT_NE(nullptr, plugDrive(DriveOptions()));
    // Both results are kept in locals and checked at the end, after the language setup shared by
    // the whole process has been put back for later tests.
    const bool welcomed = m_mgr->Welcome();
    const bool noDialog = qh::dlgtest::processDialogs().empty();
    CUTMLString::SetSystemSources(CUTMLString::SystemSources());
    CUTMLString::ResetLanguages();
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    EXPECT_TRUE(welcomed);
    EXPECT_TRUE(noDialog);
}

TEST_F(UIManagerTest, LoginWithTheZoneOpenShowsNoDialog) {
    DriveOptions options;
    options.zone = true;
    options.password = L"Open-Sesame1";
    CUFDOperations* facade = plugDrive(options);
    ASSERT_NE(nullptr, facade);
    // The zone is opened through the facade before the manager is asked, so its Login() has
    // nothing left to ask for and returns true without a driver.
    ASSERT_EQ(0, facade->Login(L"Open-Sesame1"));
    ShowConsole();
    EXPECT_TRUE(m_mgr->Login());
    EXPECT_EQ(1, SendMessageW(Window(), WM_VEX_IS_LOGGED_IN, 0, 0));
    EXPECT_EQ(nullptr, FindWindowW(L"#32770", L"Quillhaven Login"));
    EXPECT_EQ(0, facade->Logout(true));
}

// A window of the test's thread that activates the console again when asked,
// as the main window does for an update of the served drive.
struct Reactivation {
    CVEXUIMgr* mgr = nullptr;
    std::wstring id;
    volatile LONG returned = 0;
};

LRESULT CALLBACK ReactivationProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        Reactivation* r = reinterpret_cast<Reactivation*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        // The flag is set only after this call returns. A second login would hold the call in its
        // own modal loop, and the flag would stay 0.
        r->mgr->ActivateConsole(r->id);
        InterlockedExchange(&r->returned, 1);
        return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

// A dialog counts as a login only if it has both the password field and the trust check box, so
// other dialogs with just one of them are left out.
std::vector<HWND> LoginDialogs() {
    std::vector<HWND> found;
    for (HWND hWnd : qh::dlgtest::processDialogs())
        if (GetDlgItem(hWnd, IDC_EDIT_PASSWORD) != nullptr && GetDlgItem(hWnd, IDC_CHECK_TRUST) != nullptr)
            found.push_back(hWnd);
    return found;
}

TEST_F(UIManagerTest, ActivationFromInsideTheLoginShowsNoSecondLogin) {
    DriveOptions options;
    options.zone = true;
    options.password = L"Open-Sesame1";
    CUFDOperations* facade = plugDrive(options);
    ASSERT_NE(nullptr, facade);
    ASSERT_EQ(0, facade->SetWelcomeConfirm(false));
    ShowConsole();

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ReactivationProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QhReactivationWindow";
    RegisterClassW(&windowClass);
    // Created on the test's thread, so the modal loop of the login dispatches its messages. It is
    // never shown, and so gets in nobody's way.
    HWND helper = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, helper);
    Reactivation again{m_mgr.get(), serial()};
    // The pointer has to be in place before the driver posts WM_APP, because the window procedure
    // uses it without a check.
    SetWindowLongPtrW(helper, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&again));

    size_t shownAfter = 0;
    Driver driver([&](Driver& d) {
        HWND login = d.findDialog(IDC_EDIT_PASSWORD);
        d.check(LoginDialogs().size() == 1, "one login dialog");
        // Handled inside the login's modal loop.
        PostMessageW(helper, WM_APP, 0, 0);
        // Only after the second activation has returned does the count below mean anything.
        // Earlier, a second login might simply not have appeared yet.
        d.waitUntil([&] { return again.returned != 0; }, "the second activation to return");
        shownAfter = LoginDialogs().size();
        // A nested modal dialog disables its owner while it runs. The first login must be usable
        // again, or it could not be cancelled.
        d.expect(IsWindowEnabled(login) != FALSE, "the login dialog enabled");
        d.click(d.item(login, IDCANCEL));
        d.waitGone(login);
    });
    // Does not return until the driver has cancelled the login, so all checks on the result come
    // after it.
    m_mgr->ActivateConsole(serial());
    EXPECT_TRUE(driver.finish());
    // The window holds a pointer to a local of this test and must not outlive it.
    DestroyWindow(helper);
    EXPECT_EQ(1u, shownAfter);
    EXPECT_TRUE(qh::dlgtest::processDialogs().empty());
    // The activation made the drive's operations object anew: `facade` is gone.
    CUFDOperations* current = GetUFDOperations();
    ASSERT_NE(nullptr, current);
    EXPECT_FALSE(current->IsLoggedIn());
    // The cancelled login ends the program.
    EXPECT_EQ(0, TakeQuit());
}

// Top-level windows of other processes whose title names the drive (the
// shell's file browser that the UI manager opens after a logout).
struct BrowserSearch {
    std::wstring root;
    std::vector<HWND> found;
};

// Skips windows of this process and hidden ones, then looks for the drive anywhere in the title,
// so "E:" matches "(E:)". Returning TRUE keeps the enumeration going, since several windows may
// match.
BOOL CALLBACK FindBrowser(HWND hWnd, LPARAM lParam) {
    BrowserSearch* search = reinterpret_cast<BrowserSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    wchar_t title[256] = {};
    GetWindowTextW(hWnd, title, 256);
    if (pid != GetCurrentProcessId() && IsWindowVisible(hWnd) && wcsstr(title, search->root.c_str()) != nullptr)
        search->found.push_back(hWnd);
    return TRUE;
}

std::vector<HWND> BrowserWindows(wchar_t chLetter) {
    // Wine's browser names the drive "(X:)".
    BrowserSearch search{std::wstring(1, chLetter) + L":", {}};
    // EnumWindows finishes all its callbacks before it returns, so passing the address of a local
    // is sound.
    EnumWindows(FindBrowser, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(UIManagerTest, ForcedLogoutClosesTheOpenZoneWithoutAsking) {
    DriveOptions options;
    options.zone = true;
    options.password = L"Open-Sesame1";
    CUFDOperations* facade = plugDrive(options);
    ASSERT_NE(nullptr, facade);
    ASSERT_EQ(0, facade->Login(L"Open-Sesame1"));
    // The drive must be set to ask before a logout. Otherwise the missing question would say
    // nothing about mode 3.
    ASSERT_TRUE(facade->GetLogoutConfirm());
    ShowConsole();
    // Served: the device-wait timer then only hides the splash.
    m_mgr->SetDeviceID(serial());
    m_mgr->GetSplash().Hide();
    EXPECT_EQ(1, SendMessageW(Window(), WM_VEX_LOGOUT, 3, 0));
    EXPECT_FALSE(facade->IsLoggedIn());
    EXPECT_EQ(0, SendMessageW(Window(), WM_VEX_IS_LOGGED_IN, 0, 0));
    EXPECT_TRUE(qh::dlgtest::processDialogs().empty());
    // The drive is shown again in the shell's file browser: closed here.
    std::vector<HWND> browsers;
    // The browser starts in another process and takes its time, so its window is polled for. The
    // condition also stores the windows it found for the loop below.
    EXPECT_TRUE(pumpUntil([&] { return !(browsers = BrowserWindows(letter())).empty(); }));
    // Posted and not sent, so that a busy browser cannot block the test. The wait below then makes
    // sure that no window is left open on the drive.
    for (HWND hWnd : browsers) PostMessageW(hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return BrowserWindows(letter()).empty(); }));
}

}  // namespace
