// A second launch while the installed copy serves the drive: the logout
// shortcut the login left on the drive starts the installed copy with the
// drive's letter; that process finds the drive served, hands the launch to
// the serving copy and ends at once. With the zone open the serving copy asks
// to log out (OK closes the zone and ends the program, Cancel keeps both);
// with the login dialog open that dialog comes to the front and nothing else
// changes.

#include "Journey.h"

#include "TestSupport.h"
#include "resource.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

namespace {

const wchar_t kPassword[] = L"Second-Pass6";

struct Shortcut {
    std::wstring target, arguments;
};

// The shortcut's target and arguments as the system's shell reads them.
Shortcut readShortcut(const std::wstring& path) {
    Shortcut shortcut;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return shortcut;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH] = {};
            if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) shortcut.target = text;
            if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) shortcut.arguments = text;
        }
        file->Release();
    }
    link->Release();
    return shortcut;
}

class SecondLaunch : public e2e::Journey {
protected:
    void SetUp() override {
        e2e::Journey::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        CoUninitialize();
        e2e::Journey::TearDown();
    }
    // The drive with a zone, served; the serving copy's process id.
    DWORD serve() {
        e2e::DriveSetup setup;
        setup.zonePassword = kPassword;
        EXPECT_NE(0, plugDrive(setup));
        putProgramOnDrive();
        EXPECT_NE(nullptr, startFromDrive());
        return waitServer();
    }
    // Starts the program as the shortcut does; it ends at once.
    void launchAgain(const Shortcut& shortcut) {
        qh::test::ChildProcess again(qh::test::quote(shortcut.target) + L" " + shortcut.arguments);
        ASSERT_TRUE(again.started());
        EXPECT_NE(~0u, again.wait(60000)) << "the second launch did not end";
    }
    HWND waitLogoutConfirmation(DWORD server) {
        return waitDialog(server, [](HWND d) {
            return e2e::hasItem(d, IDC_STATIC_CONFIRM) && e2e::windowText(d) == L"Quillhaven Logout";
        });
    }
};

TEST_F(SecondLaunch, TheShortcutLogsOutOnOkAndTheProgramEnds) {
    const DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    login(server, kPassword);
    ASSERT_TRUE(zoneOpen());
    const Shortcut shortcut = readShortcut(std::wstring(1, letter()) + L":\\Logout Quillhaven.lnk");
    EXPECT_EQ(0, _wcsicmp(e2e::installedProgram().c_str(), shortcut.target.c_str()));
    EXPECT_EQ(std::wstring(1, letter()), shortcut.arguments);
    ASSERT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";

    launchAgain(shortcut);
    HWND confirm = waitLogoutConfirmation(server);
    ASSERT_NE(nullptr, confirm) << "no logout confirmation";
    step(L"logout-confirmation");
    EXPECT_TRUE(zoneOpen());
    e2e::press(confirm, IDOK);
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    EXPECT_FALSE(zoneOpen());
    EXPECT_TRUE(traces().contains(L"Exit application, AfxPostQuitMessage(0)", server));
    step(L"ended");
}

TEST_F(SecondLaunch, CancelKeepsTheZoneOpenAndTheProgramRunning) {
    const DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    login(server, kPassword);
    ASSERT_TRUE(zoneOpen());
    const Shortcut shortcut = readShortcut(std::wstring(1, letter()) + L":\\Logout Quillhaven.lnk");
    ASSERT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";

    launchAgain(shortcut);
    HWND confirm = waitLogoutConfirmation(server);
    ASSERT_NE(nullptr, confirm);
    e2e::press(confirm, IDCANCEL);
    EXPECT_TRUE(traces().waitFor(L"Failed logout", server));
    EXPECT_TRUE(zoneOpen());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0)) << "the program ended";
    step(L"still-served");
}

TEST_F(SecondLaunch, WhileTheLoginIsOpenItComesToTheFront) {
    const DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    // Something else in front of it: a window of this process.
    HWND other = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"other", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, other);
    SetForegroundWindow(other);
    SetWindowPos(other, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_NE(dialog, GetForegroundWindow());

    Shortcut shortcut;
    shortcut.target = e2e::installedProgram();
    shortcut.arguments = std::wstring(1, letter());
    launchAgain(shortcut);
    EXPECT_TRUE(traces().waitFor(L"The privacy zone is logged-out", server));
    const DWORD start = GetTickCount();
    while (GetForegroundWindow() != dialog && GetTickCount() - start < 30000) Sleep(20);
    EXPECT_EQ(dialog, GetForegroundWindow()) << "the login dialog is not in front";
    step(L"login-in-front");
    DestroyWindow(other);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(zoneOpen());
    for (HWND d : e2e::dialogsOf(server)) EXPECT_NE(L"Quillhaven Logout", e2e::windowText(d));
}

}  // namespace
