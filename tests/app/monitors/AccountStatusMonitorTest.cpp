// The account-status monitor: session, power and session-change messages sent
// to its hidden window reach the owner as login and logout requests with
// their modes, and the owner's answer goes back to the sender; the session
// library with and without its functions decides what UnInit reports.

#include <gtest/gtest.h>

#include "AccountStatusMonitor.h"
#include "AppMessages.h"
#include "DebugOutputCapture.h"
#include "MonitorTestSupport.h"

#include <atomic>
#include <string>
#include <thread>

using montest::OwnerWindow;

namespace {

const UINT kSessionChange = 0x02B1;
const LPARAM kLogoff = LPARAM(0x80000000);

// Gives a full path, so the library is loaded from the program's own folder and not searched for:
// for C:\t\app.exe and WtsBoth.dll it is C:\t\WtsBoth.dll.
std::wstring besideTheProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash != nullptr) slash[1] = L'\0';
    return std::wstring(path) + name;
}

// One message for the monitor's window and what the owner should get from it. The mode and text
// are compared only when sent is not 0, so the silent rows leave them 0 and null.
struct EventCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT sent;  // 0: the owner is not told
    WPARAM mode;
    const wchar_t* text;
};

// The owner is asked at the query, so the WM_ENDSESSION rows that follow a query expect silence. A
// failed suspend or standby query expects a login, which takes back the logout its query asked
// for. The names become test names and must stay unique and free of spaces.
const EventCase kEvents[] = {
    {"QueryLogoff", WM_QUERYENDSESSION, 0, kLogoff, WM_VEX_LOGOUT, 2, L"Query logoff"},
    {"QueryShutdown", WM_QUERYENDSESSION, 0, 0, WM_VEX_LOGOUT, 2, L"Query shutdown"},
    {"Logoff", WM_ENDSESSION, TRUE, kLogoff, 0, 0, nullptr},
    {"Shutdown", WM_ENDSESSION, TRUE, 0, 0, 0, nullptr},
    {"QuerySuspend", WM_POWERBROADCAST, 0, 0, WM_VEX_LOGOUT, 3, L"Query suspend"},
    {"QueryStandby", WM_POWERBROADCAST, 1, 0, WM_VEX_LOGOUT, 3, L"Query Standby"},
    {"QuerySuspendFailed", WM_POWERBROADCAST, 2, 0, WM_VEX_LOGIN, 0, L"Query Suspend failed"},
    {"QueryStandbyFailed", WM_POWERBROADCAST, 3, 0, WM_VEX_LOGIN, 0, L"Query Standby failed"},
    {"Suspend", WM_POWERBROADCAST, 4, 0, 0, 0, nullptr},
    {"Standby", WM_POWERBROADCAST, 5, 0, 0, 0, nullptr},
    {"ResumeCritical", WM_POWERBROADCAST, 6, 0, WM_VEX_LOGIN, 0, L"Resume critical"},
    {"ResumeSuspend", WM_POWERBROADCAST, 7, 0, WM_VEX_LOGIN, 0, L"Resume suspend"},
    {"ResumeStandby", WM_POWERBROADCAST, 8, 0, WM_VEX_LOGIN, 0, L"Resume standby"},
    {"BatteryLow", WM_POWERBROADCAST, 9, 0, 0, 0, nullptr},
    {"PowerStatusChange", WM_POWERBROADCAST, 10, 0, 0, 0, nullptr},
    {"OemEvent", WM_POWERBROADCAST, 11, 0, 0, 0, nullptr},
    {"ResumeAutomatic", WM_POWERBROADCAST, 18, 0, 0, 0, nullptr},
    {"UnknownPowerEvent", WM_POWERBROADCAST, 12, 0, 0, 0, nullptr},
    {"ConsoleConnect", kSessionChange, 1, 0, WM_VEX_LOGIN, 0, L"Console connect"},
    {"ConsoleDisconnect", kSessionChange, 2, 0, WM_VEX_LOGOUT, 3, L"Console disconnect"},
    {"RemoteConnect", kSessionChange, 3, 0, 0, 0, nullptr},
    {"RemoteDisconnect", kSessionChange, 4, 0, 0, 0, nullptr},
    {"SessionLogon", kSessionChange, 5, 0, 0, 0, nullptr},
    {"SessionLogoff", kSessionChange, 6, 0, 0, 0, nullptr},
    {"SessionLock", kSessionChange, 7, 0, 0, 0, nullptr},
    {"OtherMessage", WM_USER + 7, 1, 2, 0, 0, nullptr},
};

