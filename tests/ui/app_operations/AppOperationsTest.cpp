// Application operations across processes: the helper program is the other
// instance, the copied program and the program whose module path is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "UTAppOperations.h"
#include "UTLog.h"
#include "sim/Control.h"

namespace {

// WM_USER is 1024, so this is 3052. The helper gets it as decimal text on its command line, and
// both processes thus use the same message number.
const UINT kNewInstance = WM_USER + 2028;

std::wstring Helper() {
    return qh::test::besideProgram(L"AppOpsHelper.exe");
}

// A name no other test uses.
std::wstring UniqueName(const wchar_t* what) {
    // The process id separates test programs running at once, and the counter separates calls
    // within one tick. The prefix and the parts added here hold no blanks, which lets
    // OtherInstance pass such names unquoted.
    static unsigned counter = 0;
    return std::wstring(L"qhuitest") + what + std::to_wstring(GetCurrentProcessId()) + L"x" +
           std::to_wstring(GetTickCount()) + L"x" + std::to_wstring(++counter);
}

// The lines of a UTF-16 file written by the helper.
std::vector<std::wstring> ReadLines(const std::wstring& path) {
    std::vector<std::wstring> lines;
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lines;
    std::wstring text(GetFileSize(h, nullptr) / sizeof(wchar_t), L'\0');
    DWORD got = 0;
    ReadFile(h, &text[0], static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got, nullptr);
    CloseHandle(h);
    text.resize(got / sizeof(wchar_t));
    size_t start = 0;
    // A line counts only once its newline is there: "a\nb" yields just "a", so a half-written last
    // line is dropped. A file that is missing yields no lines at all.
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool WriteBytes(const std::wstring& path, const std::string& data, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    // CREATE_ALWAYS applies the attributes to the new file. Read-only limits later opens, not this
    // handle, so the write below still works.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == data.size();
}

// Waits for a thread message of this thread, handling window messages meanwhile.
bool WaitForThreadMessage(UINT message, MSG& got, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == message) {
                got = msg;
                return true;
            }
            DispatchMessageW(&msg);
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        // With no handles to wait for, this sleeps until input arrives or the remaining time is
        // over: after 150 of 200 ms, 50 are left. The check above keeps the subtraction from
        // wrapping below zero.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    }
}

// Collects log lines for as long as it lives. The sink holds this object's address, so the object
// must stay where it was built. Captures must not overlap, because the destructor removes whatever
// sink is set at that time.
class LogCapture {
public:
    LogCapture() {
        CUTLog::SetSink([this](const std::wstring& line) { lines.push_back(line); });
    }
    ~LogCapture() { CUTLog::SetSink(nullptr); }
    std::vector<std::wstring> lines;
};

// Compares the end of the line exactly, down to the blank and newline after the message, and asks
// for the source file's name somewhere in it. The source line number between the two is left open,
// so code in that file can move without breaking the tests. The line must be longer than the tail,
// which also keeps the subtraction from wrapping.
bool IsErrorLine(const std::wstring& line, const std::wstring& message) {
    std::wstring tail = L") : ERROR " + message + L" \n";
    return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
           line.find(L"UTAppOperations.cpp(") != std::wstring::npos;
}

// The helper as the other instance, with its ready and quit events.
class OtherInstance {
public:
    // Both events exist before the helper starts, so it can find them by name. They are
    // manual-reset: once set they stay set, and it does not matter whether the other side is
    // already waiting.
    OtherInstance(const std::wstring& mode, const std::wstring& name, const std::wstring& resultFile = L"") {
        std::wstring readyName = UniqueName(L"ready"), quitName = UniqueName(L"quit");
        m_ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        m_quit = CreateEventW(nullptr, TRUE, FALSE, quitName.c_str());
        std::wstring command = qh::test::quote(Helper()) + L" " + mode + L" " + name + L" ";
        // The "instance" mode takes two more arguments, the message number and the result file,
        // and they stand before the event names. The order is part of the helper's command line.
        if (mode == L"instance") command += std::to_wstring(kNewInstance) + L" " + qh::test::quote(resultFile) + L" ";
        command += readyName + L" " + quitName;
        m_child.reset(new qh::test::ChildProcess(command));
    }
    ~OtherInstance() {
        SetEvent(m_quit);
        // Deleting the child kills a helper that has not ended yet, with no grace period after
        // SetEvent. A test that needs the helper's own exit code or its complete output calls Quit
        // first.
        m_child.reset();
        CloseHandle(m_ready);
        CloseHandle(m_quit);
    }
    // The started() check comes first, so a helper that could not be started fails at once and not
    // after 20 seconds.
    bool WaitReady() { return m_child->started() && WaitForSingleObject(m_ready, 20000) == WAIT_OBJECT_0; }
    // Returns the helper's exit code, or ~0u when it does not end in time; comparing with 0
    // therefore covers both. The destructor may set the event again without harm.
    DWORD Quit() {
        SetEvent(m_quit);
        return m_child->wait(20000);
    }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_quit = nullptr;
    std::unique_ptr<qh::test::ChildProcess> m_child;
};

// Gives each test a folder of its own, deleted afterwards with whatever the test left in it,
// read-only copies included.
class AppOperations : public ::testing::Test {
protected:
    void SetUp() override { m_dir = qh::test::makeTempFolder(L"qhui-appops"); }
    void TearDown() override { qh::test::deleteTree(m_dir); }
    std::wstring m_dir;
};

TEST(FrameworkVersion, FixedTextInOneBuffer) {
    LPCWSTR first = CUTAppOperations::GetFrameworkVersion();
    EXPECT_STREQ(L"1.1.3.43", first);
    // Compares pointers, not text: the second call must hand out the same buffer.
    EXPECT_EQ(first, CUTAppOperations::GetFrameworkVersion());
}

TEST_F(AppOperations, ModulePathIsTheFirstArgumentAsStarted) {
    // A copy in a folder with blanks, started by a quoted path, and by a
    // path written relative to the working folder in another letter case.
    std::wstring folder = m_dir + L"\\with blanks";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring copy = folder + L"\\Helper Copy.exe";
    ASSERT_TRUE(CopyFileW(Helper().c_str(), copy.c_str(), FALSE));

    std::wstring out1 = m_dir + L"\\path1.txt";
    ASSERT_EQ(0u, qh::test::runProcess(qh::test::quote(copy) + L" module-path " + qh::test::quote(out1)));
    std::vector<std::wstring> lines = ReadLines(out1);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(copy, lines[0]);

    std::wstring out2 = m_dir + L"\\path2.txt";
    std::wstring relative = L"WITH BLANKS\\helper copy.exe";
    // The command line names the program by a relative path in another letter case, while
    // CreateProcessW below gets the real path separately. The helper must report the text it was
    // given, not the path of its file.
    std::wstring command = qh::test::quote(relative) + L" module-path " + qh::test::quote(out2);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // runProcess can set neither the working folder nor a separate program path, so the process is
    // created directly here.
    ASSERT_TRUE(
        CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, m_dir.c_str(), &si, &pi));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    lines = ReadLines(out2);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(relative, lines[0]);
}

