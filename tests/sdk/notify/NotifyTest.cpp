// The cross-process update broadcast: the serial checksum against the native
// cksum table, the registered sender messages, updates that come back to the
// sending process's own windows, and a second process that receives and sends.

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SenderMessages.h"
#include "TestSupport.h"
#include "TransparentReconnectionsManager.h"

#include "qh/WideFormat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using devtest::Posted;
using devtest::TestWindow;

namespace {

// Brings the SDK up once for the whole test program and takes it down after the last test, so the
// tests below share one SDK state and have to give back the drives they add. If init fails, the
// fatal assertion makes googletest skip the tests instead of running them against a stopped SDK.
class SdkEnvironment : public testing::Environment {
public:
    void SetUp() override {
        devtest::useOwnSimulatorRoot();
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
    }
    void TearDown() override { vorn::SDK::fini(); }
};

// The variable exists to make the registration run during static initialization, before main
// starts the tests. Googletest owns the environment and deletes it.
testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new SdkEnvironment);

// Converts byte by byte without decoding. A byte above 0x7F may be sign-extended, 0xE9 to 0xFFE9
// for instance, but its low byte survives, and that is the part the checksum uses.
std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

TEST(SerialChecksum, TableAgreesWithTheCksumUtility) {
    const std::wstring path = qh::test::unixToDos(qh::test::env(L"QH_CKSUM_CASES"));
    std::ifstream in(path.c_str());
    ASSERT_TRUE(in.good()) << path.c_str();
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        // A leftover carriage return would count as part of the text and change its checksum.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The first tab separates the decimal checksum from the text, so the text itself may
        // contain further tabs.
        const size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab) << line;
        const unsigned long expected = std::stoul(line.substr(0, tab));
        const std::string text = line.substr(tab + 1);
        EXPECT_EQ(expected, vorn::computeChecksum(widen(text).c_str())) << text;
        ++cases;
    }
    // A file that is empty or holds just comments would otherwise pass without comparing anything.
    EXPECT_GE(cases, 10);
}

TEST(SerialChecksum, OnlyTheLowByteOfEachCharacterCounts) {
    EXPECT_EQ(vorn::computeChecksum(L"A"), vorn::computeChecksum(L"\u0141"));
    // The low bytes of the right-hand string are 0x53, 0x45, 0x52, 0x2D and 0x41, which spell
    // SER-A.
    EXPECT_EQ(vorn::computeChecksum(L"SER-A"), vorn::computeChecksum(L"\u0153\u0145\u0152\u032D\u0141"));
    EXPECT_NE(vorn::computeChecksum(L"A"), vorn::computeChecksum(L"B"));
    // Null is treated like the empty string, whose POSIX cksum is 4294967295.
    EXPECT_EQ(0xFFFFFFFFul, vorn::computeChecksum(L""));
    EXPECT_EQ(0xFFFFFFFFul, vorn::computeChecksum(nullptr));
}

TEST(SenderMessages, OneRegisteredMessagePerCode) {
    EXPECT_EQ(17u, vorn::senderMessageMap().size());
    for (unsigned int code = 1; code <= 17; ++code) {
        const std::wstring name = qh::format(L"SDK_SenderName_%u", code);
        // Windows returns the same id to every caller that registers the same name in a session,
        // so registering it again here yields the id the SDK must have stored.
        const UINT message = RegisterWindowMessageW(name.c_str());
        EXPECT_EQ(message, vorn::CSDKUtils::getMessageOfCode(code)) << code;
        // Registered ids start at 0xC000. This also catches a failed registration, where both
        // sides of the comparison above could be 0.
        EXPECT_GE(message, 0xC000u);
    }
    // 0 stands for a code without a message; 0 and 18 are the neighbours of the valid range 1 to
    // 17.
    EXPECT_EQ(0u, vorn::CSDKUtils::getMessageOfCode(0));
    EXPECT_EQ(0u, vorn::CSDKUtils::getMessageOfCode(18));
}

// Each test gets its own listening window and a list of the drives it has added. The usual course
// is hold(), then a broadcast, then a look at what was posted to the window.
class Broadcast : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::addHWNDListener(m_window.get(), nullptr);
        devtest::waitForPass();
        ASSERT_NE(nullptr, vorn::CSDKUtils::getSDKWindow());
    }
    void TearDown() override {
        // The SDK outlives the test, so its drives are taken out again and the queue is drained
        // before the next test starts.
        for (const vorn::CDeviceParams& params : m_held) devtest::queueRemoval(params);
        devtest::waitForQueue();
    }
    void hold(const wchar_t* serial) {
        vorn::CDeviceParams params = devtest::record(serial, 0);
        ASSERT_TRUE(devtest::queueArrival(params));
        // Recorded before the connect message is checked, so that TearDown removes the drive even
        // when that check fails. Collecting the message here also keeps it out of the results the
        // test examines later.
        m_held.push_back(params);
        const std::vector<Posted> connected = devtest::collect(m_window.get(), 1);
        ASSERT_EQ(1u, connected.size());
        ASSERT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
    }
    // A second SDK process; the event tells when it is ready.
    std::wstring childCommand(const std::wstring& arguments) const {
        // The program path is quoted because it may contain blanks. The arguments are not, so
        // serials and event names must be free of them.
        return L"\"" + qh::test::besideProgram(L"NotifyChild.exe") + L"\" " + arguments;
    }

    TestWindow m_window;
    std::vector<vorn::CDeviceParams> m_held;
};

