// The SDK utilities' readiness and access waits, configuration flags,
// flushes, thread starts and drive queries, on simulated drives.

#include "DeviceHandle.h"
#include "SDKUtils.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "TestSupport.h"
#include "UFDImpl.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vorn;
using sdktest::commandsOf;
using sdktest::describe;
using sdktest::families;

namespace {

// Each test plugs its drives through plug(), which keeps the id in m_id. fault(), log() and
// logged() then act on the drive plugged last, so a test with several drives must set m_id itself
// to reach another one.
class SDKUtilsTest : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        // The log capture is shared by the whole process. Without the clear, a line logged by an
        // earlier test could satisfy said() or add to countSaid().
        qh::test::LogCapture::instance().clear();
    }
    // Type 3 stands for the model's default configuration and changes nothing; another type
    // rewrites the configuration before the drive is attached. Attention is off unless asked for,
    // so the first command does not meet a unit attention.
    wchar_t plug(sim::Model model, const wchar_t* id, uint32_t classicType = 3, bool attention = false) {
        sim::DriveSpec driveDef = sim::defaultDrive(model, id);
        driveDef.state.attentionAtAttach = attention;
        if (classicType != 3) sim::setClassicConfiguration(driveDef, classicType, 8192);
        m_id = id;
        return plugNew(driveDef);
    }
    // A negative count makes the fault last for good. ASSERT_TRUE leaves only this helper when it
    // fails; the calling test records the failure and runs on.
    void fault(sim::FaultAction action, int remaining, uint8_t key = 0x04) {
        sim::Fault f;
        f.action = action;
        f.remaining = remaining;
        f.key = key;
        ASSERT_TRUE(m_sim->addFault(m_id, f));
    }
    std::vector<sim::LogRecord> log() { return m_sim->log(m_id); }
    // Counts by the first byte of the command block: 0x00 is TEST UNIT READY, 0x03 REQUEST SENSE
    // and 0xFF the lead byte of the vendor commands.
    size_t logged(unsigned char opcode) { return commandsOf(log(), opcode).size(); }
    bool said(const std::wstring& text) { return qh::test::LogCapture::instance().contains(text); }
    int countSaid(const std::wstring& text) { return qh::test::LogCapture::instance().count(text); }

    std::wstring m_id;
};

