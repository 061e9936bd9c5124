/*
 * Drives the program from outside, as its user would: a simulated drive is plugged in, the program
 * is copied to it and started, and its windows are found, typed into and pressed. A test calls
 * plugDrive first, since putProgramOnDrive and startFromDrive build their path from m_letter, and
 * waitServer after startFromDrive, since it tells the serving process from the drive's copy by
 * m_driveCopyId. Process handles collect in m_started and registry keys in m_keys, and TearDown
 * releases both, also after a failed test.
 */
#include "Journey.h"

#include "DialogDriver.h"
#include "PasswordDigest.h"
#include "ProgramTestSupport.h"
#include "RegistryHandler.h"
#include "SHWinShell.h"
#include "TestSupport.h"
#include "resource.h"
#include "sim/Pnp.h"
#include "sim/SmartState.h"

#include <tlhelp32.h>

#include <cstdio>

namespace e2e {

namespace {

// Widens char by char without a code page, so it is right for ASCII text only.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

bool writeEmptyFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Passed through the LPARAM of EnumWindows: the process id goes in, the matching windows come out.
struct DialogSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK collectDialogs(HWND window, LPARAM param) {
    DialogSearch* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Returning TRUE goes on to the next window; FALSE would end the enumeration.
    if (pid != search->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    // "#32770" is the system's window class for dialogs, message boxes included.
    if (std::wstring(name) == L"#32770") search->found.push_back(window);
    return TRUE;
}

// Unlike collectDialogs it takes hidden windows and every class, so that sendToProcess reaches all
// top-level windows of the process.
BOOL CALLBACK collectWindows(HWND window, LPARAM param) {
    DialogSearch* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->processId) search->found.push_back(window);
    return TRUE;
}

}  // namespace

std::wstring programPath() {
    return qh::test::unixToDos(L"" QH_E2E_PROGRAM);
}

std::wstring installFolder() {
    return std::wstring(CSHWinShell::GetSpecialFolder(CSIDL_APPDATA)) + L"\\Quillhaven";
}

std::wstring installedProgram() {
    return installFolder() + L"\\Quillhaven.exe";
}

std::vector<HWND> dialogsOf(DWORD processId) {
    DialogSearch search{processId, {}};
    EnumWindows(collectDialogs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Gives 0 as soon as one window answers 0, otherwise 1, also when the process has no window. A
// window that does not answer within its two minutes does not count as a refusal. With
// stopAtRefusal the windows after the refusing one never get the message.
LRESULT sendToProcess(DWORD processId, UINT message, WPARAM wParam, LPARAM lParam, bool stopAtRefusal) {
    DialogSearch search{processId, {}};
    EnumWindows(collectWindows, reinterpret_cast<LPARAM>(&search));
    LRESULT all = 1;
    for (HWND window : search.found) {
        DWORD_PTR result = 1;
        if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 120000, &result) && result == 0) {
            all = 0;
            if (stopAtRefusal) break;
        }
    }
    return all;
}

std::wstring windowText(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR result = 0;
    // GetWindowTextW does not fetch the text of a control in another process, but a sent
    // WM_GETTEXT does. A hung window leaves the text empty; longer texts are cut at 1023
    // characters.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 30000, &result);
    return text;
}

std::wstring itemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? windowText(item) : std::wstring();
}

// Recognised by its two items alone; waitBox reads the message from item 1000.
bool isMessageBox(HWND dialog) {
    return GetDlgItem(dialog, 1000) != nullptr && GetDlgItem(dialog, 1001) != nullptr;
}

bool hasItem(HWND dialog, int id) {
    return GetDlgItem(dialog, id) != nullptr;
}

void press(HWND dialog, int id) {
    qh::dlgtest::Driver user([dialog, id](qh::dlgtest::Driver& d) { d.click(d.item(dialog, id)); });
    EXPECT_TRUE(user.finish());
}

void pressBox(HWND box, int button) {
    qh::dlgtest::Driver user([box, button](qh::dlgtest::Driver& d) { d.pressBoxButton(box, button); });
    EXPECT_TRUE(user.finish());
}

void typeInto(HWND dialog, int editId, const std::wstring& text) {
    qh::dlgtest::Driver user([&](qh::dlgtest::Driver& d) {
        // Keys go to the focused control of the foreground window, so the dialog is brought
        // forward and the field clicked before the text is typed.
        d.foreground(dialog);
        d.click(d.item(dialog, editId));
        d.type(text);
    });
    EXPECT_TRUE(user.finish());
}

