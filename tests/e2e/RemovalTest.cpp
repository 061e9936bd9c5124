// The served drive removed while a dialog is open: message 25, and once it is
// answered every dialog goes and the program ends. Another drive plugged and
// removed meanwhile changes nothing that the user sees.

#include "Journey.h"

#include "resource.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kPassword[] = L"Remove-Pass8";

class Removal : public e2e::Journey {
protected:
    DWORD serveToTheLogin() {
        e2e::DriveSetup setup;
        setup.zonePassword = kPassword;
        EXPECT_NE(0, plugDrive(setup));
        putProgramOnDrive();
        EXPECT_NE(nullptr, startFromDrive());
        const DWORD server = waitServer();
        if (server == 0) return 0;
        answerWelcome(server);
        return waitLogin(server) != nullptr ? server : 0;
    }
};

TEST_F(Removal, DuringTheLoginShows25AndEnds) {
    const DWORD server = serveToTheLogin();
    ASSERT_NE(0u, server);
    step(L"login");
    ASSERT_TRUE(m_sim->unplug(driveId()));
    HWND box = waitBox(server, IDS_DEVICE_REMOVED);
    ASSERT_NE(nullptr, box) << "no message 25";
    step(L"message-25");
    EXPECT_EQ(L"Warning", e2e::windowText(box));
    EXPECT_TRUE(traces().contains(L"Begin:\tCVEXUIMgr::DeActivateConsole", server));
    e2e::pressBox(box, 1);
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    EXPECT_TRUE(e2e::dialogsOf(server).empty());
    step(L"ended");
}

TEST_F(Removal, AnotherDrivesArrivalAndRemovalChangeNothing) {
    const DWORD server = serveToTheLogin();
    ASSERT_NE(0u, server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    // A second drive of the family, on a letter of its own.
    const size_t connected = traces().count(L"Device connected", server);
    const size_t disconnected = traces().count(L"End:\tCWinVEXMain::OnDeviceDisconnected", server);
    const std::wstring other = L"other" + std::to_wstring(GetCurrentProcessId());
    ASSERT_NE(0, plugOtherSmartDrive(other));
    EXPECT_TRUE(waitUntil([&] { return traces().count(L"Device connected", server) > connected; }));
    ASSERT_TRUE(m_sim->unplug(other));
    // The removal has been handled once its handler has ended.
    EXPECT_TRUE(
        waitUntil([&] { return traces().count(L"End:\tCWinVEXMain::OnDeviceDisconnected", server) > disconnected; }));
    step(L"login-unchanged");
    EXPECT_TRUE(IsWindowVisible(dialog));
    for (HWND d : e2e::dialogsOf(server)) EXPECT_FALSE(e2e::isMessageBox(d)) << "a message box came";
    EXPECT_FALSE(traces().contains(L"Begin:\tCVEXUIMgr::DeActivateConsole", server));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0));
}

}  // namespace
