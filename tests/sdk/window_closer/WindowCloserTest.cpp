// The window closer against the pop-up helper's windows, and the
// unsafe-removal title read from stand-ins of the system's hot-plug library.

#include "TestSupport.h"
#include "WindowCloser.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qh::test::monotonicMs;

// These must match the helper's window titles. kUnsafe is also the title expected from the closer
// when no hot-plug library supplies one.
const wchar_t kSettings[] = L"System Settings Change";
const wchar_t kUnsafe[] = L"Unsafe Removal of Device";
const wchar_t kHardware[] = L"Found New Hardware Wizard";
const wchar_t kGermanUnsafe[] = L"Unsicheres Entfernen des Ger\u00e4ts";
const DWORD kWaitMs = 30000;

// The process id keeps parallel test programs apart, and the counter keeps names apart within one
// program, so each Popups object has its own pair of events.
std::wstring uniqueName(const wchar_t* what) {
    static unsigned int counter = 0;
    return std::wstring(L"qh_popup_") + what + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
}

// Waits until a top-level window of that title exists (or no longer exists).
bool waitForWindow(const wchar_t* title, bool present) {
    const DWORD start = monotonicMs();
    // Comparing the found state with the wanted one lets a single loop wait for either appearance
    // or disappearance. It returns at once if the state already holds, and any top-level window
    // with the title counts, whoever owns it.
    while ((FindWindowW(nullptr, title) != nullptr) != present) {
        if (monotonicMs() - start > kWaitMs) return false;
        Sleep(10);
    }
    return true;
}

// One run of the pop-up helper with its windows up.
class Popups {
public:
    // Each pop-up is KIND:TITLE; "later" windows wait for show().
    explicit Popups(const std::vector<std::wstring>& popupArgs)
        : m_quitName(uniqueName(L"quit")), m_showName(uniqueName(L"show")) {
        // Both events are manual-reset and stay set, so a signal given before the helper begins to
        // wait is not lost. They must exist before the child starts, because the helper opens them
        // by name and exits if the quit event is missing.
        m_quit = CreateEventW(nullptr, TRUE, FALSE, m_quitName.c_str());
        m_show = CreateEventW(nullptr, TRUE, FALSE, m_showName.c_str());
        std::wstring command =
            qh::test::quote(qh::test::besideProgram(L"PopupHelper.exe")) + L" " + m_quitName + L" " + m_showName;
        for (const std::wstring& popup : popupArgs) {
            command += L" " + qh::test::quote(popup);
            const size_t colon = popup.find(L':');
            // "later" titles are left out of m_shown, since up() would otherwise wait for windows
            // that only show() brings into being.
            if (popup.compare(0, colon, L"later") != 0) m_shown.push_back(popup.substr(colon + 1));
        }
        m_child.reset(new qh::test::ChildProcess(command));
    }
    ~Popups() {
        // Setting quit first lets a helper that still has windows leave its loop before the child
        // object and the event handles go.
        SetEvent(m_quit);
        m_child.reset();
        CloseHandle(m_quit);
        CloseHandle(m_show);
    }

    // True once every window that is not a "later" one is there.
    bool up() {
        // A helper that failed to start is reported immediately instead of after the full window
        // wait.
        if (!m_child->started()) return false;
        for (const std::wstring& title : m_shown)
            if (!waitForWindow(title.c_str(), true)) return false;
        return true;
    }
    void show() { SetEvent(m_show); }
    // Waits for the helper's end (asking it to end when `quit`): windows
    // still there << 16 | close requests seen, ~0 when it did not end.
    DWORD finish(bool quit) {
        // Without quit, the helper must end by itself because its windows are gone. Its own limit
        // of 60 s is longer than the 30 s waited here, so a window that stays open shows up as a
        // timeout.
        if (quit) SetEvent(m_quit);
        return m_child->wait(kWaitMs);
    }

private:
    std::wstring m_quitName;
    std::wstring m_showName;
    HANDLE m_quit = nullptr;
    HANDLE m_show = nullptr;
    std::vector<std::wstring> m_shown;
    std::unique_ptr<qh::test::ChildProcess> m_child;
};

// The helper's setup failures come out as huge counts, for example 0xFFFB0000 as 65531, so the
// comparisons with 0 or 1 fail for them too.
DWORD windowsLeft(DWORD exitCode) {
    return exitCode >> 16;
}
DWORD closeRequests(DWORD exitCode) {
    return exitCode & 0xFFFF;
}

