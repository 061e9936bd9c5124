// The Explorer windows of a drive. Wine's shell-windows collection is
// creatable but always empty (also while an Explorer window shows the drive),
// so the cases with windows run on a stand-in collection of browser objects
// whose window handles are real windows of this thread: the posted messages
// are read back from the queue.
#include <gtest/gtest.h>

#include <windows.h>
// (after windows.h)
#include <exdisp.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeShellWindows.h"
#include "SHWinExplorer.h"
#include "TestSupport.h"
#include "UTLog.h"
#include "sim/Control.h"

namespace {

using namespace shelltest;

// Collects every line handed to the log sink while it lives. The sink is a static setting of
// CUTLog, and the destructor clears it rather than putting back an earlier one, so captures must
// not be nested. The tests open one in its own scope around just the calls whose output they
// check.
class LogCapture {
public:
    LogCapture() {
        // The sink holds this object's address, so the capture must stay where it was built until
        // its destructor has cleared the sink.
        CUTLog::SetSink([this](const std::wstring& line) { lines.push_back(line); });
    }
    ~LogCapture() { CUTLog::SetSink(nullptr); }
    std::vector<std::wstring> lines;
};

// What the tests compare of a queued message; lParam is dropped.
struct Posted {
    UINT message;
    WPARAM wParam;
};

// The messages posted to the window, taken from the queue in order.
std::vector<Posted> TakePosted(HWND window) {
    std::vector<Posted> posted;
    // Messages are removed but not dispatched, so a posted WM_CLOSE does not destroy the window
    // and its handle stays good for later checks. Taking them also empties the queue: a second
    // call returns only what was posted since. The calling thread must own the window, as
    // PeekMessageW sees no other thread's messages.
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE | PM_NOYIELD)) posted.push_back({msg.message, msg.wParam});
    return posted;
}

// True only for exactly these three messages in this order. A window closed twice would hold six
// and fail, as would one that got only WM_CLOSE.
bool IsClosedThreeWays(const std::vector<Posted>& posted) {
    return posted.size() == 3 && posted[0].message == WM_CLOSE && posted[1].message == WM_QUIT &&
           posted[2].message == WM_SYSCOMMAND && posted[2].wParam == SC_CLOSE;
}

std::vector<BYTE> MyComputerBytes() {
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl)) || pidl == nullptr) return {};
    // Copies the whole item list, including the terminator that ILGetSize counts, before the
    // shell's memory is given back. On failure the function returns an empty vector, which cannot
    // equal a real item list.
    std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(pidl), reinterpret_cast<BYTE*>(pidl) + ILGetSize(pidl));
    CoTaskMemFree(pidl);
    return bytes;
}

