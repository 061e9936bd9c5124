// The device wait of a build whose document makes it a few seconds: with no
// drive of the program's to serve, the splash stays up for the wait, then
// goes, message 112 tells and the program ends once it is answered. With the
// drive served, the wait's end only hides the splash.

#include "Journey.h"

#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>

namespace {

const DWORD kWaitMs = QH_E2E_WAIT_MS;
const wchar_t kPassword[] = L"Waiting-Pass2";

bool isSplash(HWND dialog) {
    return e2e::windowText(dialog) == L"Quillhaven" && GetWindow(dialog, GW_CHILD) == nullptr;
}

class DeviceWait : public e2e::Journey {};

TEST_F(DeviceWait, NoDriveToServeShows112AfterTheWaitAndEnds) {
    e2e::DriveSetup setup;
    setup.family = e2e::Family::PlainDisk;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive(qh::test::unixToDos(L"" QH_E2E_SHORT_WAIT));
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    HWND splash = waitDialog(server, isSplash);
    ASSERT_NE(nullptr, splash) << "no splash";
    step(L"splash");
    HWND box = waitBox(server, IDS_UNSUPPORTED_DRIVE);
    ASSERT_NE(nullptr, box) << "no message 112";
    step(L"message-112");
    EXPECT_FALSE(IsWindowVisible(splash)) << "the splash stayed";
    DWORD shown = 0, timer = 0;
    ASSERT_TRUE(traces().firstAt(L"Begin:\tCVEXUIMgr::ShowConsole", server, shown));
    ASSERT_TRUE(traces().firstAt(L"Begin:\tCVEXUIMgr::OnTimer", server, timer));
    EXPECT_GE(timer - shown, kWaitMs - 500) << "the wait ended early";
    EXPECT_TRUE(traces().contains(L"GetVEXProxy fail, AfxPostQuitMessage(0)", server));
    EXPECT_FALSE(traces().contains(L"Device connected", server)) << "the plain disk was served";
    e2e::pressBox(box, 1);
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
}

TEST_F(DeviceWait, WithTheDriveServedTheWaitOnlyHidesTheSplash) {
    e2e::DriveSetup setup;
    setup.zonePassword = kPassword;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive(qh::test::unixToDos(L"" QH_E2E_SHORT_WAIT));
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(traces().waitFor(L"End:\tCVEXUIMgr::OnTimer", server)) << "the wait did not end";
    step(L"login-after-the-wait");
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(traces().contains(L"GetVEXProxy fail", server));
    for (HWND d : e2e::dialogsOf(server)) {
        EXPECT_FALSE(e2e::isMessageBox(d)) << "a message box came";
        EXPECT_FALSE(isSplash(d)) << "the splash is up";
    }
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0));
}

}  // namespace