// The closer whose second look for the unsafe-removal box lets the helper
// show it first: the box then appears between the two looks.
class SecondLookCloser : public vorn::CWindowCloser {
public:
    SecondLookCloser(Popups& popups, const wchar_t* title) : m_popups(popups), m_title(title) {}
    int secondLooks = 0;
    bool appeared = false;

protected:
    // The pause of exactly 1000 ms marks the second look, so this value must agree with the one
    // the closer passes. Other pauses run as usual.
    void pause(DWORD milliseconds) override {
        if (milliseconds == 1000) {
            ++secondLooks;
            m_popups.show();
            // show() only sets an event and the helper creates the window in its own time, so
            // returning without this wait could let the closer look too early.
            appeared = waitForWindow(m_title, true);
            return;
        }
        vorn::CWindowCloser::pause(milliseconds);
    }

private:
    // Held by reference, so the Popups object must be declared before the closer and outlive it.
    Popups& m_popups;
    const wchar_t* m_title;
};

// A stand-in hot-plug library in the prefix's system directory while the
// object lives.
class InstalledHotPlug {
public:
    // An existing hotplug.dll is overwritten. The path is widened byte by byte, which keeps it
    // intact for plain ASCII, and then converted for the Windows file call.
    explicit InstalledHotPlug(const char* source) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        m_path = std::wstring(system) + L"\\hotplug.dll";
        const std::string from(source);
        m_installed =
            CopyFileW(qh::test::unixToDos(std::wstring(from.begin(), from.end())).c_str(), m_path.c_str(), FALSE) != 0;
    }
    ~InstalledHotPlug() {
        // A failed copy leaves nothing of this object's to remove, so the file is then left alone.
        if (m_installed) DeleteFileW(m_path.c_str());
    }
    bool installed() const { return m_installed; }

private:
    std::wstring m_path;
    bool m_installed = false;
};

TEST(WindowCloser, WithoutPopUpsGivesFalseAfterTheSecondLook) {
    vorn::CWindowCloser closer;
    const DWORD start = monotonicMs();
    EXPECT_FALSE(closer.closeWindows());
    // The bound sits 50 ms under the 1000 ms pause, leaving room for timer granularity while still
    // proving that the closer waited for its second look.
    EXPECT_GE(monotonicMs() - start, 950u);
    EXPECT_TRUE(closer.isTitleLoaded());
    EXPECT_EQ(closer.title(), kUnsafe);  // the prefix has no hot-plug library
}

// popup is the complete helper argument, and title repeats the part after the colon for the window
// search.
struct PopupCase {
    const wchar_t* popup;
    const wchar_t* title;
};

class ClosesPopup : public ::testing::TestWithParam<PopupCase> {};

TEST_P(ClosesPopup, UntilItIsGone) {
    const PopupCase& c = GetParam();
    Popups popups({c.popup});
    ASSERT_TRUE(popups.up());
    vorn::CWindowCloser closer;
    // True reports that a pop-up was found, not that it is gone; the next checks establish that.
    EXPECT_TRUE(closer.closeWindows());
    EXPECT_TRUE(waitForWindow(c.title, false));
    // The helper is not asked to quit, so its ending in time already shows that no window kept it
    // running.
    const DWORD code = popups.finish(false);
    ASSERT_NE(code, ~0u);
    EXPECT_EQ(windowsLeft(code), 0u);
    // A "&No" window ignores SC_CLOSE and WM_CLOSE: only its button ends it.
    EXPECT_GE(closeRequests(code), 1u);
}

INSTANTIATE_TEST_SUITE_P(Titles, ClosesPopup,
                         ::testing::Values(PopupCase{L"closes:System Settings Change", kSettings},
                                           PopupCase{L"no:System Settings Change", kSettings},
                                           PopupCase{L"closes:Unsafe Removal of Device", kUnsafe},
                                           PopupCase{L"closes:Found New Hardware Wizard", kHardware}));

// The helper ends by itself only when all three windows are gone, so a closer that stopped after
// its first find would time out here.
TEST(WindowCloser, ClosesAllThreeKindsInOneCall) {
    Popups popups(
        {L"no:System Settings Change", L"closes:Unsafe Removal of Device", L"closes:Found New Hardware Wizard"});
    ASSERT_TRUE(popups.up());
    vorn::CWindowCloser closer;
    EXPECT_TRUE(closer.closeWindows());
    const DWORD code = popups.finish(false);
    ASSERT_NE(code, ~0u);
    EXPECT_EQ(windowsLeft(code), 0u);
}

TEST(WindowCloser, UnsafeRemovalBoxAppearingBeforeTheSecondLookIsClosed) {
    Popups popups({L"later:Unsafe Removal of Device"});
    // No title is waited for here, so this only confirms that the process started. The helper
    // stays alive without a window because a later title is pending.
    ASSERT_TRUE(popups.up());
    SecondLookCloser closer(popups, kUnsafe);
    EXPECT_TRUE(closer.closeWindows());
    // Finding the box must not lead to a further 1000 ms pause.
    EXPECT_EQ(closer.secondLooks, 1);
    EXPECT_TRUE(closer.appeared);
    const DWORD code = popups.finish(false);
    ASSERT_NE(code, ~0u);
    EXPECT_EQ(windowsLeft(code), 0u);
}