void Journey::SetUp() {
    simtest::SimTest::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // "<suite>-<test>", or for a table's case "<suite>-<case>".
    std::string suite = info->test_suite_name(), name = info->name();
    // "Drives/Refusal" with "Shows26AndEnds/SmartWithTheLauncher" gives
    // "Refusal-SmartWithTheLauncher". A slash left in would split the screenshot folder that step
    // builds from this name.
    if (suite.find('/') != std::string::npos) suite = suite.substr(suite.rfind('/') + 1);
    if (name.find('/') != std::string::npos) name = name.substr(name.rfind('/') + 1);
    m_journey = wide(suite + "-" + name);
    // An installed copy left by an earlier run would change what the drive's copy decides at its
    // start.
    qh::test::deleteTree(installFolder());
    ASSERT_FALSE(qh::test::fileExists(installFolder()));
    // Traces on: ".log" in the current folder of both copies.
    ASSERT_TRUE(CreateDirectoryW(installFolder().c_str(), nullptr));
    ASSERT_TRUE(writeEmptyFile(installFolder() + L"\\.log"));
    ASSERT_TRUE(writeEmptyFile(L".log"));
    // Listening starts before any copy of the program does, so that its first traces are caught as
    // well.
    m_traces.reset(new DebugOutputChannel);
    ASSERT_TRUE(m_traces->listening()) << "the debug-output channel is taken";
}

void Journey::TearDown() {
    // Comes first, while the windows are still on the screen, the processes still have stacks and
    // m_traces still holds the lines.
    if (HasFailure()) reportFailure();
    // Every process of the program this journey saw, by its id.
    for (HANDLE process : m_started) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 1);
            // TerminateProcess returns before the process is gone. Its program file cannot be
            // deleted until then, and the install folder is deleted below.
            WaitForSingleObject(process, 60000);
        }
        CloseHandle(process);
    }
    m_started.clear();
    // Both are copies of handles in m_started, closed just above, so they are only cleared here.
    m_server = m_driveCopy = nullptr;
    closeFileBrowsers();
    if (!m_driveId.empty()) {
        m_sim->unplug(m_driveId);
        sim::waitReenumerations(30000);
    }
    // The keys outlast the process, so each one that writeKeys recorded is taken out again.
    for (const vorn::CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
    m_keys.clear();
    // Frees the channel's names; while they exist, the next journey's channel would not listen.
    m_traces.reset();
    DeleteFileW(L".log");
    qh::test::deleteTree(installFolder());
    simtest::SimTest::TearDown();
}

namespace {

// The debugger's backtrace of every thread of every process in the prefix,
// written to the file; false when the debugger did not end within a minute.
bool writeStacks(const std::wstring& path) {
    // The debugger writes to this file as its standard output, so the handle must be inheritable
    // and CreateProcessW must be told to inherit.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION debugger = {};
    wchar_t command[] = L"winedbg.exe --command \"bt all\"";
    const bool started =
        CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &debugger);
    // The debugger holds its own inherited handle, so this one can go whether or not the start
    // succeeded.
    CloseHandle(out);
    if (!started) return false;
    const bool ended = WaitForSingleObject(debugger.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(debugger.hProcess, 1);
    CloseHandle(debugger.hThread);
    CloseHandle(debugger.hProcess);
    return ended;
}

BOOL CALLBACK collectBrowsers(HWND window, LPARAM param) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) == L"ExplorerWClass" || std::wstring(name) == L"CabinetWClass")
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

}  // namespace

void Journey::closeFileBrowsers() {
    // The system's file browser, opened on the drive after a login or logout.
    std::vector<HWND> browsers;
    EnumWindows(collectBrowsers, reinterpret_cast<LPARAM>(&browsers));
    // Posted rather than sent, so a browser that hangs cannot block the test.
    for (HWND window : browsers) PostMessageW(window, WM_CLOSE, 0, 0);
    // The 30 seconds are shared by all browsers, not granted to each.
    const DWORD start = GetTickCount();
    for (HWND window : browsers)
        while (IsWindow(window) && GetTickCount() - start < 30000) Sleep(20);
}

