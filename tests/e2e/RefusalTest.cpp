// Refusals of the whole program started from the drive as a user starts it.
//
// On the gui prefix: a build whose matching list names only another vendor
// refuses the drive with message 26 ("Warning") and ends once it is answered.
//
// On the prefixes of older Windows (no screen: boxes found by EnumWindows and
// answered by the button's command): before Windows 2000 the drive's copy shows
// the plain 114 while it is constructed and ends with 0; on Windows 2000 SP3 the
// SDK refuses and the serving copy shows 114 alone; where the SDK accepts but
// the service-pack word says 3, the program's own check shows 114 and then 115,
// and without Windows 2000 SP4's storage driver the SDK's refusal gives 115 alone.

#include "Journey.h"

#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t kPassword[] = L"Vendor-Pass5";
// The text control of the system's message box.
const int kSystemBoxText = 0xFFFF;

std::wstring currentPrefix() {
    wchar_t value[64] = {};
    GetEnvironmentVariableW(L"QH_PREFIX", value, 64);
    return value;
}

// Answers a box as its button does: the button's command to the box.
void answer(HWND box, int id) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

bool anyBox(DWORD processId) {
    for (HWND d : e2e::dialogsOf(processId))
        if (e2e::isMessageBox(d) || e2e::hasItem(d, kSystemBoxText)) return true;
    return false;
}

// Ends once answered, or shows another box: the first that happens.
bool endsWithoutAnotherBox(HANDLE process, DWORD processId) {
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT) {
        if (anyBox(processId) || GetTickCount() - start > 120000) return false;
    }
    return true;
}

// ---- a build whose matching list names only another vendor (gui) ----

class OtherVendorList : public e2e::Journey {};

TEST_F(OtherVendorList, RefusesTheDriveWith26AndEnds) {
    e2e::DriveSetup setup;
    setup.zonePassword = kPassword;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive(qh::test::unixToDos(L"" QH_E2E_OTHER_VENDOR));
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    HWND box = waitBox(server, IDS_DEVICE_NOT_ENABLED);
    ASSERT_NE(nullptr, box) << "no message 26";
    step(L"message-26");
    EXPECT_EQ(L"Warning", e2e::windowText(box));
    EXPECT_TRUE(traces().contains(L"IsSupportedDevice fail, return false", server));
    EXPECT_FALSE(traces().contains(L"Init fail, return false", server)) << "the drive's family was refused";
    // Refused before any dialog of the journey.
    EXPECT_EQ(1u, e2e::dialogsOf(server).size());
    e2e::pressBox(box, 1);
    EXPECT_TRUE(endsWithoutAnotherBox(e2e::Journey::server(), server)) << "the program did not end";
    EXPECT_FALSE(zoneOpen());
    EXPECT_FALSE(traces().contains(L"Begin:\tCDlgLogin", server)) << "the login was offered";
}

// ---- older Windows (prefixes without a screen) ----

// SdkRefuses: the SDK's Windows check (114); DriverTooOld: the SDK's storage
// driver check (115 alone); ProgramRefuses: the program's own check.
enum class Road { PlainBox, SdkRefuses, DriverTooOld, ProgramRefuses };

struct OldWindowsCase {
    const char* name;
    const char* prefix;
    Road road;
};

const OldWindowsCase kOldWindows[] = {
    {"nt40", "nt40", Road::PlainBox},
    {"win98", "win98", Road::PlainBox},
    {"w2ksp3", "w2ksp3", Road::SdkRefuses},
    {"w2kmixed", "w2kmixed", Road::ProgramRefuses},
    {"w2kmixedWithoutTheDriver", "w2kmixed", Road::DriverTooOld},
};

std::vector<OldWindowsCase> casesOfThisPrefix() {
    std::vector<OldWindowsCase> cases;
    const std::wstring prefix = currentPrefix();
    for (const OldWindowsCase& c : kOldWindows)
        if (prefix == std::wstring(c.prefix, c.prefix + strlen(c.prefix))) cases.push_back(c);
    return cases;
}