class GivesUpOn : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(GivesUpOn, AStubbornWindowAfterItsRounds) {
    const wchar_t* title = GetParam();
    Popups popups({std::wstring(L"stubborn:") + title});
    ASSERT_TRUE(popups.up());
    vorn::CWindowCloser closer;
    // The result is true although the window survives, because a pop-up was found.
    EXPECT_TRUE(closer.closeWindows());
    EXPECT_NE(FindWindowW(nullptr, title), nullptr);
    // A stubborn window never closes, so the helper has to be told to quit.
    const DWORD code = popups.finish(true);
    ASSERT_NE(code, ~0u);
    EXPECT_EQ(windowsLeft(code), 1u);
    // The closer sends one SC_CLOSE per round and then stops. The helper empties its message queue
    // before it reports, so requests posted just before the quit are included.
    EXPECT_EQ(closeRequests(code), static_cast<DWORD>(vorn::CWindowCloser::MAX_ROUNDS));
}

INSTANTIATE_TEST_SUITE_P(Titles, GivesUpOn, ::testing::Values(kSettings, kUnsafe, kHardware));

struct LibraryCase {
    const char* library;
    const wchar_t* title;
};

class TitleFrom : public ::testing::TestWithParam<LibraryCase> {};

// The library is installed before the closer loads its title, and being declared first it is
// removed only after the closer is destroyed.
TEST_P(TitleFrom, TheHotPlugLibrary) {
    const LibraryCase& c = GetParam();
    InstalledHotPlug library(c.library);
    ASSERT_TRUE(library.installed());
    vorn::CWindowCloser closer;
    closer.loadTitle();
    EXPECT_TRUE(closer.isTitleLoaded());
    EXPECT_EQ(closer.title(), c.title);
    // The hidden dialog that gave the caption is gone again.
    EXPECT_EQ(FindWindowW(nullptr, c.title), nullptr);
}

// The third library must give the same English title as having no library at all.
INSTANTIATE_TEST_SUITE_P(Libraries, TitleFrom,
                         ::testing::Values(LibraryCase{QH_HOTPLUG_GERMAN, kGermanUnsafe},
                                           LibraryCase{QH_HOTPLUG_ENGLISH, kUnsafe},
                                           LibraryCase{QH_HOTPLUG_WITHOUT_330, kUnsafe}));

TEST(WindowCloser, ClosesTheBoxUnderTheGermanTitle) {
    InstalledHotPlug library(QH_HOTPLUG_GERMAN);
    ASSERT_TRUE(library.installed());
    Popups popups({std::wstring(L"closes:") + kGermanUnsafe});
    ASSERT_TRUE(popups.up());
    vorn::CWindowCloser closer;
    // No loadTitle() call comes first: closeWindows() has to fetch the German title itself, or the
    // search would miss this window.
    EXPECT_TRUE(closer.closeWindows());
    EXPECT_EQ(closer.title(), kGermanUnsafe);
    const DWORD code = popups.finish(false);
    ASSERT_NE(code, ~0u);
    EXPECT_EQ(windowsLeft(code), 0u);
}

// The title is loaded while no library is installed, so a second load after the German one arrives
// would change it and fail the last check.
TEST(WindowCloser, LoadsTheTitleOnlyOnce) {
    vorn::CWindowCloser closer;
    closer.loadTitle();
    EXPECT_EQ(closer.title(), kUnsafe);
    InstalledHotPlug library(QH_HOTPLUG_GERMAN);
    ASSERT_TRUE(library.installed());
    // Already loaded: the call looks for the title it has.
    EXPECT_FALSE(closer.closeWindows());
    EXPECT_EQ(closer.title(), kUnsafe);
}

// Carries the bool result out as the thread's exit code, 1 for a pop-up found and 0 for none.
DWORD WINAPI closeOnce(LPVOID parameter) {
    return static_cast<vorn::CWindowCloser*>(parameter)->closeWindows() ? 1 : 0;
}

// Both threads share one closer whose title is not loaded yet, so their first calls may reach the
// loading together. Each must still return normally, and the German title must come out whole.
TEST(WindowCloser, FirstCallsOnTwoThreadsAtOnce) {
    InstalledHotPlug library(QH_HOTPLUG_GERMAN);
    ASSERT_TRUE(library.installed());
    vorn::CWindowCloser closer;
    HANDLE threads[2];
    for (HANDLE& thread : threads) {
        thread = CreateThread(nullptr, 0, closeOnce, &closer, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, threads, TRUE, kWaitMs));
    for (HANDLE thread : threads) {
        // The starting value 2 is no result of closeOnce, so a failed GetExitCodeThread call does
        // not pass for "no pop-up".
        DWORD found = 2;
        GetExitCodeThread(thread, &found);
        EXPECT_EQ(0u, found);  // no pop-up
        CloseHandle(thread);
    }
    EXPECT_EQ(closer.title(), kGermanUnsafe);
}

}  // namespace
