// AutoPlay suppression of the served drives: the cancel handler's value under
// HKLM is there while a copy of the program serves a drive, and the first
// serving copy to end removes it, also while another copy still serves its
// own drive.

#include "Journey.h"

#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t kPassword[] = L"Autoplay-Pass6";
const wchar_t kCancelKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\CancelAutoplay\\CLSID";
const wchar_t kCancelValue[] = L"C1378F03-FDA3-462F-9597-4B62D46137A4";

// The value as an empty text; false when it is absent.
bool cancelValuePresent() {
    DWORD type = 0, size = 0;
    const LONG result = RegGetValueW(HKEY_LOCAL_MACHINE, kCancelKey, kCancelValue, RRF_RT_ANY, &type, nullptr, &size);
    return result == ERROR_SUCCESS && type == REG_SZ && size <= sizeof(wchar_t);
}

void removeCancelValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCancelKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, kCancelValue);
    RegCloseKey(key);
}

class Autoplay : public e2e::Journey {
protected:
    void SetUp() override {
        e2e::Journey::SetUp();
        // A copy killed in an earlier run leaves the value behind.
        removeCancelValue();
        ASSERT_FALSE(cancelValuePresent());
    }
    void TearDown() override {
        if (m_second.hProcess != nullptr) {
            if (WaitForSingleObject(m_second.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_second.hProcess, 1);
            WaitForSingleObject(m_second.hProcess, 60000);
            CloseHandle(m_second.hProcess);
        }
        if (m_secondServer != nullptr) {
            if (WaitForSingleObject(m_secondServer, 0) == WAIT_TIMEOUT) TerminateProcess(m_secondServer, 1);
            WaitForSingleObject(m_secondServer, 60000);
            CloseHandle(m_secondServer);
        }
        e2e::Journey::TearDown();
        removeCancelValue();
    }

    // Starts the program from the other drive's letter, as a user does; the
    // process that then serves that letter.
    DWORD serveOtherDrive(wchar_t other) {
        const std::wstring onDrive = std::wstring(1, other) + L":\\Quillhaven.exe";
        EXPECT_TRUE(CopyFileW(e2e::programPath().c_str(), onDrive.c_str(), FALSE)) << GetLastError();
        std::wstring command = qh::test::quote(onDrive);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_second))
            return 0;
        CloseHandle(m_second.hThread);
        std::wstring className = L"brimsel";
        className += static_cast<wchar_t>(towlower(other));
        className += L"WndClass";
        DWORD pid = 0;
        waitUntil([&] {
            HWND instance = FindWindowW(className.c_str(), nullptr);
            pid = 0;
            if (instance != nullptr) GetWindowThreadProcessId(instance, &pid);
            return pid != 0 && pid != m_second.dwProcessId;
        });
        if (pid == 0 || pid == m_second.dwProcessId) return 0;
        m_secondServer = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        return pid;
    }

    PROCESS_INFORMATION m_second = {};
    HANDLE m_secondServer = nullptr;
};

TEST_F(Autoplay, ValueWhileServedAndRemovedByTheFirstCopyToEnd) {
    e2e::DriveSetup setup;
    setup.zonePassword = kPassword;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive();
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD first = waitServer();
    ASSERT_NE(0u, first);
    HWND firstWelcome = waitWelcome(first);
    ASSERT_NE(nullptr, firstWelcome) << "the drive was not served";
    EXPECT_TRUE(cancelValuePresent()) << "no AutoPlay value while the drive is served";

    const wchar_t other = plugOtherSmartDrive(L"ap" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_NE(0, other);
    const DWORD second = serveOtherDrive(other);
    ASSERT_NE(0u, second);
    HWND secondWelcome = waitWelcome(second);
    ASSERT_NE(nullptr, secondWelcome) << "the other drive was not served";
    step(L"two-served");
    EXPECT_TRUE(cancelValuePresent());

    // The copy started last ends first (Exit in its welcome, the dialog in
    // front): the value goes with it while the other copy still serves.
    e2e::press(secondWelcome, IDCANCEL);
    ASSERT_NE(~0u, waitExit(m_secondServer)) << "the other copy did not end";
    EXPECT_FALSE(cancelValuePresent()) << "the value outlived the first copy to end";
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0)) << "the first copy ended";
    EXPECT_TRUE(IsWindowVisible(firstWelcome));
    step(L"one-served");

    e2e::press(firstWelcome, IDCANCEL);
    ASSERT_NE(~0u, waitExit(e2e::Journey::server())) << "the first copy did not end";
    EXPECT_FALSE(cancelValuePresent());
}

}  // namespace