// Puts a fake collection and a recording wait behind CSHWinExplorer through its two static hooks.
// A test first adds browsers and plain items in the order they shall be enumerated, then calls the
// operation, then reads the recorded navigations, the waits and each window's queue.
class ExplorerWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // The lambda reads m_factoryResult and m_collection at each call, so a test can change
        // them after SetUp. The AddRef gives the caller a reference of its own to release; the
        // count is back at 1 when it has done so.
        CSHWinExplorer::SetShellWindowsFactory([this](IUnknown** out) -> HRESULT {
            if (FAILED(m_factoryResult)) return m_factoryResult;
            *out = m_collection;
            (*out)->AddRef();
            return S_OK;
        });
        // The waits are recorded, and still taken.
        CSHWinExplorer::SetReleaseWait([this](DWORD ms) {
            m_waits.push_back(ms);
            Sleep(ms);
        });
    }
    void TearDown() override {
        // Both hooks hold the fixture's address and would outlive it, so they are cleared before
        // the next test builds a new fixture.
        CSHWinExplorer::SetShellWindowsFactory(nullptr);
        CSHWinExplorer::SetReleaseWait(nullptr);
        for (HWND w : m_windows) DestroyWindow(w);
        CoUninitialize();
    }
    // A browser on the location whose window handle is a fresh window (or 0).
    FakeBrowser& AddBrowser(const wchar_t* location, bool withWindow = true) {
        // m_windowOf gets an entry for each browser, null included, so that its index matches
        // m_browsers; m_windows gets only real handles, for TearDown to destroy. The returned
        // reference stays valid while more browsers are added, because the vector moves the
        // pointers and not the objects.
        HWND window = nullptr;
        if (withWindow) {
            window =
                CreateWindowExW(0, L"STATIC", location, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            m_windows.push_back(window);
        }
        m_browsers.emplace_back(new FakeBrowser(location, window));
        m_windowOf.push_back(window);
        m_shell.m_items.push_back(m_browsers.back().get());
        return *m_browsers.back();
    }
    // One shared object stands for every plain item. It adds nothing to m_windowOf, so it takes an
    // index in the collection but none in WindowOf.
    void AddPlainItem() { m_shell.m_items.push_back(&m_plain); }
    HWND WindowOf(size_t browser) const { return m_windowOf[browser]; }

    FakeShellWindows m_shell;
    IUnknown* m_collection = &m_shell;
    HRESULT m_factoryResult = S_OK;
    PlainItem m_plain;
    std::vector<std::unique_ptr<FakeBrowser>> m_browsers;
    std::vector<HWND> m_windowOf;
    std::vector<HWND> m_windows;
    std::vector<DWORD> m_waits;
};

// One wait in total, however many windows matched.
const std::vector<DWORD> kOneSecondWait = {1000};

TEST_F(ExplorerWindows, ReleaseMovesTheFirstWindowToMyComputerAndClosesTheOthers) {
    FakeBrowser& other = AddBrowser(L"file:///F:/Documents");
    AddPlainItem();
    FakeBrowser& first = AddBrowser(L"file:///E:/");
    FakeBrowser& second = AddBrowser(L"file:///E:/Private%20Files");
    // A plain substring test: the drive's text after another drive's.
    FakeBrowser& third = AddBrowser(L"file:///C:/Backup/E:/copy");
    // Matches the drive but has a null window handle, so it can be neither moved nor closed. It
    // must not disturb the handling of the others.
    FakeBrowser& noWindow = AddBrowser(L"file:///E:/Music", false);

    CSHWinExplorer explorer(L'E');
    DWORD start = qh::test::monotonicMs();
    EXPECT_EQ(1, explorer.ReleaseDriveWindows());
    DWORD elapsed = qh::test::monotonicMs() - start;
    // The 50 ms below the full second allow for coarse timer ticks.
    EXPECT_GE(elapsed, 950u);  // the windows get a second to let go of the drive
    EXPECT_EQ(kOneSecondWait, m_waits);

    // Every item was asked for by its index as a VT_I4 variant, in order.
    ASSERT_EQ(6u, m_shell.m_asked.size());
    for (size_t i = 0; i < m_shell.m_asked.size(); ++i) {
        EXPECT_EQ(VT_I4, m_shell.m_asked[i].vt);
        EXPECT_EQ(static_cast<LONG>(i), m_shell.m_asked[i].lVal);
    }

    // An ASSERT, since the next line takes element 0.
    ASSERT_EQ(1u, first.m_navigations.size());
    const Navigation& n = first.m_navigations[0];
    EXPECT_EQ(VT_ARRAY | VT_UI1, n.urlType);
    // The target is passed as the raw bytes of an item list, not as a path or URL text.
    EXPECT_EQ(MyComputerBytes(), n.urlBytes);
    EXPECT_EQ(VT_I4, n.flagsType);
    EXPECT_EQ(0x2E, n.flags);
    EXPECT_EQ(VT_BSTR, n.frameType);
    EXPECT_EQ(L"_TOP", n.frame);
    EXPECT_EQ(VT_BSTR, n.postDataType);
    EXPECT_EQ(L"", n.postData);
    EXPECT_EQ(VT_BSTR, n.headersType);
    EXPECT_EQ(L"", n.headers);
    // WindowOf counts browsers only: the plain item sits at index 1 of the collection, yet browser
    // 1 is the first match at index 2. It was navigated, so nothing may be posted to it.
    EXPECT_TRUE(TakePosted(WindowOf(1)).empty());

    EXPECT_TRUE(second.m_navigations.empty());
    EXPECT_TRUE(third.m_navigations.empty());
    EXPECT_TRUE(noWindow.m_navigations.empty());  // and nothing to post to
    EXPECT_TRUE(IsClosedThreeWays(TakePosted(WindowOf(2))));
    EXPECT_TRUE(IsClosedThreeWays(TakePosted(WindowOf(3))));
    EXPECT_TRUE(other.m_navigations.empty());
    EXPECT_TRUE(TakePosted(WindowOf(0)).empty());
    // The one left is the fixture's own; a higher count would mean a reference from the factory
    // was kept.
    EXPECT_EQ(1u, m_shell.refs());  // every reference given back
}