TEST_F(AppOperations, SecondInstanceIsRefusedAndTheFirstGetsTheMessageOnItsThread) {
    std::wstring name = UniqueName(L"first");
    std::wstring results = m_dir + L"\\instance.txt";
    OtherInstance first(L"instance", name, results);
    ASSERT_TRUE(first.WaitReady());
    // Eight characters cover "result=1"; what follows on the line, such as the elapsed time,
    // varies.
    ASSERT_EQ(std::wstring(L"result=1"), ReadLines(results).at(0).substr(0, 8));

    // The first instance's hidden window: class "<name>WndClass", an empty
    // title, a popup that is never shown.
    HWND window = FindWindowW((name + L"WndClass").c_str(), nullptr);
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(0, GetWindowTextLengthW(window));
    EXPECT_EQ(static_cast<LONG>(WS_POPUP), GetWindowLongW(window, GWL_STYLE) & (WS_POPUP | WS_CHILD));

    // The mutex is held by the helper process. A second object in the process that owns it would
    // prove nothing, since a Windows mutex can be taken again by its owning thread.
    CUTAppOperations second;
    DWORD start = qh::test::monotonicMs();
    EXPECT_EQ(CUTAppOperations::APP_OP_OTHER_INSTANCE, second.CheckSingleInstance(name.c_str(), kNewInstance));
    DWORD elapsed = qh::test::monotonicMs() - start;
    EXPECT_GE(elapsed, 900u);  // it waited for the mutex

    // Only the stored message is forwarded, always with wParam 0 and lParam 0.
    PostMessageW(window, kNewInstance + 1, 7, 8);
    PostMessageW(window, kNewInstance, 5, 6);
    // The results are read after the helper has ended, so whatever it wrote is in the file.
    EXPECT_EQ(0u, first.Quit());
    std::vector<std::wstring> lines = ReadLines(results);
    std::wstring forwarded = L"thread " + std::to_wstring(kNewInstance) + L" 0 0";
    // One line is the helper's own result, one comes from the CheckSingleInstance call above and
    // one from the message posted by hand.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(forwarded, lines[1]);
    EXPECT_EQ(forwarded, lines[2]);
}

