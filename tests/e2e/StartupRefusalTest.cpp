// Drives the program does not serve: message 26 and the end once answered,
// with nothing opened on the drive. And a drive whose zone is already open
// when the program starts: it offers the logout, and a logout ends it.

#include "Journey.h"

#include "resource.h"

#include <gtest/gtest.h>
#include <fstream>

namespace {

const wchar_t kPassword[] = L"Refuse-Pass3";

struct RefusalCase {
    const char* name;
    e2e::Family family;
    const char* classicFirmware;
    bool launcherArchive;  // "Dockhub.zip" on the smart drive's CD letter
};

class Refusal : public e2e::Journey, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, Shows26AndEnds) {
    const RefusalCase& c = GetParam();
    e2e::DriveSetup setup;
    setup.family = c.family;
    if (c.classicFirmware) setup.classicFirmware = c.classicFirmware;
    ASSERT_NE(0, plugDrive(setup));
    if (c.launcherArchive) {
        const std::wstring zip = m_sim->volumeFolder(driveId(), 1) + L"\\Dockhub.zip";
        std::ofstream(std::string(zip.begin(), zip.end()).c_str()) << "zip";
    }
    putProgramOnDrive();
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    HWND box = waitBox(server, IDS_DEVICE_NOT_ENABLED);
    ASSERT_NE(nullptr, box) << "no message 26";
    step(L"message-26");
    EXPECT_EQ(L"Error", e2e::windowText(box));
    EXPECT_TRUE(traces().contains(L"Init fail, return false", server));
    e2e::pressBox(box, 1);
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    EXPECT_FALSE(zoneOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Drives, Refusal,
    testing::Values(RefusalCase{"ClassicOfAnotherGeneration", e2e::Family::Classic, "6.509", false},
                    RefusalCase{"ClassicOfTheFirstGeneration", e2e::Family::Classic, "3.50", false},
                    RefusalCase{"SmartWithTheLauncher", e2e::Family::Smart, nullptr, true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

class ZoneOpenAtStart : public e2e::Journey {};

TEST_F(ZoneOpenAtStart, LogoutIsOfferedAndEndsTheProgram) {
    e2e::DriveSetup setup;
    setup.zonePassword = kPassword;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive();
    ASSERT_NE(nullptr, startFromDrive());
    DWORD server = waitServer();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    login(server, kPassword);
    ASSERT_TRUE(zoneOpen());
    ASSERT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";
    // The program goes without a word (as at a crash); the zone stays open.
    ASSERT_TRUE(TerminateProcess(e2e::Journey::server(), 1));
    ASSERT_NE(~0u, waitExit(e2e::Journey::server()));
    ASSERT_TRUE(zoneOpen());
    // The letter shows the zone: the program is started from there.
    putProgramOnDrive();
    ASSERT_NE(nullptr, startFromDrive());
    server = waitServer();
    ASSERT_NE(0u, server);
    // No welcome: an open zone is offered its logout at once.
    HWND confirm = waitDialog(server, [](HWND d) {
        return e2e::hasItem(d, IDC_STATIC_CONFIRM) && e2e::windowText(d) == L"Quillhaven Logout";
    });
    ASSERT_NE(nullptr, confirm) << "no logout offered";
    step(L"logout-offered");
    e2e::press(confirm, IDOK);
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    EXPECT_FALSE(zoneOpen());
}

}  // namespace