class OldWindows : public e2e::Journey, public testing::WithParamInterface<OldWindowsCase> {
protected:
    void SetUp() override {
        e2e::Journey::SetUp();
        if (GetParam().road == Road::DriverTooOld) {
            // One left by a run that was ended goes (the prefix's driver file is locked for this program).
            DeleteFileW(driverPath().c_str());
            ASSERT_FALSE(qh::test::fileExists(driverPath()));
        }
        if (GetParam().road != Road::ProgramRefuses) return;
        // The USB storage driver of Windows 2000 SP4, which the SDK checks.
        m_driver = driverPath();
        CreateDirectoryW(m_driver.substr(0, m_driver.rfind(L'\\')).c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(qh::test::unixToDos(L"" QH_E2E_USBSTOR).c_str(), m_driver.c_str(), FALSE));
    }
    static std::wstring driverPath() {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        return std::wstring(system) + L"\\drivers\\USBSTOR.SYS";
    }
    void TearDown() override {
        e2e::Journey::TearDown();
        if (!m_driver.empty()) DeleteFileW(m_driver.c_str());
    }
    // The serving copy's box with the program's string, answered with OK.
    HWND serverBox(DWORD server, UINT textId) {
        HWND box = waitBox(server, textId);
        if (box == nullptr) return nullptr;
        EXPECT_EQ(L"Error", e2e::windowText(box));
        EXPECT_EQ(L"OK", e2e::itemText(box, 1001));
        return box;
    }

    std::wstring m_driver;
};

TEST_P(OldWindows, RefusesToRun) {
    e2e::DriveSetup setup;
    setup.family = e2e::Family::PlainDisk;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive();
    HANDLE driveCopy = startFromDrive();
    ASSERT_NE(nullptr, driveCopy);
    const DWORD copyId = driveCopyId();

    if (GetParam().road == Road::PlainBox) {
        // The system's own box, shown while the program is constructed.
        HWND box = waitDialog(copyId, [](HWND d) { return e2e::hasItem(d, kSystemBoxText); });
        ASSERT_NE(nullptr, box) << "no plain message 114";
        EXPECT_EQ(programtest::programString(IDS_UNSUPPORTED_WINDOWS), e2e::itemText(box, kSystemBoxText));
        EXPECT_EQ(L"Error", e2e::windowText(box));
        answer(box, IDOK);
        EXPECT_TRUE(endsWithoutAnotherBox(driveCopy, copyId));
        EXPECT_EQ(0u, waitExit(driveCopy));
        EXPECT_TRUE(traces().contains(L"****** Starting Brimsel(", copyId));
        EXPECT_FALSE(traces().contains(L"CBrimselApp::InitInstance", copyId)) << "the program went on";
        EXPECT_FALSE(qh::test::fileExists(e2e::installedProgram())) << "installed on a refused system";
        return;
    }

    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    HANDLE process = e2e::Journey::server();
    if (GetParam().road == Road::ProgramRefuses) {
        HWND own = serverBox(server, IDS_UNSUPPORTED_WINDOWS);
        ASSERT_NE(nullptr, own) << "no message 114 from the program's own check";
        EXPECT_TRUE(traces().contains(L"Not Supported Version", server));
        EXPECT_FALSE(traces().contains(L"Run() fail", server)) << "114 came after the start failed";
        answer(own, 1001);
        HWND failed = serverBox(server, IDS_INIT_FAILED);
        ASSERT_NE(nullptr, failed) << "no message 115 after 114";
        EXPECT_TRUE(traces().contains(L"m_pVEXMain->Run() fail(1), maybe SDK init failure", server));
        answer(failed, 1001);
    } else if (GetParam().road == Road::DriverTooOld) {
        HWND failed = serverBox(server, IDS_INIT_FAILED);
        ASSERT_NE(nullptr, failed) << "no message 115 after the SDK's refusal";
        EXPECT_TRUE(traces().contains(L"m_pVEXMain->Run() fail(1), maybe SDK init failure", server));
        answer(failed, 1001);
    } else {
        HWND box = serverBox(server, IDS_UNSUPPORTED_WINDOWS);
        ASSERT_NE(nullptr, box) << "no message 114 after the SDK's refusal";
        EXPECT_TRUE(traces().contains(L"m_pVEXMain->Run() fail(2), maybe SDK init failure", server));
        answer(box, 1001);
    }
    EXPECT_TRUE(endsWithoutAnotherBox(process, server)) << "the program did not end after the answer";
    EXPECT_EQ(GetParam().road == Road::ProgramRefuses, traces().contains(L"Not Supported Version", server));
    EXPECT_FALSE(traces().contains(L"Device connected", server)) << "a drive was served";
}

INSTANTIATE_TEST_SUITE_P(Prefixes, OldWindows, testing::ValuesIn(casesOfThisPrefix()),
                         [](const testing::TestParamInfo<OldWindowsCase>& info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OldWindows);

}  // namespace