TEST_F(AppOperations, FirstInstanceHereReceivesTheSecondLaunchAsAThreadMessage) {
    std::wstring name = UniqueName(L"here");
    CUTAppOperations first;
    ASSERT_EQ(CUTAppOperations::APP_OP_FIRST_INSTANCE, first.CheckSingleInstance(name.c_str(), kNewInstance));
    HWND window = FindWindowW((name + L"WndClass").c_str(), nullptr);
    ASSERT_NE(nullptr, window);
    DWORD pid = 0;
    // The window belongs to this very thread, so its messages are handled only when this thread
    // dispatches them, as WaitForThreadMessage does.
    EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(window, &pid));

    std::wstring results = m_dir + L"\\second.txt";
    OtherInstance second(L"instance", name, results);
    // This wait handles no messages. The second instance must therefore get by without an answer
    // from this thread, and its notice stays queued until the loop below fetches it.
    ASSERT_TRUE(second.WaitReady());
    MSG msg = {};
    ASSERT_TRUE(WaitForThreadMessage(kNewInstance, msg, 10000));
    EXPECT_EQ(0u, msg.wParam);
    EXPECT_EQ(0, msg.lParam);
    EXPECT_EQ(0u, second.Quit());
    std::vector<std::wstring> lines = ReadLines(results);
    ASSERT_EQ(1u, lines.size());
    // find returning 0 means that the line begins with this text.
    EXPECT_EQ(0u, lines[0].find(L"result=2 elapsed="));
    // "result=2 elapsed=" is 17 characters long, so the number starts at index 17.
    DWORD waited = static_cast<DWORD>(_wtoi(lines[0].c_str() + 17));
    EXPECT_GE(waited, 900u);  // it waited for the mutex
}

TEST_F(AppOperations, SecondInstanceThatFindsNoWindowPostsNothing) {
    std::wstring name = UniqueName(L"nowindow");
    // This helper mode holds the name's mutex without making the window. CheckSingleInstance must
    // report the other instance from the mutex alone.
    OtherInstance holder(L"hold-mutex", name);
    ASSERT_TRUE(holder.WaitReady());
    CUTAppOperations second;
    EXPECT_EQ(CUTAppOperations::APP_OP_OTHER_INSTANCE, second.CheckSingleInstance(name.c_str(), kNewInstance));
    EXPECT_EQ(nullptr, FindWindowW((name + L"WndClass").c_str(), nullptr));
    MSG msg;
    // Proving that nothing arrives takes the full 200 ms.
    EXPECT_FALSE(WaitForThreadMessage(kNewInstance, msg, 200));
    EXPECT_EQ(0u, holder.Quit());
}

TEST_F(AppOperations, MutexAbandonedByAnEndedInstanceIsTakenOver) {
    std::wstring name = UniqueName(L"abandoned");
    // A handle of our own keeps the mutex alive after its owner has ended.
    HANDLE keep = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, keep);
    ASSERT_EQ(0u, qh::test::runProcess(qh::test::quote(Helper()) + L" abandon " + name));
    CUTAppOperations next;
    EXPECT_EQ(CUTAppOperations::APP_OP_FIRST_INSTANCE, next.CheckSingleInstance(name.c_str(), kNewInstance));
    EXPECT_NE(nullptr, FindWindowW((name + L"WndClass").c_str(), nullptr));
    // Now this process owns it: another process cannot take it.
    std::wstring results = m_dir + L"\\after-abandon.txt";
    OtherInstance other(L"instance", name, results);
    ASSERT_TRUE(other.WaitReady());
    // The blank after the digit belongs to the match, so a longer number beginning with 2 would
    // not pass.
    EXPECT_EQ(0u, ReadLines(results).at(0).find(L"result=2 "));
    CloseHandle(keep);
}