// The last column is the number of TEST UNIT READY commands the poll may send. A unit attention
// costs one extra try, while a not-ready answer ends the poll at once as secured, although the
// fault would last for good.
TEST_F(SDKUtilsTest, PollForUnitReady) {
    struct Case {
        const char* name;
        bool attention;
        sim::FaultAction action;
        int faults;
        int result;
        size_t commands;
    } cases[] = {
        {"ready", false, sim::FaultAction::Check, 0, CSDKUtils::UNIT_READY, 1},
        {"unit attention first", true, sim::FaultAction::Check, 0, CSDKUtils::UNIT_READY, 2},
        {"not ready for good", false, sim::FaultAction::NotReady, -1, CSDKUtils::UNIT_SECURED, 1},
        {"fails twenty times", false, sim::FaultAction::Check, 20, CSDKUtils::UNIT_NOT_READY, 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own drive, poll0 to poll3, so command counts and leftover faults of
        // one case cannot reach the next.
        const std::wstring id = L"poll" + std::to_wstring(n++);
        const wchar_t letter = plug(sim::Model::Smart, id.c_str(), 3, c.attention);
        if (c.faults != 0) fault(c.action, c.faults);
        // SetUp runs once for the whole table, so the captured lines have to be dropped again for
        // each case.
        qh::test::LogCapture::instance().clear();
        CDeviceParams drive;
        describe(drive, letter, &families().q7, L"3.10");
        CDeviceHandle handle(&drive);
        const DWORD start = qh::test::monotonicMs();
        EXPECT_EQ(CSDKUtils::PollForUnitReady(handle), c.result);
        const DWORD elapsed = qh::test::monotonicMs() - start;
        EXPECT_EQ(logged(0x00), c.commands);
        // Only failed tries log this line. Two commands of which the second succeeds give one
        // line, twenty failures give twenty, and the secured case gives none although its one
        // command failed.
        EXPECT_EQ(countSaid(L"The device is not ready yet - test#"),
                  c.result == CSDKUtils::UNIT_SECURED ? 0 : static_cast<int>(c.commands) - (c.result == 1 ? 1 : 0));
        if (c.result == CSDKUtils::UNIT_NOT_READY) {
            // Twenty tries in at least 1800 ms means an average of 90 ms or more for each, so the
            // poll pauses between them. The tries are numbered from 0, which makes test#19 the
            // last.
            EXPECT_GE(elapsed, 1800u);
            EXPECT_TRUE(said(L"test#19"));
        }
        if (c.result == CSDKUtils::UNIT_SECURED) {
            EXPECT_TRUE(said(L"unit is secured"));
        }
        if (c.result == CSDKUtils::UNIT_READY) {
            EXPECT_TRUE(said(L"Test unit ready ok"));
        }
    }
}

// On a type 1 drive the wait asks for the configuration, then sends one more vendor command, and
// reports ready on those two answers alone.
TEST_F(SDKUtilsTest, WaitForReadyTakesTheSecureShortcut) {
    const wchar_t letter = plug(sim::Model::Classic, L"secure", 1);
    ASSERT_NE(letter, 0);
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(CSDKUtils::WaitForReady(handle));
    EXPECT_TRUE(said(L"SECURE flag is on, device is not logged in. Assuming ready."));
    const auto vendor = commandsOf(log(), 0xFF);
    ASSERT_EQ(vendor.size(), 2u);
    // The vendor opcode sits in bytes 1 and 2, low byte first: 0x60 and 0x03 give 0x360. The order
    // of the two records matters, as the configuration query has to come first.
    EXPECT_EQ(vendor[0].cdb[1] | (vendor[0].cdb[2] << 8), 0x360);
    EXPECT_EQ(vendor[1].cdb[1] | (vendor[1].cdb[2] << 8), 0x40);
    // No REQUEST SENSE shows that the result came from the shortcut and not from a drive that
    // happened to be ready.
    EXPECT_EQ(logged(0x03), 0u);
}

// Two obstacles are pending at once, the injected not-ready answers and the attention of the
// attach. The wait must outlast both, at the cost of one REQUEST SENSE for each.
TEST_F(SDKUtilsTest, WaitForReadyRepeatsRequestSenseUntilReady) {
    const wchar_t letter = plug(sim::Model::Classic, L"pulse", 3, true);
    fault(sim::FaultAction::NotReady, 3);
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(CSDKUtils::WaitForReady(handle));
    // Three not-ready answers, the attention of the attach, then ready.
    EXPECT_EQ(logged(0x03), 5u);
    EXPECT_EQ(commandsOf(log(), 0xFF).size(), 1u);  // the configuration query only: type 3 is not SECURE
    EXPECT_TRUE(said(L"CSDKUtils::WaitForReady - WaitForReady ok"));
    // The handle was closed on entry, so the wait opened it for itself and must close it again.
    // WaitForReadyIsBounded checks the opposite case, where the caller's open handle stays open.
    EXPECT_FALSE(handle.isOpen());
}

TEST_F(SDKUtilsTest, WaitForReadyIsBounded) {
    const wchar_t letter = plug(sim::Model::Smart, L"never");
    fault(sim::FaultAction::NotReady, -1);
    CDeviceParams drive;
    describe(drive, letter, &families().q7, L"3.10");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    const DWORD start = qh::test::monotonicMs();
    EXPECT_FALSE(CSDKUtils::WaitForReady(handle, 500));
    const DWORD elapsed = qh::test::monotonicMs() - start;
    // Only the lower bound is checked: the wait may not give up before its 500 ms are over. At
    // least four queries in that time show that it keeps asking instead of sleeping once.
    EXPECT_GE(elapsed, 500u);
    EXPECT_GE(logged(0x03), 4u);
    EXPECT_EQ(commandsOf(log(), 0xFF).size(), 0u);  // firmware below "4.3": no configuration query
    EXPECT_TRUE(said(L"CSDKUtils::WaitForReady - WaitForReady failed"));
    EXPECT_TRUE(handle.isOpen());
}

TEST_F(SDKUtilsTest, WaitForReadyEndsWhenTheDriveVanishes) {
    const wchar_t letter = plug(sim::Model::Smart, L"gone");
    CDeviceParams drive;
    describe(drive, letter, &families().q7, L"3.10");
    CDeviceHandle handle(&drive);
    // Opening before the unplug makes the wait work on a handle whose drive has gone, rather than
    // end early because the open fails.
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(m_sim->unplug(L"gone"));
    // Without a limit only the drive's going can end the wait.
    EXPECT_FALSE(CSDKUtils::WaitForReady(handle, INFINITE));
    EXPECT_TRUE(said(L"CSDKUtils::WaitForReady - WaitForReady failed"));
}

// The limited-user flag is set in the globals of a process, so a child process carries it and the
// other tests here keep their rights. The endless not-ready fault would fail any real query, and
// the empty log shows that none was sent.
TEST_F(SDKUtilsTest, LimitedUserCountsAsReadyWithoutCommands) {
    const wchar_t letter = plug(sim::Model::Classic, L"limited", 3);
    fault(sim::FaultAction::NotReady, -1);
    const std::wstring child = qh::test::besideProgram(L"TransportChild.exe");
    // The child describes the drive itself, from the letter alone, as a VEX drive with firmware
    // 4.70, which is why a Classic model is plugged here.
    EXPECT_EQ(qh::test::runProcess(L"\"" + child + L"\" waitready " + std::wstring(1, letter)), 0u);
    EXPECT_TRUE(log().empty());
}

TEST_F(SDKUtilsTest, WaitForAccessOnAReadyVolume) {
    const wchar_t letter = plug(sim::Model::Disk, L"disk");
    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(CSDKUtils::WaitForAccess(handle));
    EXPECT_TRUE(said(std::wstring(L"CSDKUtils::WaitForAccess - Access approved at ") + letter + L":\\"));
}

TEST_F(SDKUtilsTest, WaitForAccessUntilTheVolumeBecomesReady) {
    const wchar_t letter = plug(sim::Model::Classic, L"secure", 1);
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    // The helper thread is driven by the captured log and not by a fixed delay, so the drive
    // changes while the wait is running, however slow the machine is.
    std::thread later([this] {
        // Once the wait has found the volume not ready twice.
        EXPECT_TRUE(qh::test::LogCapture::instance().waitFor(L"is not ready ---", 2));
        // setState() is given a whole state, so the current one is read first and just the type is
        // changed. If an assertion fails here, only the lambda returns, and the wait on the main
        // thread then runs without the change.
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(L"secure", state));
        state.classic.type = 3;  // the public area is presented from now on
        ASSERT_TRUE(m_sim->setState(L"secure", state));
    });
    // This has to be EXPECT and not ASSERT: returning before the join would destroy a running
    // std::thread, which ends the whole process.
    EXPECT_TRUE(CSDKUtils::WaitForAccess(handle));
    later.join();
    EXPECT_GE(countSaid(L"is not ready ---"), 2);
    EXPECT_TRUE(said(L"Access approved at"));
}