// The result tells whether a visible browser appeared in time, not whether it closed. Browsers are
// closed in either case, hidden ones too.
bool Journey::closeDriveBrowser(DWORD timeoutMs) {
    const bool came = waitUntil(
        [] {
            std::vector<HWND> browsers;
            EnumWindows(collectBrowsers, reinterpret_cast<LPARAM>(&browsers));
            for (HWND window : browsers)
                if (IsWindowVisible(window)) return true;
            return false;
        },
        timeoutMs);
    closeFileBrowsers();
    return came;
}

void Journey::track(DWORD processId) {
    // TearDown needs the right to terminate, the waits need SYNCHRONIZE, and imageOf and waitExit
    // need the query right. A process that cannot be opened is not recorded.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process != nullptr) m_started.push_back(process);
}

wchar_t Journey::plugDrive(const DriveSetup& setup) {
    // Shared by all families and never reset, and joined with the process id, so no two drives of
    // a run get the same id: in process 312 the first drive, if smart, is "es312n1", and a classic
    // one after it "ec312n2".
    static int counter = 0;
    if (setup.family == Family::PlainDisk) {
        m_driveId = L"ed" + std::to_wstring(GetCurrentProcessId()) + L"n" + std::to_wstring(++counter);
        m_letter = plugNew(sim::defaultDrive(sim::Model::Disk, m_driveId));
        return m_letter;
    }
    const bool smart = setup.family == Family::Smart;
    m_driveId = std::wstring(smart ? L"es" : L"ec") + std::to_wstring(GetCurrentProcessId()) + L"n" +
                std::to_wstring(++counter);
    sim::DriveSpec driveDef = sim::defaultDrive(smart ? sim::Model::Smart : sim::Model::Classic, m_driveId);
    driveDef.state.attentionAtAttach = false;
    std::vector<unsigned int> flags;
    bool bare = false;
    if (smart) {
        sim::Domain cd;
        cd.type = sim::kDomainCdRom;
        cd.lun = 1;
        cd.sectors = 4096;
        driveDef.state.domains.push_back(cd);
        // An administrator's composite drive: the volumes' records carry no ids.
        flags = {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM, vorn::CDeviceParams::TYPE_HID};
        bare = true;
    } else {
        // Set before writeKeys, which copies the firmware into the key as its version; set later,
        // key and drive would disagree.
        driveDef.state.identity.firmware = setup.classicFirmware;
        driveDef.state.identity.revision = setup.classicFirmware;
        sim::setClassicConfiguration(driveDef, 2, 8192);
        flags = {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM};
    }
    writeKeys(driveDef, flags, bare);
    // The password's digest has to be in the stored state before the drive is plugged, so creating
    // and plugging are separate steps here, with the state loaded, changed and saved between them.
    // Other families ignore zonePassword.
    if (smart && !setup.zonePassword.empty()) {
        // A third of the first domain, rounded down, becomes private: 8192 sectors would give
        // 2730.
        driveDef.state.domains[0].privateSectors = driveDef.state.domains[0].sectors / 3;
        EXPECT_TRUE(m_sim->create(driveDef));
        sim::SmartState area;
        sim::loadSmartState(m_sim->folder(m_driveId), area);
        const vorn::CPasswordDigest digest(setup.zonePassword.c_str());
        area.areas[0].digest.assign(digest.getDigest(), digest.getDigest() + vorn::CPasswordDigest::SIZE);
        area.areas[0].maxAttempts = 10;
        EXPECT_TRUE(sim::saveSmartState(m_sim->folder(m_driveId), area));
        EXPECT_TRUE(m_sim->plug(m_driveId));
        m_letter = m_sim->letter(m_driveId, 0);
        return m_letter;
    }
    m_letter = plugNew(driveDef);
    return m_letter;
}

// Writes one key per type flag, all with the drive's serial and vendor. With bare set, the
// removable and CD-ROM keys get -1 for both USB ids and no version, while the HID key keeps the
// real ids. The HID key never carries a version.
void Journey::writeKeys(const sim::DriveSpec& driveDef, const std::vector<unsigned int>& flags, bool bare) {
    const sim::Identity& identity = driveDef.state.identity;
    for (unsigned int f : flags) {
        const bool hid = f == vorn::CDeviceParams::TYPE_HID;
        const bool noIds = bare && !hid;
        vorn::CDeviceParams key;
        key.setSerialNumber(wide(identity.serial).c_str());
        key.setVendor(wide(identity.vendor).c_str());
        key.setUsbVendorId(noIds ? -1 : identity.usbVendorId);
        key.setUsbProductId(noIds ? -1 : identity.usbProductId);
        if (!hid && !noIds) key.setVersion(vorn::CVersion(wide(identity.firmware).c_str()));
        key.setTypeFlags(f);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        // Recorded even when the write failed, as EXPECT_TRUE does not leave the loop; TearDown
        // then tries to delete it all the same.
        m_keys.push_back(key);
    }
}

