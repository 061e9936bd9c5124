// The application object of this test program answers the thread message of
// a second launch: it asks its main window whether the zone is open, logs
// out and quits, or brings the window in front of the user forward.
#include <gtest/gtest.h>

#include <memory>

#include "AppMessages.h"
#include "BrimselApp.h"

namespace {

// What the stand-in main window answers and what it was asked.
struct MainWindowState {
    LRESULT loggedIn = 0;
    LRESULT logoutResult = 0;
    int asked = 0;
    int logouts = 0;
    WPARAM logoutMode = 99;
};
MainWindowState g_state;

LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VEX_IS_LOGGED_IN) {
        ++g_state.asked;
        return g_state.loggedIn;
    }
    if (message == WM_VEX_LOGOUT) {
        ++g_state.logouts;
        g_state.logoutMode = wParam;
        return g_state.logoutResult;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

HWND MakeWindow(LPCWSTR className, DWORD style, HWND hOwner, int x) {
    return CreateWindowExW(0, className, L"second launch test", style, x, 100, 200, 120, hOwner, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

class TestApp : public CBrimselApp {};

class SecondLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        g_state = MainWindowState();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = MainWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QhSecondLaunchMain";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        RegisterClassW(&wc);
        m_app.reset(new TestApp);
        // The main window is never shown, as the UI manager's.
        m_hMain = MakeWindow(L"QhSecondLaunchMain", WS_POPUP | WS_CAPTION, nullptr, 0);
        ASSERT_NE(nullptr, m_hMain);
        m_app->m_pMainWnd = CWnd::FromHandle(m_hMain);
    }
    void TearDown() override {
        m_app->m_pMainWnd = nullptr;
        if (m_hPopup) DestroyWindow(m_hPopup);
        if (m_hOther) DestroyWindow(m_hOther);
        DestroyWindow(m_hMain);
        m_app.reset();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // Posts the second launch's thread message and lets the framework's pump
    // hand it to the application object; false when it was not handled.
    bool DeliverSecondLaunch() {
        if (!PostThreadMessageW(GetCurrentThreadId(), WM_VEX_NEW_INSTANCE, 0, 0)) return false;
        const DWORD start = GetTickCount();
        while (g_state.asked == 0 && GetTickCount() - start < 20000) {
            MSG peek;
            if (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
                if (peek.message == WM_QUIT) return false;
                AfxPumpMessage();
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            }
        }
        return g_state.asked == 1;
    }
    // The quit message's code, or -1 when none is queued.
    static int TakeQuit() {
        MSG msg;
        return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? static_cast<int>(msg.wParam) : -1;
    }
    static bool WaitForeground(HWND hWnd) {
        const DWORD start = GetTickCount();
        while (GetForegroundWindow() != hWnd && GetTickCount() - start < 20000) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return GetForegroundWindow() == hWnd;
    }

    std::unique_ptr<TestApp> m_app;
    HWND m_hMain = nullptr;
    HWND m_hPopup = nullptr;
    HWND m_hOther = nullptr;
};

struct OpenZoneCase {
    LRESULT logoutResult;
    int quitCode;
};

TEST_F(SecondLaunch, OpenZoneLogsOutWithMode0AndQuitsOnlyWhenThatWorked) {
    const OpenZoneCase cases[] = {{1, 0}, {0, -1}};
    for (const OpenZoneCase& c : cases) {
        SCOPED_TRACE(c.logoutResult);
        g_state = MainWindowState();
        g_state.loggedIn = 1;
        g_state.logoutResult = c.logoutResult;
        ASSERT_TRUE(DeliverSecondLaunch());
        EXPECT_EQ(1, g_state.logouts);
        EXPECT_EQ(0u, g_state.logoutMode);
        EXPECT_EQ(c.quitCode, TakeQuit());
    }
}

TEST_F(SecondLaunch, ClosedZoneBringsTheOpenDialogForward) {
    // A dialog owned by the hidden main window is what the user sees.
    m_hPopup = MakeWindow(L"QhSecondLaunchMain", WS_POPUP | WS_CAPTION | WS_VISIBLE, m_hMain, 120);
    ASSERT_NE(nullptr, m_hPopup);
    SetForegroundWindow(m_hPopup);
    ASSERT_TRUE(WaitForeground(m_hPopup));
    m_hOther = MakeWindow(L"QhSecondLaunchMain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 400);
    SetForegroundWindow(m_hOther);
    ASSERT_TRUE(WaitForeground(m_hOther));
    ASSERT_EQ(m_hPopup, GetLastActivePopup(m_hMain));

    ASSERT_TRUE(DeliverSecondLaunch());
    EXPECT_EQ(0, g_state.logouts);
    EXPECT_TRUE(WaitForeground(m_hPopup));
    EXPECT_FALSE(IsWindowVisible(m_hMain));
    EXPECT_EQ(-1, TakeQuit());
}

TEST_F(SecondLaunch, WithoutAMainWindowNothingIsAsked) {
    m_app->m_pMainWnd = nullptr;
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_VEX_NEW_INSTANCE, 0, 0));
    MSG peek;
    ASSERT_TRUE(PeekMessageW(&peek, nullptr, WM_VEX_NEW_INSTANCE, WM_VEX_NEW_INSTANCE, PM_NOREMOVE));
    // Only the posted message is pumped: the handler ran when it is gone.
    while (PeekMessageW(&peek, nullptr, WM_VEX_NEW_INSTANCE, WM_VEX_NEW_INSTANCE, PM_NOREMOVE)) AfxPumpMessage();
    EXPECT_EQ(0, g_state.asked);
    EXPECT_EQ(-1, TakeQuit());
}

}  // namespace