TEST_F(SDKUtilsTest, WaitForAccessWhenTheDriveVanishes) {
    const wchar_t letter = plug(sim::Model::Classic, L"secure", 1);
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    std::thread later([this] {
        // Once the wait has found the volume not ready.
        EXPECT_TRUE(qh::test::LogCapture::instance().waitFor(L"is not ready ---"));
        m_sim->unplug(L"secure");
    });
    const DWORD start = qh::test::monotonicMs();
    EXPECT_FALSE(CSDKUtils::WaitForAccess(handle));
    later.join();
    // Nineteen gaps of 200 ms between twenty tries add up to 3800 ms. A vanished drive therefore
    // does not cut the wait short, unlike in WaitForReady.
    EXPECT_GE(qh::test::monotonicMs() - start, 3800u);
    // Every try says what it found: not ready until the drive went, then no
    // volume at all.
    const int notReady = countSaid(L"is not ready ---");
    const int gone = countSaid(L"Path not found, no device is mounted at");
    EXPECT_GE(notReady, 1);
    EXPECT_GE(gone, 1);
    // How the tries split between the two messages depends on when the unplug lands, but their sum
    // does not: every one of the twenty tries logs exactly one of them.
    EXPECT_EQ(20, notReady + gone);
    EXPECT_TRUE(said(L"Path not found, no device is mounted at " + std::wstring(1, letter) + L":\\ --- 19"));
}

