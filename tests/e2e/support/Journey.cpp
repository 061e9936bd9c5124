#include "Journey.h"

#include "RegistryHandler.h"
#include "SHWinShell.h"
#include "TestSupport.h"
#include "sim/Pnp.h"
#include "sim/SmartState.h"

#include <tlhelp32.h>

namespace e2e {

namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

bool writeEmptyFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

struct DialogSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK collectDialogs(HWND window, LPARAM param) {
    DialogSearch* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (std::wstring(name) == L"#32770") search->found.push_back(window);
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

std::wstring windowText(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 30000, &result);
    return text;
}

std::wstring itemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? windowText(item) : std::wstring();
}

bool isMessageBox(HWND dialog) {
    return GetDlgItem(dialog, 1000) != nullptr && GetDlgItem(dialog, 1001) != nullptr;
}

void Journey::SetUp() {
    simtest::SimTest::SetUp();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // "<suite>-<test>", or for a table's case "<suite>-<case>".
    std::string suite = info->test_suite_name(), name = info->name();
    if (suite.find('/') != std::string::npos) suite = suite.substr(suite.rfind('/') + 1);
    if (name.find('/') != std::string::npos) name = name.substr(name.rfind('/') + 1);
    m_journey = wide(suite + "-" + name);
    qh::test::deleteTree(installFolder());
    ASSERT_FALSE(qh::test::fileExists(installFolder()));
    // Traces on: ".log" in the current folder of both copies.
    ASSERT_TRUE(CreateDirectoryW(installFolder().c_str(), nullptr));
    ASSERT_TRUE(writeEmptyFile(installFolder() + L"\\.log"));
    ASSERT_TRUE(writeEmptyFile(L".log"));
    m_traces.reset(new DebugOutputChannel);
    ASSERT_TRUE(m_traces->listening()) << "the debug-output channel is taken";
}

void Journey::TearDown() {
    // Every process of the program this journey saw, by its id.
    for (HANDLE process : m_started) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 60000);
        }
        CloseHandle(process);
    }
    m_started.clear();
    m_server = m_driveCopy = nullptr;
    if (!m_driveId.empty()) {
        m_sim->unplug(m_driveId);
        sim::waitReenumerations(30000);
    }
    for (const vorn::CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
    m_keys.clear();
    m_traces.reset();
    DeleteFileW(L".log");
    qh::test::deleteTree(installFolder());
    simtest::SimTest::TearDown();
}

void Journey::track(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
    if (process != nullptr) m_started.push_back(process);
}

wchar_t Journey::plugDrive(const DriveSetup& setup) {
    static int counter = 0;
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
        driveDef.state.identity.firmware = setup.classicFirmware;
        driveDef.state.identity.revision = setup.classicFirmware;
        sim::setClassicConfiguration(driveDef, 2, 8192);
        flags = {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM};
    }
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
        m_keys.push_back(key);
    }
    m_letter = plugNew(driveDef);
    return m_letter;
}

std::wstring Journey::putProgramOnDrive(const std::wstring& program) {
    const std::wstring onDrive = std::wstring(1, m_letter) + L":\\Quillhaven.exe";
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
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "the drive's copy did not start: " << GetLastError();
        return nullptr;
    }
    CloseHandle(info.hThread);
    m_driveCopy = info.hProcess;
    m_driveCopyId = info.dwProcessId;
    m_started.push_back(info.hProcess);
    return info.hProcess;
}

DWORD Journey::waitServer(DWORD timeoutMs) {
    std::wstring className = L"brimsel";
    className += static_cast<wchar_t>(towlower(m_letter));
    className += L"WndClass";
    const DWORD start = GetTickCount();
    for (;;) {
        HWND instance = FindWindowW(className.c_str(), nullptr);
        DWORD pid = 0;
        if (instance != nullptr) GetWindowThreadProcessId(instance, &pid);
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
    if (!QueryFullProcessImageNameW(process, 0, image, &size)) return std::wstring();
    return image;
}

HWND Journey::waitDialog(DWORD processId, const std::function<bool(HWND)>& matches, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        for (HWND dialog : dialogsOf(processId))
            if (matches(dialog)) return dialog;
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(50);
    }
}

DWORD Journey::waitExit(HANDLE process, DWORD timeoutMs) {
    if (process == nullptr || WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return ~0u;
    DWORD code = ~0u;
    GetExitCodeProcess(process, &code);
    return code;
}

std::wstring Journey::step(const wchar_t* name) {
    wchar_t number[8];
    _snwprintf(number, 8, L"%02d-", ++m_steps);
    number[7] = 0;
    const std::wstring shot = qh::test::takeScreenshot(L"e2e/" + m_journey + L"/" + number + name);
    EXPECT_FALSE(shot.empty()) << "no screenshot of " << std::string(name, name + wcslen(name));
    return shot;
}

}  // namespace e2e