TEST_F(Broadcast, UpdatesComeBackToTheSendersOwnWindows) {
    hold(L"NT-OWN-1");
    struct Case {
        unsigned int code;
        UINT message;
        LPARAM updateType;
    };
    // Codes 5 to 8 arrive as one message whose lParam is the code minus 4, so code 7 gives update
    // type 3. Codes 4 and 1 have messages of their own with lParam 0.
    const Case cases[] = {{5, vorn::WM_VEX_DEVICE_UPDATED, 1}, {6, vorn::WM_VEX_DEVICE_UPDATED, 2},
                          {7, vorn::WM_VEX_DEVICE_UPDATED, 3}, {8, vorn::WM_VEX_DEVICE_UPDATED, 4},
                          {4, vorn::WM_VEX_DEVICE_EVENT4, 0},  {1, vorn::WM_VEX_DEVICE_CONNECTED, 0}};
    for (const Case& c : cases) {
        // The sender's own window runs inside the broadcast: the message is
        // posted before the call returns.
        EXPECT_TRUE(vorn::CSDKUtils::notifyDeviceUpdate(L"NT-OWN-1", c.code, 0)) << c.code;
        // Taking the message out in each round keeps it from being mistaken for the answer to the
        // next code.
        const std::vector<Posted> posted = devtest::collect(m_window.get(), 1);
        ASSERT_EQ(1u, posted.size()) << c.code;
        EXPECT_EQ(c.message, posted[0].message) << c.code;
        EXPECT_EQ(c.updateType, posted[0].lParam) << c.code;
    }
}

TEST_F(Broadcast, ReconnectionAnnouncementsAndForeignDrivesPostNothing) {
    hold(L"NT-OWN-2");
    vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
    // The announcement registers a waiting reconnection of the kind: code 10,
    // data byte 1 = 3 arrivals.
    EXPECT_TRUE(vorn::CSDKUtils::notifyDeviceUpdate(L"NT-OWN-2", 10, 0x0300));
    EXPECT_TRUE(manager->isRegistered(L"NT-OWN-2"));
    // True means that the broadcast went out, not that anyone holds the drive. An unknown serial
    // must not register a reconnection either.
    EXPECT_TRUE(vorn::CSDKUtils::notifyDeviceUpdate(L"NT-NOT-HELD", 5, 0));
    EXPECT_FALSE(manager->isRegistered(L"NT-NOT-HELD"));
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 300).empty());

    // Its removal and first two arrivals are swallowed; the third is one update.
    const vorn::CDeviceParams drive = devtest::record(L"NT-OWN-2", 0);
    ASSERT_TRUE(devtest::queueRemoval(drive));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(devtest::queueArrival(drive));
        ASSERT_TRUE(devtest::waitForQueue());
    }
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 200).empty());
    ASSERT_TRUE(devtest::queueArrival(drive));
    const std::vector<Posted> posted = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), posted[0].message);
    // Type 6 follows the same rule as the plain updates: announced code 10 minus 4.
    EXPECT_EQ(6, posted[0].lParam);
    // The posted message does not prove that the registration is already gone, so this polls for
    // up to 500 times 10 ms, about 5 s.
    for (int i = 0; i < 500 && manager->isRegistered(L"NT-OWN-2"); ++i) Sleep(10);
    EXPECT_FALSE(manager->isRegistered(L"NT-OWN-2"));
}

TEST_F(Broadcast, CodesWithoutMessageAreNotSent) {
    hold(L"NT-OWN-3");
    EXPECT_FALSE(vorn::CSDKUtils::notifyDeviceUpdate(L"NT-OWN-3", 0, 0));
    EXPECT_FALSE(vorn::CSDKUtils::notifyDeviceUpdate(L"NT-OWN-3", 18, 0));
    // The call beneath notifyDeviceUpdate refuses 0x100 as well, although the checksum belongs to
    // a drive that is held.
    EXPECT_FALSE(vorn::CSDKUtils::sendNotifyMsgUpdate(0x100, vorn::computeChecksum(L"NT-OWN-3")));
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 200).empty());
}