TEST_F(AppOperations, DestructionReleasesTheNameForTheNextInstance) {
    std::wstring name = UniqueName(L"release");
    std::wstring className = name + L"WndClass";
    {
        CUTAppOperations first;
        ASSERT_EQ(CUTAppOperations::APP_OP_FIRST_INSTANCE, first.CheckSingleInstance(name.c_str(), kNewInstance));
        WNDCLASSW wc;
        EXPECT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), className.c_str(), &wc));
        // Another name is independent.
        std::wstring results = m_dir + L"\\other-name.txt";
        OtherInstance other(L"instance", UniqueName(L"othername"), results);
        ASSERT_TRUE(other.WaitReady());
        EXPECT_EQ(0u, ReadLines(results).at(0).find(L"result=1 "));
    }
    // Mutex, window and window class each have to go. A class left registered would show here even
    // with the window already gone.
    EXPECT_EQ(nullptr, FindWindowW(className.c_str(), nullptr));
    WNDCLASSW wc;
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), className.c_str(), &wc));
    std::wstring results = m_dir + L"\\after.txt";
    OtherInstance next(L"instance", name, results);
    ASSERT_TRUE(next.WaitReady());
    EXPECT_EQ(0u, ReadLines(results).at(0).find(L"result=1 "));
}

TEST_F(AppOperations, ReleaseGivesTheNameUpWhileTheObjectLives) {
    std::wstring name = UniqueName(L"handover");
    std::wstring className = name + L"WndClass";
    CUTAppOperations first;
    ASSERT_EQ(CUTAppOperations::APP_OP_FIRST_INSTANCE, first.CheckSingleInstance(name.c_str(), kNewInstance));
    first.ReleaseSingleInstance();
    EXPECT_EQ(nullptr, FindWindowW(className.c_str(), nullptr));
    WNDCLASSW wc;
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), className.c_str(), &wc));
    // The next process is the first instance and keeps the name; a second
    // release and the destructor here leave it alone.
    std::wstring results = m_dir + L"\\handover.txt";
    // The new owner has to be another process: the mutex would let the thread that already owns it
    // in again, and a release that did nothing could go unnoticed.
    OtherInstance next(L"instance", name, results);
    ASSERT_TRUE(next.WaitReady());
    EXPECT_EQ(0u, ReadLines(results).at(0).find(L"result=1 "));
    // FindWindowW looks across processes, so the window found next is the helper's. The third
    // object then shows that the helper still holds the mutex as well.
    first.ReleaseSingleInstance();
    EXPECT_NE(nullptr, FindWindowW(className.c_str(), nullptr));
    CUTAppOperations third;
    EXPECT_EQ(CUTAppOperations::APP_OP_OTHER_INSTANCE, third.CheckSingleInstance(name.c_str(), kNewInstance));
}

