// The system's session and power events reach the serving copy as the system
// sends them, to every top-level window of the process: the end of the
// session logs out without a confirmation, a suspend query and a console
// disconnect log out forcibly without a word, a resume and a console connect
// bring the login dialog back.

#include "Journey.h"

#include "resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const wchar_t kPassword[] = L"Session-Pass1";
const UINT kWmWtsSessionChange = 0x02B1;
const WPARAM kConsoleConnect = 1, kConsoleDisconnect = 2;
const LPARAM kEndSessionLogoff = static_cast<LPARAM>(0x80000000u);

class Session : public e2e::Journey {
protected:
    // Served with the zone open; the serving copy's process id.
    DWORD loggedIn() {
        e2e::DriveSetup setup;
        setup.zonePassword = kPassword;
        EXPECT_NE(0, plugDrive(setup));
        putProgramOnDrive();
        EXPECT_NE(nullptr, startFromDrive());
        const DWORD server = waitServer();
        if (server == 0) return 0;
        answerWelcome(server);
        login(server, kPassword);
        EXPECT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";
        return zoneOpen() ? server : 0;
    }
    // Answers what the program shows after a return, as a user does, until
    // the zone is open and the system's call has come back. The resume's scan
    // and the logout's re-enumeration run the start again, so welcomes and a
    // further login dialog can come before, inside or after the one the return
    // opens; of a modal chain only the enabled dialog is answered.
    void answerUntilLoggedIn(DWORD server, const std::atomic<bool>& returned) {
        bool shot = false;
        const DWORD start = GetTickCount();
        while (!(returned && zoneOpen())) {
            ASSERT_LT(GetTickCount() - start, 180000u) << "no login after the return";
            HWND top = nullptr;
            for (HWND d : e2e::dialogsOf(server))
                if (IsWindowEnabled(d)) {
                    top = d;
                    break;
                }
            if (top == nullptr) {
                Sleep(50);
                continue;
            }
            const std::wstring text = e2e::isMessageBox(top) ? e2e::itemText(top, 1000) : std::wstring();
            ASSERT_FALSE(e2e::isMessageBox(top)) << "message box: " << std::string(text.begin(), text.end());
            if (e2e::hasItem(top, IDC_EDIT_PASSWORD) && e2e::hasItem(top, IDC_CHECK_TRUST)) {
                if (!shot) step(L"back");
                shot = true;
                e2e::typeInto(top, IDC_EDIT_PASSWORD, kPassword);
                e2e::press(top, IDOK);
            } else if (e2e::hasItem(top, IDC_STATIC_CONFIRM) || e2e::hasItem(top, IDC_COMBO_LANGUAGE)) {
                // The login's confirmation or a welcome, by its button's command:
                // a click could land on a dialog that opens over it meanwhile.
                PostMessageW(top, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(top, IDOK)));
            } else {
                Sleep(50);
            }
            waitUntil([&] { return !IsWindow(top) || !IsWindowVisible(top) || !IsWindowEnabled(top); }, 30000);
        }
        EXPECT_TRUE(shot) << "no login dialog after the return";
    }
    bool noMessageBox(DWORD server) {
        for (HWND d : e2e::dialogsOf(server))
            if (e2e::isMessageBox(d)) return false;
        return true;
    }
};

struct EndCase {
    const char* name;
    LPARAM kind;
};

class SessionEnd : public Session, public testing::WithParamInterface<EndCase> {};

TEST_P(SessionEnd, LogsOutWithoutAsking) {
    const DWORD server = loggedIn();
    ASSERT_NE(0u, server);
    EXPECT_EQ(1, e2e::sendToProcess(server, WM_QUERYENDSESSION, 0, GetParam().kind));
    EXPECT_FALSE(zoneOpen());
    EXPECT_TRUE(noMessageBox(server));
    for (HWND d : e2e::dialogsOf(server)) EXPECT_NE(L"Quillhaven Logout", e2e::windowText(d)) << "asked";
    step(L"logged-out");
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SessionEnd,
                         testing::Values(EndCase{"LogOff", kEndSessionLogoff}, EndCase{"ShutDown", 0}),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

struct AwayCase {
    const char* name;
    UINT message;
    WPARAM away, back;
};

class SessionAway : public Session, public testing::WithParamInterface<AwayCase> {};

TEST_P(SessionAway, AwayLogsOutSilentlyAndBackAsksForThePassword) {
    const AwayCase& c = GetParam();
    const DWORD server = loggedIn();
    ASSERT_NE(0u, server);
    e2e::sendToProcess(server, c.message, c.away, 0);
    EXPECT_FALSE(zoneOpen()) << "the zone stayed open";
    EXPECT_TRUE(noMessageBox(server));
    // The logout opens the file browser on the drive: it comes up late, in
    // front, and would take the keys meant for the login.
    EXPECT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the logout";
    step(L"away");
    // The return is answered once the login has run: the system's call waits.
    std::atomic<bool> returned(false);
    std::thread system([&] {
        e2e::sendToProcess(server, c.message, c.back, 0);
        returned = true;
    });
    struct Join {
        std::thread& t;
        ~Join() { t.join(); }
    } join{system};
    answerUntilLoggedIn(server, returned);
    EXPECT_TRUE(returned) << "the return was not answered";
    EXPECT_TRUE(zoneOpen());
    EXPECT_TRUE(noMessageBox(server));
}

INSTANTIATE_TEST_SUITE_P(Events, SessionAway,
                         testing::Values(AwayCase{"Suspend", WM_POWERBROADCAST, 0 /* query suspend */, 7 /* resume */},
                                         AwayCase{"Console", kWmWtsSessionChange, kConsoleDisconnect, kConsoleConnect}),
                         [](const testing::TestParamInfo<AwayCase>& info) { return info.param.name; });

}  // namespace