// Unlike the release, closing spares no first window: both matches get the three messages and
// nothing is navigated.
TEST_F(ExplorerWindows, CloseClosesEveryWindowOfTheDrive) {
    FakeBrowser& first = AddBrowser(L"file:///E:/");
    FakeBrowser& other = AddBrowser(L"file:///G:/");
    FakeBrowser& second = AddBrowser(L"file:///E:/Folder");
    CSHWinExplorer explorer(L'E');
    DWORD start = qh::test::monotonicMs();
    EXPECT_EQ(1, explorer.CloseDriveWindows());
    EXPECT_GE(qh::test::monotonicMs() - start, 950u);
    EXPECT_EQ(kOneSecondWait, m_waits);
    EXPECT_TRUE(first.m_navigations.empty());
    EXPECT_TRUE(second.m_navigations.empty());
    EXPECT_TRUE(other.m_navigations.empty());
    EXPECT_TRUE(IsClosedThreeWays(TakePosted(WindowOf(0))));
    EXPECT_TRUE(TakePosted(WindowOf(1)).empty());
    EXPECT_TRUE(IsClosedThreeWays(TakePosted(WindowOf(2))));
}

TEST_F(ExplorerWindows, WindowThatCannotBeMovedAwayIsClosed) {
    FakeBrowser& first = AddBrowser(L"file:///E:/");
    // The fake still records the attempt, so the test sees one navigation and then the close
    // messages as the fallback.
    first.m_navigateResult = E_FAIL;
    EXPECT_EQ(1, CSHWinExplorer(L'E').ReleaseDriveWindows());
    EXPECT_EQ(1u, first.m_navigations.size());
    EXPECT_TRUE(IsClosedThreeWays(TakePosted(WindowOf(0))));
}

// Three browsers that must not count as matches: another drive, the right letter in lower case,
// and a location that cannot be read. The loop runs the release first and the close second on the
// same collection.
TEST_F(ExplorerWindows, NoWindowOfTheDriveReturnsAtOnce) {
    AddBrowser(L"file:///F:/");
    AddBrowser(L"file:///e:/");  // the letter as the caller gives it
    FakeBrowser& unreadable = AddBrowser(L"file:///E:/");
    unreadable.m_read = LocationRead::Fail;
    AddPlainItem();
    for (int close = 0; close < 2; ++close) {
        CSHWinExplorer explorer(L'E');
        EXPECT_EQ(1, close ? explorer.CloseDriveWindows() : explorer.ReleaseDriveWindows());
    }
    EXPECT_TRUE(m_waits.empty()) << "no one-second wait";
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(TakePosted(WindowOf(i)).empty()) << i;
    for (auto& b : m_browsers) EXPECT_TRUE(b->m_navigations.empty());
}