TEST_F(AppOperations, CopyApplicationCreatesTheFolderAndReplacesAnyTarget) {
    std::wstring source = m_dir + L"\\Quillhaven.exe";
    ASSERT_TRUE(WriteBytes(source, "program v2"));
    CUTAppOperations operations;

    // Neither of the two last folders exists yet, so CopyApplication has to create more than one
    // level.
    std::wstring folder = m_dir + L"\\Application Data\\Quillhaven\\";
    EXPECT_TRUE(operations.CopyApplication(source.c_str(), folder.c_str()));
    // Without a target name the copy keeps the name of the source file.
    EXPECT_EQ("program v2", qh::test::readBytes(folder + L"Quillhaven.exe"));

    EXPECT_TRUE(operations.CopyApplication(source.c_str(), folder.c_str(), L"Renamed.exe"));
    EXPECT_EQ("program v2", qh::test::readBytes(folder + L"Renamed.exe"));

    // A read-only, hidden, system target is replaced.
    ASSERT_TRUE(WriteBytes(folder + L"Locked.exe", "program v1",
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_TRUE(operations.CopyApplication(source.c_str(), folder.c_str(), L"Locked.exe"));
    EXPECT_EQ("program v2", qh::test::readBytes(folder + L"Locked.exe"));
}

TEST_F(AppOperations, CopyApplicationFailures) {
    std::wstring source = m_dir + L"\\Quillhaven.exe";
    ASSERT_TRUE(WriteBytes(source, "program"));
    // A plain file stands where a folder is needed, so "afile\sub" cannot be created.
    ASSERT_TRUE(WriteBytes(m_dir + L"\\afile", "x"));
    CUTAppOperations operations;
    {
        LogCapture log;
        EXPECT_FALSE(operations.CopyApplication(source.c_str(), (m_dir + L"\\afile\\sub\\").c_str()));
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_TRUE(IsErrorLine(log.lines[0], L"CopyApplication - fail to create dir")) << log.lines[0];
    }
    {
        LogCapture log;
        EXPECT_FALSE(operations.CopyApplication((m_dir + L"\\missing.exe").c_str(), (m_dir + L"\\dest\\").c_str()));
        // A failed copy is not logged at this level. Launch adds the line for it, as
        // FailedLaunchKeepsTheModulePath checks.
        EXPECT_TRUE(log.lines.empty());
    }
    // Target names that would leave the folder are refused; nothing is written.
    std::wstring folder = m_dir + L"\\inner\\";
    // The names cover a step to the parent, a subfolder with either kind of slash, a drive prefix
    // and the bare parent folder.
    for (const wchar_t* bad : {L"..\\escaped.exe", L"sub\\x.exe", L"sub/x.exe", L"C:x.exe", L".."}) {
        EXPECT_FALSE(operations.CopyApplication(source.c_str(), folder.c_str(), bad)) << bad;
    }
    EXPECT_FALSE(qh::test::fileExists(m_dir + L"\\escaped.exe"));
    EXPECT_FALSE(qh::test::fileExists(folder + L"sub"));
    // A source path that ends with a backslash names no file.
    EXPECT_FALSE(operations.CopyApplication((m_dir + L"\\").c_str(), folder.c_str()));
}

TEST_F(AppOperations, LaunchFromTheSameFolderCopiesNothing) {
    std::wstring source = m_dir + L"\\Quillhaven.exe";
    ASSERT_TRUE(WriteBytes(source, "program"));
    CUTAppOperations operations;
    // The folder counts as the same with and without its trailing backslash.
    for (const std::wstring& folder : {m_dir + L"\\", m_dir}) {
        EXPECT_EQ(CUTAppOperations::APP_OP_SAME_FOLDER, operations.Launch(source.c_str(), folder.c_str()));
        // Although nothing is copied, the module path is set to the given source.
        EXPECT_STREQ(source.c_str(), operations.GetModulePath());
    }
    EXPECT_EQ("program", qh::test::readBytes(source));
}

TEST_F(AppOperations, LaunchComparesFoldersExactly) {
    // The same folder in another letter case counts as another folder: the
    // copy is tried, and the system refuses to copy the file onto itself,
    // which leaves it intact.
    std::wstring source = m_dir + L"\\Quillhaven.exe";
    ASSERT_TRUE(WriteBytes(source, "program"));
    CUTAppOperations operations;
    std::wstring before = operations.GetModulePath();
    std::wstring upper = m_dir;
    for (wchar_t& c : upper) c = towupper(c);
    // The test needs a folder with at least one lower-case letter; without one, both spellings
    // would be equal and Launch would report the same folder.
    ASSERT_NE(m_dir, upper);
    LogCapture log;
    EXPECT_EQ(CUTAppOperations::APP_OP_ERROR, operations.Launch(source.c_str(), upper.c_str()));
    EXPECT_EQ("program", qh::test::readBytes(source));
    EXPECT_STREQ(before.c_str(), operations.GetModulePath());
    ASSERT_EQ(1u, log.lines.size());
    // The message is compared letter by letter, so the text in the log and the one here have to
    // change together.
    EXPECT_TRUE(IsErrorLine(log.lines[0], L"Luanch - fail to copy app")) << log.lines[0];
}

TEST_F(AppOperations, LaunchCopiesIntoAnotherFolderAndReplacesAReadOnlyTarget) {
    std::wstring source = m_dir + L"\\Quillhaven.exe";
    ASSERT_TRUE(WriteBytes(source, "program v2"));
    std::wstring folder = m_dir + L"\\host\\Quillhaven";  // without a trailing backslash
    ASSERT_TRUE(CreateDirectoryW((m_dir + L"\\host").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(folder + L"\\Quillhaven.exe", "program v1", FILE_ATTRIBUTE_READONLY));
    CUTAppOperations operations;
    EXPECT_EQ(CUTAppOperations::APP_OP_COPIED, operations.Launch(source.c_str(), folder.c_str()));
    // Launch puts in the missing backslash between folder and file name.
    EXPECT_STREQ((folder + L"\\Quillhaven.exe").c_str(), operations.GetModulePath());
    EXPECT_EQ("program v2", qh::test::readBytes(folder + L"\\Quillhaven.exe"));

    EXPECT_EQ(CUTAppOperations::APP_OP_COPIED, operations.Launch(source.c_str(), folder.c_str(), L"Other.exe"));
    EXPECT_STREQ((folder + L"\\Other.exe").c_str(), operations.GetModulePath());
}

TEST_F(AppOperations, FailedLaunchKeepsTheModulePath) {
    CUTAppOperations operations;
    // The path before any launch is the reference: a failed launch must leave it untouched, not
    // empty it or point it at the missing copy.
    std::wstring before = operations.GetModulePath();
    LogCapture log;
    EXPECT_EQ(CUTAppOperations::APP_OP_ERROR,
              operations.Launch((m_dir + L"\\missing.exe").c_str(), (m_dir + L"\\dest").c_str()));
    EXPECT_STREQ(before.c_str(), operations.GetModulePath());
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_TRUE(IsErrorLine(log.lines[0], L"Luanch - fail to copy app")) << log.lines[0];
}

TEST_F(AppOperations, CopyAndStartTheProgramFromARemovableDrive) {
    // The program is copied onto a simulated removable drive, and the copy is
    // started from there: it reads its own module path.
    std::wstring simRoot = m_dir + L"\\sim";
    ASSERT_TRUE(CreateDirectoryW(simRoot.c_str(), nullptr));
    sim::Simulator simulator(simRoot);
    ASSERT_TRUE(simulator.create(sim::defaultDrive(sim::Model::Disk, L"launch")));
    ASSERT_TRUE(simulator.plug(L"launch"));
    wchar_t letter = simulator.letter(L"launch", 0);
    ASSERT_NE(0, letter);
    // Confirms that the system itself sees a removable drive, so the copy below does not land on
    // an ordinary disk.
    ASSERT_EQ(static_cast<UINT>(DRIVE_REMOVABLE), GetDriveTypeW((std::wstring(1, letter) + L":\\").c_str()));

    std::wstring folder = std::wstring(1, letter) + L":\\Quillhaven\\";
    CUTAppOperations operations;
    EXPECT_EQ(CUTAppOperations::APP_OP_COPIED, operations.Launch(Helper().c_str(), folder.c_str()));
    std::wstring program = operations.GetModulePath();
    EXPECT_EQ(folder + L"AppOpsHelper.exe", program);
    // Looks at the same file through the folder behind the simulated volume, which shows that the
    // copy reached that drive.
    EXPECT_TRUE(qh::test::fileExists(simulator.volumeFolder(L"launch", 0) + L"\\Quillhaven\\AppOpsHelper.exe"));

    std::wstring out = m_dir + L"\\started.txt";
    EXPECT_EQ(0u, qh::test::runProcess(qh::test::quote(program) + L" module-path " + qh::test::quote(out)));
    std::vector<std::wstring> lines = ReadLines(out);
    ASSERT_EQ(1u, lines.size());
    // The helper reports the path it was started with, so this ties the running program to the
    // copy and not to the original.
    EXPECT_EQ(program, lines[0]);

    // Started from its own folder, nothing is copied again.
    EXPECT_EQ(CUTAppOperations::APP_OP_SAME_FOLDER, operations.Launch(program.c_str(), folder.c_str()));
    // The drive is unplugged while its files still exist; TearDown deletes them with the rest of
    // the test's folder.
    simulator.unplugAll();
}

}  // namespace