TEST_F(SDKUtilsTest, WaitForAccessWithoutARemovableVolume) {
    CDeviceParams drive;
    describe(drive, L'C', &families().any, L"1.00");  // a fixed disk only
    CDeviceHandle handle(&drive);
    const DWORD start = qh::test::monotonicMs();
    EXPECT_FALSE(CSDKUtils::WaitForAccess(handle));
    EXPECT_GE(qh::test::monotonicMs() - start, 3800u);
    // With no removable letter the path in the message is empty, which leaves two spaces before
    // the dashes. The wait still goes through all its tries, numbered 0 to 19.
    EXPECT_TRUE(said(L"no device is mounted at  --- 19"));
}

TEST_F(SDKUtilsTest, ConfigurationFlags) {
    const wchar_t secure = plug(sim::Model::Classic, L"secure", 1);
    const wchar_t plain = plug(sim::Model::Classic, L"plain", 3);
    {
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(L"plain", state));
        // With the CD disallowed, the plain drive differs from the secure one in every flag but
        // CONFIG_DISK_ALLOWED.
        state.classic.allowCd = false;
        ASSERT_TRUE(m_sim->setState(L"plain", state));
    }
    // Firmware 4.20 is too old for the query: no command is sent, the flags come back as 0 and the
    // call still succeeds. Version 4.30 is already new enough.
    struct Case {
        const wchar_t* id;
        wchar_t letter;
        const wchar_t* firmware;
        unsigned int flags;
        size_t commands;
    } cases[] = {
        {L"secure", secure, L"4.70",
         CSDKUtils::CONFIG_SECURE | CSDKUtils::CONFIG_WITH_CD | CSDKUtils::CONFIG_CD_ALLOWED |
             CSDKUtils::CONFIG_DISK_ALLOWED,
         1},
        {L"plain", plain, L"4.30", CSDKUtils::CONFIG_DISK_ALLOWED, 1},
        {L"plain", plain, L"4.20", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        // Two of the cases share the plain drive, so its log is emptied before each count.
        m_sim->clearLog(c.id);
        CDeviceParams drive;
        describe(drive, c.letter, &families().vex, c.firmware);
        CDeviceHandle handle(&drive);
        // A start value with bits set proves that the flags are written even when no command is
        // sent or the query fails.
        unsigned int flags = 0xFFFF;
        EXPECT_TRUE(CSDKUtils::getConfigurationFlags(handle, flags));
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(m_sim->log(c.id).size(), c.commands);
    }
    m_id = L"plain";
    fault(sim::FaultAction::Check, 1, 0x05);
    CDeviceParams drive;
    describe(drive, plain, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    unsigned int flags = 0xFFFF;
    // A failed query also yields 0 flags, just like old firmware, so only the return value tells
    // the two apart.
    EXPECT_FALSE(CSDKUtils::getConfigurationFlags(handle, flags));
    EXPECT_EQ(flags, 0u);
}

TEST_F(SDKUtilsTest, FlushesOfVolumesAndHandles) {
    const wchar_t letter = plug(sim::Model::Disk, L"disk");
    const std::wstring root = simtest::rootOf(letter);
    EXPECT_EQ(CSDKUtils::flushVolume(root.c_str()), 0);
    EXPECT_TRUE(said(L"CPrivateAreaImpl::logout --- success to flush file buffers."));
    EXPECT_EQ(sdktest::recordsOf(log(), "flush").size(), 1u);

    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CSDKUtils::flushHandle(handle.get()));
    // The log is not cleared in between, so the volume flush above and this handle flush make two
    // records.
    EXPECT_EQ(sdktest::recordsOf(log(), "flush").size(), 2u);
    EXPECT_FALSE(CSDKUtils::flushHandle(INVALID_HANDLE_VALUE));

    sim::Fault failing;
    // The fault matches the flush alone, so the volume still opens. A failed flush and a failed
    // open both return 105, and only the logged message tells which step went wrong.
    failing.match = "volume:flush";
    ASSERT_TRUE(m_sim->addFault(L"disk", failing));
    EXPECT_EQ(CSDKUtils::flushVolume(root.c_str()), 105);
    EXPECT_TRUE(said(L"CPrivateAreaImpl::logout --- failed to flush file buffers."));

    EXPECT_EQ(CSDKUtils::flushVolume(L"C:\\qh-no-such-folder\\"), 105);
    EXPECT_TRUE(said(L"CPrivateAreaImpl::logout --- CreateFile failed"));
}