class AccountEvents : public testing::TestWithParam<EventCase> {};

TEST_P(AccountEvents, ReachTheOwnerWithTheirModeAndReturnItsAnswer) {
    const EventCase& c = GetParam();
    OwnerWindow owner;
    CAccountStatusMonitor monitor;
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    // Kept in a local because the last check needs the handle after UnInit has destroyed the
    // window.
    const HWND hMonitor = monitor.GetSafeHwnd();
    ASSERT_NE(nullptr, hMonitor);

    // Two answers, among them the system's refusal value of a power query:
    // each comes back as the window procedure's result.
    for (LRESULT answer : {LRESULT(0), LRESULT(1), LRESULT(0x424D5144)}) {
        SCOPED_TRACE(answer);
        // The owner collects messages over the whole loop; without clearing, the second answer
        // would find two of them and the count below would fail.
        owner.clear();
        owner.setAnswer(answer);
        // A fresh capture for each answer, so a line printed for an earlier answer cannot satisfy
        // this one's check.
        qh::test::DebugOutputCapture capture;
        const LRESULT result = ::SendMessageW(hMonitor, c.message, c.wParam, c.lParam);
        if (c.sent == 0) {
            EXPECT_TRUE(owner.received().empty());
            // For a message the owner is not told of, the result must be that of the default
            // procedure, whatever answer the owner has set.
            EXPECT_EQ(::DefWindowProcW(hMonitor, c.message, c.wParam, c.lParam), result);
            EXPECT_EQ(std::wstring::npos, capture.Text().find(L"Account status monitor"));
            continue;
        }
        // An ASSERT and not an EXPECT, because the next lines index the first element.
        ASSERT_EQ(1u, owner.received().size());
        EXPECT_EQ(c.sent, owner.received()[0].message);
        EXPECT_EQ(c.mode, owner.received()[0].wParam);
        EXPECT_EQ(0, owner.received()[0].lParam);
        EXPECT_EQ(answer, result);
        // For QueryLogoff this is "Account status monitor: msg: Query logoff, logout type: 2".
        const std::wstring line =
            std::wstring(L"Account status monitor: msg: ") + c.text + L", logout type: " + std::to_wstring(c.mode);
        // The line breaks on both sides force a match of the whole line: type 3 would not be found
        // in a line ending in 30.
        EXPECT_NE(std::wstring::npos, capture.Text().find(L"\n" + line + L"\n")) << capture.Text().size();
    }
    monitor.UnInit();
    EXPECT_FALSE(::IsWindow(hMonitor));
}

INSTANTIATE_TEST_SUITE_P(Table, AccountEvents, testing::ValuesIn(kEvents),
                         [](const testing::TestParamInfo<EventCase>& info) { return info.param.name; });

// The system sends its queries from outside the monitor's thread: the answer
// still is the owner's.
TEST(AccountStatusMonitor, QueryFromAnotherThreadGetsTheOwnersAnswer) {
    OwnerWindow owner;
    CAccountStatusMonitor monitor;
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    const HWND hMonitor = monitor.GetSafeHwnd();
    // One refused logoff (answer 0) and one allowed shutdown (answer 1), so a fixed result cannot
    // pass both rounds.
    struct Query {
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
    } queries[] = {{0, kLogoff, 0}, {0, 0, 1}};
    for (const Query& q : queries) {
        owner.clear();
        owner.setAnswer(q.answer);
        // Neither expected answer is -1, so a send that fails or times out shows up as a mismatch.
        LRESULT result = -1;
        std::atomic<bool> done(false);
        // The lambda refers to locals of this round, so the thread must be joined before the round
        // ends.
        std::thread sender([&] {
            DWORD_PTR r = 0;
            // The window belongs to the test's thread, so this call is served only while that
            // thread handles messages.
            if (::SendMessageTimeoutW(hMonitor, WM_QUERYENDSESSION, q.wParam, q.lParam, SMTO_NORMAL, 60000, &r))
                result = LRESULT(r);
            // Set after a failed send too, so that the pump below need not run to its limit.
            done = true;
        });
        // Joining without pumping would block both threads until the send times out: the sender
        // waits for the window, and the window's thread for the sender.
        EXPECT_TRUE(montest::pumpUntil([&] { return done.load(); }, 60000));
        // The join also makes the plain variable result readable here without a lock.
        sender.join();
        EXPECT_EQ(q.answer, result);
        ASSERT_EQ(1u, owner.received().size());
        EXPECT_EQ(WM_VEX_LOGOUT, owner.received()[0].message);
        EXPECT_EQ(2u, owner.received()[0].wParam);
    }
}

