// Started from the drive: the drive's copy installs itself on the host when
// the host has no copy or an older one, starts the installed copy with the
// drive's letter and ends; the installed copy serves the drive. A copy that
// cannot be installed gives message 30 and the drive's copy ends.

#include "Journey.h"

#include "DialogDriver.h"
#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::installedProgram;

FILETIME writeTimeOf(const std::wstring& path) {
    FILETIME t = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) t = data.ftLastWriteTime;
    return t;
}

// A write time long past, so that a copy over the file shows.
void ageFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    SYSTEMTIME old = {2001, 1, 1, 1, 12, 0, 0, 0};
    FILETIME t;
    SystemTimeToFileTime(&old, &t);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
}

enum class Installed { None, Same, Older, ReadOnlyOlder, WithoutVersion, Newer };

struct StartCase {
    const char* name;
    Installed installed;
    const wchar_t* decision;  // the drive copy's trace of its choice
    bool copied;              // the drive's copy replaces the installed one
};

class StartFromDrive : public e2e::Journey, public testing::WithParamInterface<StartCase> {};

TEST_P(StartFromDrive, InstalledRelaunchedServed) {
    const StartCase& c = GetParam();
    ASSERT_NE(0, plugDrive());
    const std::wstring onDrive = putProgramOnDrive();
    std::wstring before;
    switch (c.installed) {
        case Installed::None:
            break;
        case Installed::Same:
            before = e2e::programPath();
            break;
        case Installed::Older:
        case Installed::ReadOnlyOlder:
            before = qh::test::unixToDos(L"" QH_E2E_OLDER);
            break;
        case Installed::WithoutVersion:
            before = qh::test::unixToDos(L"" QH_E2E_NOVERSION);
            break;
        case Installed::Newer:
            before = qh::test::unixToDos(L"" QH_E2E_NEWER);
            break;
    }
    if (!before.empty()) {
        ASSERT_TRUE(CopyFileW(before.c_str(), installedProgram().c_str(), FALSE));
        ageFile(installedProgram());
        if (c.installed == Installed::ReadOnlyOlder) {
            ASSERT_TRUE(SetFileAttributesW(installedProgram().c_str(), FILE_ATTRIBUTE_READONLY));
        }
    }
    const FILETIME timeBefore = writeTimeOf(installedProgram());

    HANDLE driveCopy = startFromDrive();
    ASSERT_NE(nullptr, driveCopy);
    const DWORD serverId = waitServer();
    ASSERT_NE(0u, serverId) << "no installed copy holds the drive's instance";
    EXPECT_NE(~0u, waitExit(driveCopy)) << "the drive's copy did not end";
    step(L"served");

    // The drive's copy: launched from the drive, decided, handed over.
    EXPECT_TRUE(traces().contains(L"The application is launched from the device", driveCopyId()));
    EXPECT_TRUE(traces().contains(c.decision, driveCopyId())) << c.name;
    EXPECT_TRUE(traces().contains(L"Launching application from hard drive", driveCopyId()));
    // The installed copy serves the drive's letter.
    EXPECT_EQ(0, _wcsicmp(installedProgram().c_str(), imageOf(server()).c_str()));
    EXPECT_TRUE(traces().waitFor(L"The application if launched from the local machine", serverId));
    const std::wstring instance = std::wstring(L"InstanceName = brimsel") + wchar_t(towlower(letter()));
    EXPECT_TRUE(traces().contains(instance, serverId));
    EXPECT_TRUE(traces().waitFor(L"Calling RunModalLoop()", serverId));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(server(), 0)) << "the installed copy ended";

    // What the host folder holds.
    const std::string installed = qh::test::readBytes(installedProgram());
    if (c.copied) {
        EXPECT_TRUE(installed == qh::test::readBytes(onDrive)) << "the drive's copy was not installed";
        EXPECT_FALSE(GetFileAttributesW(installedProgram().c_str()) & FILE_ATTRIBUTE_READONLY);
    } else {
        EXPECT_TRUE(installed == qh::test::readBytes(before)) << "the installed copy was replaced";
        const FILETIME timeAfter = writeTimeOf(installedProgram());
        EXPECT_EQ(0, CompareFileTime(&timeBefore, &timeAfter));
    }
}

INSTANTIATE_TEST_SUITE_P(
    InstalledCopies, StartFromDrive,
    testing::Values(
        StartCase{"Missing", Installed::None, L"The application is not installed", true},
        StartCase{"Equal", Installed::Same, L"Device application is older or equal to the installed one", false},
        StartCase{"Older", Installed::Older, L"The application is newer than the installed one", true},
        StartCase{"ReadOnlyOlder", Installed::ReadOnlyOlder, L"The application is newer than the installed one", true},
        StartCase{"WithoutVersion", Installed::WithoutVersion, L"The application is newer than the installed one",
                  true},
        StartCase{"Newer", Installed::Newer, L"Device application is older or equal to the installed one", false}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// The host path of the installed copy is taken by a folder: the copy fails,
// message 30 is shown, and the drive's copy ends once it is answered; no
// copy serves the drive.
class StartFromDriveFailure : public e2e::Journey {};

TEST_F(StartFromDriveFailure, InstallFailureShows30AndEnds) {
    ASSERT_NE(0, plugDrive());
    putProgramOnDrive();
    ASSERT_TRUE(CreateDirectoryW(installedProgram().c_str(), nullptr));
    HANDLE driveCopy = startFromDrive();
    ASSERT_NE(nullptr, driveCopy);
    HWND box = waitDialog(driveCopyId(), e2e::isMessageBox);
    ASSERT_NE(nullptr, box);
    step(L"message-30");
    EXPECT_EQ(programtest::programString(IDS_LAUNCH_FAILED), e2e::itemText(box, 1000));
    EXPECT_EQ(programtest::programString(IDS_ERROR), e2e::windowText(box));
    EXPECT_TRUE(traces().contains(L"Installing application fail, return false", driveCopyId()));
    qh::dlgtest::Driver user([box](qh::dlgtest::Driver& d) { d.click(d.item(box, 1001)); });
    EXPECT_TRUE(user.finish());
    EXPECT_NE(~0u, waitExit(driveCopy));
    std::wstring className = std::wstring(L"brimsel") + wchar_t(towlower(letter())) + L"WndClass";
    EXPECT_EQ(nullptr, FindWindowW(className.c_str(), nullptr)) << "a copy serves the drive";
}

}  // namespace