TEST_F(ExplorerWindows, CollectionThatCannotBeHadEndsQuietly) {
    LogCapture log;
    m_factoryResult = E_FAIL;
    EXPECT_EQ(1, CSHWinExplorer(L'E').ReleaseDriveWindows());
    EXPECT_EQ(1, CSHWinExplorer(L'E').CloseDriveWindows());
    // An object that is no shell-windows collection.
    m_factoryResult = S_OK;
    // Now the factory succeeds, but the object it hands out is not a shell-windows collection, so
    // the operations fail one step later than before. Both still return 1 and log nothing.
    m_collection = &m_plain;
    EXPECT_EQ(1, CSHWinExplorer(L'E').ReleaseDriveWindows());
    EXPECT_EQ(1, CSHWinExplorer(L'E').CloseDriveWindows());
    EXPECT_TRUE(log.lines.empty());
}

// The throwing browser stands between two good ones. In the release the first is already navigated
// when the exception comes, the one after it is never reached, and the wait still follows.
TEST_F(ExplorerWindows, ExceptionsWhileEnumeratingAreCaught) {
    struct Case {
        LocationRead read;
        const wchar_t* line;
    } cases[] = {{LocationRead::ThrowFrameworkException, L") : CException \n"},
                 {LocationRead::ThrowOther, L") : Exception ... \n"}};
    for (const Case& c : cases) {
        // Only the collection and the waits start afresh; browsers and windows of the earlier
        // round stay until the fixture ends. Without clearing the waits, the second round would
        // find those of the first.
        m_shell.m_items.clear();
        m_waits.clear();
        FakeBrowser& first = AddBrowser(L"file:///E:/");
        FakeBrowser& throwing = AddBrowser(L"file:///E:/x");
        throwing.m_read = c.read;
        FakeBrowser& after = AddBrowser(L"file:///E:/y");
        {
            LogCapture log;
            DWORD start = qh::test::monotonicMs();
            EXPECT_EQ(1, CSHWinExplorer(L'E').ReleaseDriveWindows());
            EXPECT_GE(qh::test::monotonicMs() - start, 950u);  // one window had matched
            EXPECT_EQ(kOneSecondWait, m_waits);
            ASSERT_EQ(1u, log.lines.size());
            const std::wstring& line = log.lines[0];
            EXPECT_NE(std::wstring::npos, line.find(L"SHWinExplorer.cpp(")) << line;
            // Checks that the line ends with the expected text: the CException tail is 16
            // characters, so in a line of 80 its last occurrence must start at 64. The digits
            // between the file name's bracket and this tail are left open.
            EXPECT_EQ(line.size() - wcslen(c.line), line.rfind(c.line)) << line;
            EXPECT_EQ(std::wstring::npos, line.find(L"ERROR")) << line;
        }
        EXPECT_EQ(1u, first.m_navigations.size());
        EXPECT_TRUE(after.m_navigations.empty());
        {
            LogCapture log;
            EXPECT_EQ(1, CSHWinExplorer(L'E').CloseDriveWindows());
            EXPECT_TRUE(log.lines.empty());
        }
        // Each round adds three windows, so the third from the end is this round's first: index 0
        // of 3, then index 3 of 6. Exactly three messages also shows that the release posted none
        // to it.
        EXPECT_TRUE(IsClosedThreeWays(TakePosted(m_windows[m_windows.size() - 3])));
    }
}

// Child processes of this process by image name.
std::vector<DWORD> ChildProcesses(const wchar_t* image) {
    std::vector<DWORD> pids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, image) == 0)
            pids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return pids;
}

// The caller fills in pid and title as the search terms; window is the result and stays null until
// a match.
struct FoundWindow {
    DWORD pid;
    std::wstring title;
    HWND window;
};

BOOL CALLBACK FindExplorerWindow(HWND window, LPARAM param) {
    FoundWindow* found = reinterpret_cast<FoundWindow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t className[64] = {}, title[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 256);
    if (pid == found->pid && wcscmp(className, L"ExplorerWClass") == 0 &&
        std::wstring(title).find(found->title) != std::wstring::npos) {
        found->window = window;
        // Ends the enumeration at the first match. EnumWindows then returns FALSE as well, so the
        // caller looks at found.window instead of its result.
        return FALSE;
    }
    return TRUE;
}