TEST(AccountStatusMonitor, WindowIsAHiddenDesktopChildMadeOnce) {
    OwnerWindow owner, other;
    // This library has both session functions and its unregistration succeeds, so UnInit's answer
    // below does not depend on the host.
    CAccountStatusMonitor monitor(besideTheProgram(L"WtsBoth.dll").c_str());
    // The count is compared relative to this start, so other windows with the same id do not
    // disturb the test.
    const size_t before = montest::hiddenWindows().size();
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    const HWND hMonitor = monitor.GetSafeHwnd();
    EXPECT_EQ(::GetDesktopWindow(), ::GetAncestor(hMonitor, GA_PARENT));
    // Apart from the masked clipping bit the style must be exactly WS_CHILD; an added WS_VISIBLE
    // or border would fail.
    EXPECT_EQ(DWORD(WS_CHILD), DWORD(::GetWindowLongW(hMonitor, GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS));
    EXPECT_FALSE(::IsWindowVisible(hMonitor));
    // The same id by which hiddenWindows() finds the monitor windows.
    EXPECT_EQ(1234, ::GetDlgCtrlID(hMonitor));
    RECT rect = {1, 1, 1, 1};
    ::GetWindowRect(hMonitor, &rect);
    EXPECT_EQ(rect.left, rect.right);
    EXPECT_EQ(rect.top, rect.bottom);
    wchar_t text[128] = {};
    ::GetWindowTextW(hMonitor, text, 128);
    EXPECT_STREQ(AfxGetAppName(), text);
    EXPECT_EQ(before + 1, montest::hiddenWindows().size());

    // A second Init keeps the window and takes the new owner.
    ASSERT_TRUE(monitor.Init(other.wnd()));
    EXPECT_EQ(hMonitor, monitor.GetSafeHwnd());
    EXPECT_EQ(other.hwnd(), monitor.GetOwnerHwnd());
    ::SendMessageW(hMonitor, WM_POWERBROADCAST, 7, 0);
    EXPECT_TRUE(owner.received().empty());
    ASSERT_EQ(1u, other.received().size());
    EXPECT_EQ(WM_VEX_LOGIN, other.received()[0].message);

    EXPECT_TRUE(monitor.UnInit());
    EXPECT_FALSE(::IsWindow(hMonitor));
    // Back to the starting count, which shows that the second Init left no extra window behind.
    EXPECT_EQ(before, montest::hiddenWindows().size());
    EXPECT_FALSE(monitor.UnInit());  // no window any more
}

struct LibraryCase {
    const char* name;
    const wchar_t* library;  // beside the program, else the system's
    bool besideProgram;
    bool loaded, canRegister, canUnRegister;
};

const LibraryCase kLibraries[] = {
    {"SystemLibrary", L"wtsapi32.dll", false, true, true, true},
    {"BothFunctions", L"WtsBoth.dll", true, true, true, true},
    {"RegistrationOnly", L"WtsRegisterOnly.dll", true, true, true, false},
    {"NeitherFunction", L"WtsNone.dll", true, true, false, false},
    {"NoLibrary", L"QhNoSuchSessionLibrary.dll", true, false, false, false},
};

// Returns null when the library does not export the name. The caller supplies the type and nothing
// checks it, so the calling convention and arguments must match the export.
template <class F>
F standIn(HMODULE hModule, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(hModule, name)));
}

// What the library's own unregistration answers for a window (Wine's always
// refuses).
bool unRegisterSucceeds(const std::wstring& library) {
    HMODULE hModule = ::LoadLibraryW(library.c_str());
    auto unRegister = standIn<BOOL(WINAPI*)(HWND)>(hModule, "WTSUnRegisterSessionNotification");
    OwnerWindow scratch;
    // The scratch window was never registered, so this asks only what the function itself answers.
    const bool ok = unRegister != nullptr && unRegister(scratch.hwnd());
    if (hModule != nullptr) ::FreeLibrary(hModule);
    return ok;
}

class SessionLibrary : public testing::TestWithParam<LibraryCase> {};