// Counts the runs of a member started by startThread(). The fields are atomic because many threads
// may be inside run() at once, and m_done is raised last: once it shows a run, that run's value
// and thread id are stored.
class Worker {
public:
    int run(int value) {
        m_thread = GetCurrentThreadId();
        m_sum += value;
        ++m_done;
        return 0;
    }
    std::atomic<DWORD> m_thread{0};
    std::atomic<int> m_sum{0};
    std::atomic<int> m_done{0};
};

TEST_F(SDKUtilsTest, ThreadStartsRunTheMemberOnANewThread) {
    Worker worker;
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(CSDKUtils::startThread(&worker, &Worker::run, i));
    // Waits up to 500 times 10 ms, about five seconds. The worker lives on this stack, so the runs
    // have to be over before the test returns.
    for (int i = 0; i < 500 && worker.m_done < 40; ++i) Sleep(10);
    ASSERT_EQ(worker.m_done, 40);
    // The values 1 to 40 add up to 820, so a lost argument, or one handed to the wrong thread in
    // place of another, shows in the sum.
    EXPECT_EQ(worker.m_sum, 40 * 41 / 2);
    EXPECT_NE(worker.m_thread, GetCurrentThreadId());
}

// The system hands out the lowest free handle slot: when the thread's handle
// was closed, a handle made after the thread gets the slot it had.
TEST_F(SDKUtilsTest, ThreadStartsCloseTheirHandles) {
    Worker worker;
    int reused = 0;
    for (int i = 1; i <= 20; ++i) {
        // Creating and closing an event reveals the lowest free slot at this moment, which the new
        // thread's handle is then expected to take.
        HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(probe);
        ASSERT_TRUE(CSDKUtils::startThread(&worker, &Worker::run, i));
        for (int n = 0; n < 500 && worker.m_done < i; ++n) Sleep(2);
        // m_done rises inside the thread, before it has ended, so a short pause lets the thread
        // finish before the slot is tested again.
        Sleep(20);
        HANDLE after = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(after);
        if (after == probe) ++reused;
    }
    // Other activity in the process can take a slot in between, so five misses are allowed. A
    // handle left open would keep its slot in every round and leave hardly any match.
    EXPECT_GE(reused, 15);
}

TEST_F(SDKUtilsTest, DriveQueries) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"cd");
    // Type 2 gives the drive a second unit: a disk with its own letter and a CD with another.
    sim::setClassicConfiguration(driveDef, 2, 8192);
    const wchar_t disk = plugNew(driveDef, 0);
    const wchar_t cd = m_sim->letter(L"cd", 1);
    ASSERT_NE(cd, 0);
    // The argument is a zero-based letter index, so C: is 2. A removable disk gives 1, a CD 2 and
    // the fixed disk 0.
    EXPECT_EQ(CSDKUtils::getDriveTypeCode(disk - L'A'), 1);
    EXPECT_EQ(CSDKUtils::getDriveTypeCode(cd - L'A'), 2);
    EXPECT_EQ(CSDKUtils::getDriveTypeCode(2), 0);  // C:

    CDeviceParams params;
    describe(params, disk, &families().vex, L"4.70");
    CUFDImpl device(params);
    unsigned int count = 0;
    EXPECT_EQ(CSDKUtils::getLunsNum(&device, count), 0);
    EXPECT_EQ(count, 2u);
    CDeviceParams bare;
    CUFDImpl noTraits(bare);
    // A device without traits and a null device fail with the same code, 104.
    EXPECT_EQ(CSDKUtils::getLunsNum(&noTraits, count), 104);
    EXPECT_EQ(CSDKUtils::getLunsNum(nullptr, count), 104);

    // The lookup works on the device's own mount points, so E needs no real volume. Letter case is
    // ignored, and an unknown letter or a null device gives NO_DOMAIN.
    ASSERT_TRUE(device.addMountPoint(L'E', 3));
    EXPECT_EQ(CSDKUtils::getDomainIndexByDriveLetter(L'e', &device), 3);
    EXPECT_EQ(CSDKUtils::getDomainIndexByDriveLetter(L'E', &device), 3);
    EXPECT_EQ(CSDKUtils::getDomainIndexByDriveLetter(L'F', &device), CSDKUtils::NO_DOMAIN);
    EXPECT_EQ(CSDKUtils::getDomainIndexByDriveLetter(L'E', nullptr), CSDKUtils::NO_DOMAIN);
}

}  // namespace
