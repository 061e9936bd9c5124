// The program started from a simulated removable drive as a user starts it:
// it installs itself in the user's application-data folder, starts the
// installed copy with the drive's letter and ends; the installed copy holds
// the drive's single instance from then on.
#include <gtest/gtest.h>

#include <string>

#include "SHWinShell.h"
#include "SimTestSupport.h"
#include "TestSupport.h"

namespace {

std::wstring Program() {
    return qh::test::unixToDos(L"" QH_PROGRAM_SIM);
}

// The program's install folder (the document's InstallFolderName).
std::wstring InstallFolder() {
    return std::wstring(CSHWinShell::GetSpecialFolder(CSIDL_APPDATA)) + L"\\Quillhaven";
}

class HandOver : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        qh::test::deleteTree(InstallFolder());
    }
    void TearDown() override {
        if (m_server != nullptr) {
            // The installed copy's thread ends its loops as at any quit.
            PostThreadMessageW(m_serverThread, WM_QUIT, 0, 0);
            if (WaitForSingleObject(m_server, 60000) != WAIT_OBJECT_0) TerminateProcess(m_server, 1);
            WaitForSingleObject(m_server, 60000);
            CloseHandle(m_server);
        }
        qh::test::deleteTree(InstallFolder());
        simtest::SimTest::TearDown();
    }
    HANDLE m_server = nullptr;
    DWORD m_serverThread = 0;
};

TEST_F(HandOver, TheInstalledCopyServesTheDrive) {
    const wchar_t chLetter = plugNew(sim::defaultDrive(sim::Model::Smart, L"handover"));
    ASSERT_NE(0, chLetter);
    const std::wstring onDrive = std::wstring(1, chLetter) + L":\\Quillhaven.exe";
    ASSERT_TRUE(CopyFileW(Program().c_str(), onDrive.c_str(), FALSE));

    qh::test::ChildProcess drive(qh::test::quote(onDrive));
    ASSERT_TRUE(drive.started());
    const DWORD drivePid = GetProcessId(drive.handle());
    EXPECT_NE(~0u, drive.wait(120000)) << "the drive's copy did not end";

    // The single-instance window of the drive's letter belongs to the
    // installed copy.
    std::wstring className = L"brimsel";
    className += static_cast<wchar_t>(towlower(chLetter));
    className += L"WndClass";
    HWND instance = nullptr;
    DWORD serverPid = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) {
        instance = FindWindowW(className.c_str(), nullptr);
        if (instance != nullptr) {
            m_serverThread = GetWindowThreadProcessId(instance, &serverPid);
            if (serverPid != drivePid) break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    ASSERT_NE(nullptr, instance);
    ASSERT_NE(drivePid, serverPid);
    m_server = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, serverPid);
    ASSERT_NE(nullptr, m_server);
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(m_server, 0, image, &size));
    const std::wstring installed = InstallFolder() + L"\\Quillhaven.exe";
    EXPECT_EQ(0, _wcsicmp(installed.c_str(), image)) << std::string(image, image + wcslen(image));
    EXPECT_EQ(qh::test::readBytes(onDrive), qh::test::readBytes(installed));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_server, 0)) << "the installed copy ended";
}

}  // namespace