TEST_P(SessionLibrary, DecidesRegistrationAndWhatUnInitReports) {
    const LibraryCase& c = GetParam();
    const std::wstring library = c.besideProgram ? besideTheProgram(c.library) : c.library;
    // The library is asked only if it should have the function; otherwise UnInit is expected to
    // report failure although it still destroys the window.
    const bool unInitExpected = c.canUnRegister && unRegisterSucceeds(library);
    if (c.besideProgram) {
        EXPECT_EQ(std::string(c.name) == "BothFunctions", unInitExpected);
    }
    OwnerWindow owner;
    // Opened before the monitor exists and read after it is gone, so that it covers the lines of
    // loading and of removal.
    qh::test::DebugOutputCapture capture;
    {
        CAccountStatusMonitor monitor(library.c_str());
        // Power and end-of-session messages arrive whatever the library offers.
        EXPECT_TRUE(monitor.Init(owner.wnd()));
        const HWND hMonitor = monitor.GetSafeHwnd();
        ASSERT_NE(nullptr, hMonitor);
        ::SendMessageW(hMonitor, WM_POWERBROADCAST, 7, 0);
        ASSERT_EQ(1u, owner.received().size());
        EXPECT_EQ(WM_VEX_LOGIN, owner.received()[0].message);

        // This handle adds no reference, so it must not be freed and does not keep the library
        // loaded.
        HMODULE hStandIn = c.besideProgram ? ::GetModuleHandleW(library.c_str()) : nullptr;
        if (hStandIn != nullptr && c.canRegister) {
            EXPECT_EQ(hMonitor, standIn<HWND(WINAPI*)()>(hStandIn, "StandInRegisteredWindow")());
            EXPECT_EQ(0u, standIn<DWORD(WINAPI*)()>(hStandIn, "StandInRegisteredFlags")());  // this session only
        }
        EXPECT_EQ(unInitExpected, monitor.UnInit());
        if (hStandIn != nullptr && c.canUnRegister) {
            EXPECT_EQ(hMonitor, standIn<HWND(WINAPI*)()>(hStandIn, "StandInUnRegisteredWindow")());
        }
        EXPECT_FALSE(::IsWindow(hMonitor));  // the window goes in every case
    }
    const std::wstring& t = capture.Text();
    // Finds text only at the start of a line. The callers add the closing line break, so
    // "Registered" is not found inside "Not Registered" or "UnRegistered".
    auto has = [&](const wchar_t* line) { return t.find(std::wstring(L"\n") + line) != std::wstring::npos; };
    EXPECT_EQ(c.loaded, has(L"FastUserSwitchNotify - loaded\n"));
    EXPECT_EQ(c.loaded, has(L"FastUserSwitchNotify - removed\n"));
    EXPECT_EQ(c.canRegister, has(L"FastUserSwitchNotify - Registered\n"));
    // A library that cannot be loaded counts as one without the functions: NoLibrary expects this
    // line as well as the two for missing functions.
    EXPECT_EQ(!c.canRegister, has(L"FastUserSwitchNotify - Not Registered\n"));
    EXPECT_EQ(!c.canRegister,
              has(L"m_WTSRegisterSessionNotification == NULL, WTSRegisterSessionNotification not supported on "
                  L"current OS\n"));
    EXPECT_EQ(c.canUnRegister, has(L"FastUserSwitchNotify - UnRegistered\n"));
    EXPECT_EQ(!c.canUnRegister, has(L"m_WTSUnRegisterSessionNotification == NULL\n"));
    // The library is released with the monitor.
    if (c.besideProgram) {
        EXPECT_EQ(nullptr, ::GetModuleHandleW(library.c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SessionLibrary, testing::ValuesIn(kLibraries),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

TEST(FastUserSwitchNotify, AnswersWithoutTheFunctions) {
    FastUserSwitchNotify none(besideTheProgram(L"WtsNone.dll").c_str());
    EXPECT_FALSE(none.CanRegister());
    EXPECT_FALSE(none.CanUnRegister());
    // Without the function Register answers 1 and UnRegister 0, so Register's result does not tell
    // whether anything was registered; CanRegister does.
    EXPECT_EQ(1, none.Register(nullptr));
    EXPECT_EQ(0, none.UnRegister(nullptr));
    FastUserSwitchNotify system;
    EXPECT_TRUE(system.CanRegister());
    EXPECT_TRUE(system.CanUnRegister());
}

}  // namespace