// The Explorer processes this test started; ended by their ids.
class StartedExplorers {
public:
    ~StartedExplorers() {
        for (DWORD pid : ChildProcesses(L"explorer.exe")) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
            if (process == nullptr) continue;
            // A wait of 0 ms only asks whether the process still runs; one that has already ended
            // is left alone. TerminateProcess returns before the process is gone, hence the second
            // wait of at most 5 s.
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
};

TEST(ExplorerOnWine, ExploreDriveOpensAnExplorerWindowThatWinesCollectionDoesNotList) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Process id and tick count keep the folder apart from those of other runs, as
    // CreateDirectoryW fails on an existing one.
    std::wstring root = std::wstring(temp) + L"qhui-explorer-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount());
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    {
        sim::Simulator simulator(root);
        ASSERT_TRUE(simulator.create(sim::defaultDrive(sim::Model::Disk, L"explore")));
        ASSERT_TRUE(simulator.plug(L"explore"));
        wchar_t letter = simulator.letter(L"explore", 0);
        ASSERT_NE(0, letter);
        // Declared after the simulator, so it is destroyed first, also when an ASSERT leaves the
        // test early: the Explorers end before the simulator goes.
        StartedExplorers cleanup;

        CSHWinExplorer explorer(letter);
        EXPECT_EQ(1, explorer.ExploreDrive());
        // Searches for the drive as it stands in the window title, for example "(F:)" for letter
        // F.
        FoundWindow found = {0, std::wstring(L"(") + letter + L":)", nullptr};
        // Polls for up to 10 s (200 times 50 ms), listing the child processes anew each time
        // because Explorer may start late.
        for (int i = 0; i < 200 && found.window == nullptr; ++i) {
            Sleep(50);
            for (DWORD pid : ChildProcesses(L"explorer.exe")) {
                found.pid = pid;
                EnumWindows(&FindExplorerWindow, reinterpret_cast<LPARAM>(&found));
                if (found.window != nullptr) break;
            }
        }
        ASSERT_NE(nullptr, found.window) << "no Explorer window on the drive";

        // Wine's collection is creatable and empty: the window is not found,
        // and both operations return at once.
        IShellWindows* windows = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                               reinterpret_cast<void**>(&windows))));
        // Starts at -1 so that a failed call leaving it untouched is not taken for an empty
        // collection.
        LONG count = -1;
        HRESULT counted = windows->get_Count(&count);
        EXPECT_EQ(0, count) << std::hex << counted;
        windows->Release();
        // Without a match there is no one-second wait.
        std::vector<DWORD> waits;
        // This hook only records and does not sleep. It refers to a local vector, so it must be
        // cleared before the block ends.
        CSHWinExplorer::SetReleaseWait([&waits](DWORD ms) { waits.push_back(ms); });
        EXPECT_EQ(1, explorer.ReleaseDriveWindows());
        EXPECT_EQ(1, explorer.CloseDriveWindows());
        CSHWinExplorer::SetReleaseWait(nullptr);
        EXPECT_TRUE(waits.empty());
        // Neither operation touched the real window; the test closes it itself.
        EXPECT_TRUE(IsWindow(found.window));
        PostMessageW(found.window, WM_CLOSE, 0, 0);
        simulator.unplugAll();
    }
    CoUninitialize();
}

TEST(ExplorerOnWine, ExploreDriveRefusesWhatIsNoDriveLetter) {
    sim::ReservedLetter reserved;  // names no drive while the test runs
    const wchar_t missing = reserved.letter();
    ASSERT_NE(0, missing);
    StartedExplorers cleanup;
    // A letter without a drive, then characters that are no letters, down to the null character;
    // each must give 0.
    for (wchar_t letter : {missing, L'1', L'\\', L':', L'.', L'\0'}) {
        EXPECT_EQ(0, CSHWinExplorer(letter).ExploreDrive()) << static_cast<int>(letter);
    }
    // The return value alone would not show an Explorer started in spite of the refusal.
    EXPECT_TRUE(ChildProcesses(L"explorer.exe").empty());
}

}  // namespace