// Leaves m_driveId and m_letter alone, so the other helpers keep working on the drive from
// plugDrive.
wchar_t Journey::plugOtherSmartDrive(const std::wstring& id) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
    driveDef.state.attentionAtAttach = false;
    writeKeys(driveDef,
              {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM, vorn::CDeviceParams::TYPE_HID},
              true);
    return plugNew(driveDef);
}

std::wstring Journey::putProgramOnDrive(const std::wstring& program) {
    const std::wstring onDrive = std::wstring(1, m_letter) + L":\\Quillhaven.exe";
    // FALSE lets the copy overwrite a program that is already there. The file lands on whichever
    // volume the letter shows at that moment.
    EXPECT_TRUE(CopyFileW(program.c_str(), onDrive.c_str(), FALSE)) << GetLastError();
    return onDrive;
}

HANDLE Journey::startFromDrive(const std::wstring& arguments) {
    const std::wstring onDrive = std::wstring(1, m_letter) + L":\\Quillhaven.exe";
    std::wstring command = qh::test::quote(onDrive);
    if (!arguments.empty()) command += L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into its command line, so it gets a modifiable buffer with its own
    // terminating null.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "the drive's copy did not start: " << GetLastError();
        return nullptr;
    }
    CloseHandle(info.hThread);
    m_driveCopy = info.hProcess;
    m_driveCopyId = info.dwProcessId;
    // m_started owns the handle and TearDown closes it, so a caller must not close the one
    // returned here.
    m_started.push_back(info.hProcess);
    return info.hProcess;
}

DWORD Journey::waitServer(DWORD timeoutMs) {
    // For drive letter E the class is "brimseleWndClass".
    std::wstring className = L"brimsel";
    className += static_cast<wchar_t>(towlower(m_letter));
    className += L"WndClass";
    const DWORD start = GetTickCount();
    for (;;) {
        HWND instance = FindWindowW(className.c_str(), nullptr);
        DWORD pid = 0;
        if (instance != nullptr) GetWindowThreadProcessId(instance, &pid);
        // The id is 0 when there is no window or it vanished before it was asked. A window of the
        // drive's copy itself does not count either, since the wait is for the process that takes
        // over from it.
        if (pid != 0 && pid != m_driveCopyId) {
            track(pid);
            m_server = m_started.empty() ? nullptr : m_started.back();
            return pid;
        }
        if (GetTickCount() - start >= timeoutMs) return 0;
        Sleep(50);
    }
}

std::wstring Journey::imageOf(HANDLE process) {
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // A process that cannot be queried gives an empty path, which equals no program's path.
    if (!QueryFullProcessImageNameW(process, 0, image, &size)) return std::wstring();
    return image;
}

HWND Journey::waitDialog(DWORD processId, const std::function<bool(HWND)>& matches, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        // The dialogs are listed afresh in each round, so one whose items are still being created
        // is simply tried again. The first match in enumeration order is returned, and at least
        // one round runs even with a time limit of 0.
        for (HWND dialog : dialogsOf(processId))
            if (matches(dialog)) return dialog;
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(50);
    }
}

HWND Journey::waitBox(DWORD processId, UINT textId, DWORD timeoutMs) {
    // The box must show exactly the program's own resource string, so a message with anything
    // added to it is not found.
    const std::wstring expected = programtest::programString(textId);
    return waitDialog(
        processId, [&](HWND d) { return isMessageBox(d) && itemText(d, 1000) == expected; }, timeoutMs);
}

HWND Journey::waitWelcome(DWORD processId) {
    return waitDialog(processId, [](HWND d) {
        // A dialog that has the language list and the don't-show-again check but also the
        // login-confirm check is not the welcome.
        return hasItem(d, IDC_COMBO_LANGUAGE) && hasItem(d, IDC_CHECK_DONT_SHOW_AGAIN) &&
               !hasItem(d, IDC_CHECK_LOGIN_CONFIRM);
    });
}