TEST_F(Broadcast, OnlyRegisteredMessagesAreTheSDKs) {
    hold(L"NT-OWN-4");
    // The checksum matches a held drive, so a refusal below must come from the message id. 0xBFFF
    // and 0x10000 lie directly outside the registered range 0xC000 to 0xFFFF.
    const LPARAM checksum = static_cast<LPARAM>(vorn::computeChecksum(L"NT-OWN-4"));
    EXPECT_FALSE(vorn::CSDKUtils::handlePrivateMessage(0xBFFF, checksum, 5));
    EXPECT_FALSE(vorn::CSDKUtils::handlePrivateMessage(0x10000, checksum, 5));
    // Outside the range the window's default procedure answers.
    EXPECT_EQ(0, SendMessageW(vorn::CSDKUtils::getSDKWindow(), WM_USER + 7, checksum, 5));
    // A registered message of another program is consumed without effect.
    const UINT foreign = RegisterWindowMessageW(L"QhSomeOtherProgramsMessage");
    // The answer 1 means consumed, and it is the same for a held drive's checksum as for the
    // arbitrary 12345 below.
    EXPECT_EQ(1, SendMessageW(vorn::CSDKUtils::getSDKWindow(), foreign, checksum, 5));
    EXPECT_EQ(1, SendMessageW(vorn::CSDKUtils::getSDKWindow(), foreign, 12345, 5));
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 200).empty());
}

// A named event shared with the child process. It has to exist before the child starts, because
// the child opens it by name and does not create it. Process id and counter keep the names of
// parallel runs and successive tests apart.
class ReadyEvent {
public:
    ReadyEvent() : m_name(qh::format(L"QhNotifyReady-%u-%u", GetCurrentProcessId(), ++s_count)) {
        // Manual reset and initially unset: once set it stays set, so a signal given before the
        // child begins to wait is not lost.
        m_handle = CreateEventW(nullptr, TRUE, FALSE, m_name.c_str());
    }
    ~ReadyEvent() { CloseHandle(m_handle); }
    const std::wstring& name() const { return m_name; }
    bool wait(DWORD ms) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    void set() const { SetEvent(m_handle); }

private:
    static unsigned int s_count;
    std::wstring m_name;
    HANDLE m_handle;
};
unsigned int ReadyEvent::s_count = 0;

TEST_F(Broadcast, SecondProcessHoldingTheDriveReceivesTheUpdate) {
    hold(L"NT-SHARED-1");
    ReadyEvent ready;
    qh::test::ChildProcess child(childCommand(L"receive NT-SHARED-1 " + ready.name()));
    ASSERT_TRUE(child.started());
    // The broadcast must wait until the child's window has heard of the drive; sent earlier, it
    // could pass before the child was listening.
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_TRUE(vorn::CSDKUtils::notifyDeviceUpdate(L"NT-SHARED-1", 6, 0));
    // The child exits with 100 plus the update type, and code 6 is type 2.
    EXPECT_EQ(102u, child.wait());
    const std::vector<Posted> own = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, own.size());
    EXPECT_EQ(2, own[0].lParam);
}

TEST_F(Broadcast, UpdateSentByASecondProcessArrivesHere) {
    hold(L"NT-SHARED-2");
    ReadyEvent ready;
    qh::test::ChildProcess child(childCommand(L"send NT-SHARED-2 8 " + ready.name()));
    ASSERT_TRUE(child.started());
    // Can be set at once, since hold() has already confirmed the drive here. The child still waits
    // for its own drive before it sends code 8.
    ready.set();
    EXPECT_EQ(0u, child.wait());
    const std::vector<Posted> posted = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), posted[0].message);
    EXPECT_EQ(4, posted[0].lParam);
}

// Two different serial numbers with one checksum: both holders act.
TEST_F(Broadcast, CollidingChecksumsReachBothHolders) {
    // The broadcast carries the checksum, not the serial, so receivers cannot tell these two
    // drives apart. The assertion makes sure the pair really collides before the rest relies on
    // it.
    ASSERT_EQ(vorn::computeChecksum(L"IXQA9F0H0NSBJYBB"), vorn::computeChecksum(L"NQNBFFKBTUUFD3PS"));
    hold(L"NQNBFFKBTUUFD3PS");
    ReadyEvent ready;
    qh::test::ChildProcess child(childCommand(L"receive IXQA9F0H0NSBJYBB " + ready.name()));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(ready.wait(20000));
    EXPECT_TRUE(vorn::CSDKUtils::notifyDeviceUpdate(L"IXQA9F0H0NSBJYBB", 5, 0));
    EXPECT_EQ(101u, child.wait());
    const std::vector<Posted> own = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, own.size());
    EXPECT_EQ(1, own[0].lParam);
}

// Needs a separate process, because the fixture's listeners give this one an SDK window. The child
// adds no listener and exits with 0 when the update is refused.
TEST(BroadcastWithoutPollWindow, UpdateCannotBeSent) {
    const std::wstring command = L"\"" + qh::test::besideProgram(L"NotifyChild.exe") + L"\" nowindow NT-LONELY";
    EXPECT_EQ(0u, qh::test::runProcess(command));
}

}  // namespace
