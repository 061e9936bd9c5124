// The end of the session while files on the zone are open: the serving copy
// warns with message 104 inside the system's query. OK refuses the end of the
// session and keeps the zone open; Ignore logs out and lets the session end.

#include "Journey.h"

#include "DialogDriver.h"

#include "resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const wchar_t kPassword[] = L"Ending-Pass4";
const LPARAM kEndSessionLogoff = static_cast<LPARAM>(0x80000000u);

struct InUseCase {
    const char* name;
    int button;  // of message 104: 1 OK, 2 Ignore
    LRESULT answer;
    bool zoneOpenAfter;
};

class EndSessionInUse : public e2e::Journey, public testing::WithParamInterface<InUseCase> {};

TEST_P(EndSessionInUse, Message104DecidesTheAnswer) {
    const InUseCase& c = GetParam();
    e2e::DriveSetup setup;
    setup.zonePassword = kPassword;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive();
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    login(server, kPassword);
    ASSERT_TRUE(zoneOpen());
    // The file browser opened on the zone comes up late and in front; left
    // open it can take the click meant for the box.
    ASSERT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";
    // Files are open on the zone: the volume cannot be locked once.
    sim::Fault fault;
    fault.match = "volume:lock";
    ASSERT_TRUE(m_sim->addFault(driveId(), fault));

    std::atomic<LRESULT> answer(-1);
    std::atomic<bool> answered(false);
    std::thread system([&] {
        answer = e2e::sendToProcess(server, WM_QUERYENDSESSION, 0, kEndSessionLogoff, true);
        answered = true;
    });
    struct Join {
        std::thread& t;
        ~Join() { t.join(); }
    } join{system};
    HWND box = waitBox(server, IDS_SHUTDOWN_FILES_OPEN);
    ASSERT_NE(nullptr, box) << "no message 104";
    step(L"message-104");
    EXPECT_EQ(L"Warning", e2e::windowText(box));
    EXPECT_EQ(L"Ignore", e2e::itemText(box, 1002));
    EXPECT_FALSE(answered) << "the system was answered before the user";
    // By the button's command: a second file browser on the drive can still
    // come up over the box after the first one was closed.
    qh::dlgtest::Driver user([&](qh::dlgtest::Driver& d) { d.pressBoxButton(box, c.button, true); });
    EXPECT_TRUE(user.finish());
    ASSERT_TRUE(waitUntil([&] { return answered.load(); }, 120000)) << "the system got no answer";
    EXPECT_EQ(c.answer, answer.load());
    EXPECT_EQ(c.zoneOpenAfter, zoneOpen());
    for (HWND d : e2e::dialogsOf(server)) {
        EXPECT_FALSE(e2e::isMessageBox(d)) << "another box came";
        EXPECT_NE(L"Quillhaven Logout", e2e::windowText(d)) << "a confirmation was asked";
    }
    step(L"answered");
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0)) << "the program ended";
}

INSTANTIATE_TEST_SUITE_P(Buttons, EndSessionInUse,
                         testing::Values(InUseCase{"OkRefuses", 1, 0, true}, InUseCase{"IgnoreLogsOut", 2, 1, false}),
                         [](const testing::TestParamInfo<InUseCase>& info) { return info.param.name; });

}  // namespace