HWND Journey::waitLogin(DWORD processId) {
    return waitDialog(processId, [](HWND d) { return hasItem(d, IDC_EDIT_PASSWORD) && hasItem(d, IDC_CHECK_TRUST); });
}

void Journey::answerWelcome(DWORD processId) {
    HWND welcome = waitWelcome(processId);
    // A failed ASSERT leaves only this method; the calling test runs on with its next line.
    ASSERT_NE(nullptr, welcome) << "no welcome";
    press(welcome, IDOK);
}

// Goes through two dialogs, the password and then the confirmation, and returns once OK is pressed
// on the second. What the program does after that, the caller has to wait for.
void Journey::login(DWORD processId, const std::wstring& password) {
    HWND dialog = waitLogin(processId);
    ASSERT_NE(nullptr, dialog) << "no login dialog";
    typeInto(dialog, IDC_EDIT_PASSWORD, password);
    press(dialog, IDOK);
    HWND confirm = waitDialog(
        processId, [](HWND d) { return hasItem(d, IDC_STATIC_CONFIRM) && windowText(d) == L"Quillhaven Login"; });
    ASSERT_NE(nullptr, confirm) << "no login confirmation";
    press(confirm, IDOK);
}

// The condition is checked before the clock, so it is tried at least once, and a condition that is
// slow to answer can stretch the wait beyond the limit.
bool Journey::waitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

DWORD Journey::waitExit(HANDLE process, DWORD timeoutMs) {
    // ~0u stands for no exit code: a null handle, a time limit that passed or a failed wait. Tests
    // therefore compare with ~0u to see that a process ended.
    if (process == nullptr || WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return ~0u;
    DWORD code = ~0u;
    GetExitCodeProcess(process, &code);
    return code;
}

void Journey::reportFailure() {
    // The screen as the failure left it, and the program's last trace lines.
    // All lines go to traces.txt beside the screenshot.
    const std::wstring shot = step(L"failed");
    // m_traces is null when SetUp failed before creating it, since TearDown runs even then.
    const std::vector<DebugLine> lines = m_traces ? m_traces->lines() : std::vector<DebugLine>();
    // Without a screenshot there is no folder to write to, so the lines go only to the console.
    FILE* file =
        shot.empty() ? nullptr : _wfopen((shot.substr(0, shot.find_last_of(L"\\/") + 1) + L"traces.txt").c_str(), L"w");
    // Of 200 lines, first is 120 and the console shows 120 to 199; with 80 or fewer it is 0 and
    // all are shown.
    const size_t shown = 80, first = lines.size() > shown ? lines.size() - shown : 0;
    std::printf("last %u of %u trace lines of the program:\n", unsigned(lines.size() - first), unsigned(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        const DebugLine& line = lines[i];
        std::string text(line.text.begin(), line.text.end());
        // Leaves only printable ASCII in the output: a tab, for instance, becomes '?'.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        if (file != nullptr)
            std::fprintf(file, "%lu %lu: %s\n", static_cast<unsigned long>(line.at),
                         static_cast<unsigned long>(line.processId), text.c_str());
        if (i >= first)
            std::printf("  %lu %lu: %s\n", static_cast<unsigned long>(line.at),
                        static_cast<unsigned long>(line.processId), text.c_str());
    }
    if (file != nullptr) std::fclose(file);
    // Where each thread of the prefix's processes stands: a program that
    // hangs shows the call it waits in.
    if (!shot.empty()) {
        // Done last because the debugger may take up to a minute; the trace lines are already
        // written by then.
        const std::wstring stacks = shot.substr(0, shot.find_last_of(L"\\/") + 1) + L"stacks.txt";
        if (writeStacks(stacks)) std::printf("stacks of every thread: %ls\n", stacks.c_str());
    }
    std::fflush(stdout);
}

std::wstring Journey::step(const wchar_t* name) {
    wchar_t number[8];
    // Two digits keep the screenshots in the order of the steps when sorted by name: the first is
    // "01-message-26" for step(L"message-26").
    _snwprintf(number, 8, L"%02d-", ++m_steps);
    // _snwprintf writes no terminating null when the text fills the buffer, so the last place is
    // set by hand.
    number[7] = 0;
    const std::wstring shot = qh::test::takeScreenshot(L"e2e/" + m_journey + L"/" + number + name);
    EXPECT_FALSE(shot.empty()) << "no screenshot of " << std::string(name, name + wcslen(name));
    return shot;
}

}  // namespace e2e
