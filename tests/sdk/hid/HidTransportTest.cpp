// Smart-drive vendor commands over HID as a limited user, end to end: the
// HID executor, the transport's worker reading the input reports, the handle
// manager's cached handles and mutexes, the HID mutex across processes, and
// failures of the drive mid-exchange; the reports are checked on the drive's
// command log.

#include "../common/LogCapture.h"
#include "DeviceHandle.h"
#include "HIDExecWin.h"
#include "HIDHandleMgr.h"
#include "HidDrive.h"
#include "Mutex.h"
#include "PlatformFactory.h"
#include "PrivateCommand.h"
#include "PrivateExec.h"
#include "SimTestSupport.h"
#include "VendorIdentity.h"
#include "VersionFactory.h"

#include "sim/Bus.h"
#include "sim/HidHandles.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vorn;

namespace {

typedef std::vector<unsigned char> Bytes;

// Picks the records with one op out of a drive's log and keeps their order, so the tests can index
// them by position in the exchange. In these logs "hid-out" is a report written to the drive,
// "hid" a command the firmware ran and "hid-in" a report the drive sent back.
std::vector<sim::LogRecord> recordsOf(const std::vector<sim::LogRecord>& log, const char* op) {
    std::vector<sim::LogRecord> out;
    for (const auto& r : log)
        if (r.op == op) out.push_back(r);
    return out;
}

// The handle manager is a singleton shared by every test in the process. Its table is emptied
// before and after each test, because a handle or mutex left over from an earlier one would change
// the handle and reset counts checked here.
class HidTransportTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(m_sim->setAdministrator(false));
        HIDHandleMgrSingleton::Instance()->closeAll();
    }
    void TearDown() override {
        // Cached handles refer to this test's simulated drive, so they are let go before the base
        // class takes the simulation down.
        HIDHandleMgrSingleton::Instance()->closeAll();
        SimTest::TearDown();
    }
    // Plugs a smart drive (composite, with its HID interface) and describes it.
    void plugSmart(const wchar_t* id, CDeviceParams& drive) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
        driveDef.state.attentionAtAttach = false;
        plugNew(driveDef);
        // The manager looks up cached handles and mutexes by this serial, so it must be the one
        // the drive itself reports. It is widened character by character.
        serial.assign(driveDef.state.identity.serial.begin(), driveDef.state.identity.serial.end());
        // Cleared first, so that a second drive without a HID interface cannot pass the check
        // below with the path of the first.
        hidPath.clear();
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, id, sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) hidPath = i.path;
        ASSERT_FALSE(hidPath.empty());
        hidtest::describeHid(drive, hidPath.c_str(), serial.c_str());
    }
    // Counts the "usb" records whose byte 2 is 6, which is how a reset appears in the log. The
    // size test guards the index. The count runs from the plug or the last clearLog, so a test
    // that clears the log starts again at zero.
    int resets(const wchar_t* id) {
        int n = 0;
        for (const auto& r : m_sim->log(id))
            if (r.op == "usb" && r.request.size() > 2 && r.request[2] == 6) ++n;
        return n;
    }
    // The match string selects where the drive misbehaves. Only the action "transport" is
    // translated; with null or another text the Fault keeps its default action.
    bool addFault(const wchar_t* id, const char* match, const char* action = nullptr) {
        sim::Fault f;
        f.match = match;
        if (action && std::string(action) == "transport") f.action = sim::FaultAction::Transport;
        return m_sim->addFault(id, f);
    }

    // Both fields describe the drive plugged last. After two calls of plugSmart the first drive is
    // known only through its CDeviceParams.
    std::wstring serial;
    std::wstring hidPath;
};

// The smart drive's domain list: count, then 8-byte records.
TEST_F(HidTransportTest, VendorCommandTravelsInReportsAndComesBackThroughTheWorker) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    CVersionFactory factory(CVersionFactory::E_MODE_NON_ADMIN);
    // A non-administrator factory must choose the HID executor for this drive; the cast below
    // proves the type before anything is sent.
    CPrivateExec* executor = factory.getPrivateExec(&drive);
    ASSERT_NE(dynamic_cast<CPrivateExecHID*>(executor), nullptr);

    CDeviceHandle handle(&drive);
    CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    const unsigned char params[9] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    ASSERT_TRUE(command.setParams(params, 9));
    // Cleared after the plug, so the record counts and positions below belong to this one command.
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    ASSERT_TRUE(executor->execute(handle, command));
    // The exchange runs on the manager's cached handle, and the caller's own handle is not left
    // open.
    EXPECT_FALSE(handle.isOpen());

    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"smart", state));
    ASSERT_EQ(command.getData()[0], state.domains.size());
    // The first 8-byte record starts at byte 1, after the count, so bytes 5 to 8 are its last
    // four: the sector count, low byte first. The top byte is cast to unsigned long before the
    // shift, because a value of 0x80 or more shifted by 24 does not fit a signed int.
    EXPECT_EQ(command.getData()[5] | (command.getData()[6] << 8) | (command.getData()[7] << 16) |
                  (static_cast<unsigned long>(command.getData()[8]) << 24),
              state.domains[0].sectors);

    const auto log = m_sim->log(L"smart");
    const auto out = recordsOf(log, "hid-out");
    ASSERT_EQ(out.size(), 1u);
    // The expected command report. Byte 0 stays 0, bytes 1 and 2 hold the opcode 0x0021 low byte
    // first, and byte 3 starts the length, 0x80 for 128. Byte 7 is the number of data reports:
    // each carries 62 bytes after its leading byte, so 128 bytes need 3. The signature follows at
    // byte 11 and the nine parameters fill bytes 17 to 25.
    Bytes report(63, 0);
    const unsigned char head[] = {0x21, 0x00, 0x80, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    std::memcpy(&report[1], head, sizeof head);
    std::memcpy(&report[11], VEX_PRIVATE_SIGNATURE, 4);
    report[15] = 1;
    std::memcpy(&report[17], params, 9);
    EXPECT_EQ(out[0].request, report);

    // The firmware ran the command as its 12-byte block.
    const auto runs = recordsOf(log, "hid");
    ASSERT_EQ(runs.size(), 1u);
    // One leading 0xFF, two opcode bytes and nine parameter bytes make the 12. Nine parameters
    // therefore fill the block completely.
    const Bytes block = {0xFF, 0x21, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    EXPECT_EQ(runs[0].cdb, block);

    // Three data reports with the reply, then the status report.
    const auto in = recordsOf(log, "hid-in");
    ASSERT_EQ(in.size(), 4u);
    Bytes reply;
    // Dropping the leading byte of each report leaves 3 x 62 = 186 bytes. Only the first 128 are
    // the reply, so the comparison below stops there.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in[i].request[0], 0);
        reply.insert(reply.end(), in[i].request.begin() + 1, in[i].request.end());
    }
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 128), Bytes(command.getData(), command.getData() + 128));
    // The status report repeats the opcode in bytes 3 and 4, which ties it to this command. Bytes
    // 7 and 8 are the status word, and the OR is zero only if both are.
    EXPECT_EQ(in[3].request[3], 0x21);
    EXPECT_EQ(in[3].request[4], 0x00);
    EXPECT_EQ(in[3].request[7] | in[3].request[8], 0);

    CHIDExecWin* transport = dynamic_cast<CHIDExecWin*>(PlatformFactorySingleton::Instance()->getHIDExec());
    ASSERT_NE(transport, nullptr);
    // The worker outlives the exchange and stays ready for the next command instead of ending with
    // it.
    EXPECT_TRUE(transport->isRunning());
}

// 130 bytes do not fill whole reports, so this covers the padding on the way out as well as a
// command the firmware refuses after taking its data.
TEST_F(HidTransportTest, DataToTheDriveArrivesWholeAndAFailedStatusIsReported) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    CDeviceHandle handle(&drive);
    const Bytes data = sdktest::pattern(130, 5);
    CQ7PrivateCommand command(130, 0x7A7, CPrivateCommand::DIR_TO_DEVICE, CPrivateCommand::NO_UNIT);
    std::memcpy(command.getData(), data.data(), data.size());
    CPrivateExecHID executor;
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    // The firmware does not know the opcode: the status word says so.
    EXPECT_FALSE(executor.execute(handle, command));

    const auto log = m_sim->log(L"smart");
    const auto out = recordsOf(log, "hid-out");
    ASSERT_EQ(out.size(), 4u);  // command and three data reports
    Bytes sent;
    // Starts at 1 to skip the command report, and drops each leading byte so that only payload is
    // joined.
    for (size_t i = 1; i < out.size(); ++i) sent.insert(sent.end(), out[i].request.begin() + 1, out[i].request.end());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 130), data);
    // Three reports carry 186 bytes, so the last 56 are padding and must be zero, not leftovers
    // from memory.
    EXPECT_EQ(Bytes(sent.begin() + 130, sent.end()), Bytes(186 - 130, 0));
    const auto runs = recordsOf(log, "hid");
    ASSERT_EQ(runs.size(), 1u);
    // The firmware gets exactly the 130 bytes announced in the command report; the padding is not
    // passed on.
    EXPECT_EQ(runs[0].dataOut, data);
    const auto in = recordsOf(log, "hid-in");
    ASSERT_EQ(in.size(), 1u);
    // The status word is stored low byte first: 0x20 in byte 7 and 0x05 in byte 8 give 0x0520.
    EXPECT_EQ(in[0].request[7] | (in[0].request[8] << 8), 0x0520);  // illegal request, invalid opcode
    EXPECT_EQ(resets(L"smart"), 1);  // the first command's reset only: a failed status resets nothing
}

// The reset belongs to the creation of a cached handle, not to each command: three commands give
// one reset, and a fourth after closeHandle gives the second.
TEST_F(HidTransportTest, HandleManagerCachesOneHandlePerDriveAndResetsOnce) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    CHIDHandleMgr* manager = HIDHandleMgrSingleton::Instance();
    CPrivateExecHID executor;
    for (int i = 0; i < 3; ++i) {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        ASSERT_TRUE(executor.execute(handle, command)) << i;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(command.getData()), 4), "3.10");
    }
    EXPECT_EQ(resets(L"smart"), 1);
    EXPECT_EQ(manager->handleCount(), 1u);

    // The probe is never opened here; it only tells the manager which drive is meant.
    CDeviceHandle probe(&drive);
    {
        const TSharedPtr<CDeviceHandle> cached = manager->getHandle(probe);
        ASSERT_NE(cached.get(), nullptr);
        EXPECT_TRUE(cached->isOpen());  // reopened for a use
        // A second request for the same drive must return the same object, or the cache would hand
        // out competing handles.
        EXPECT_EQ(manager->getHandle(probe).get(), cached.get());
        cached->close();
    }

    const TSharedPtr<CMutex> hid = manager->getHIDMutex(serial.c_str());
    ASSERT_NE(hid.get(), nullptr);
    // The HID mutex is stored under a fixed prefix plus the serial, so asking for the full name
    // finds the same object. The name is what other processes share, so changing the prefix would
    // break the exclusion between them.
    EXPECT_EQ(manager->getMutexOf(L"VEX_SDK_HID_MUTEX_" + serial).get(), hid.get());
    const TSharedPtr<CMutex> composite = manager->getCompositeSwitchMutex(serial.c_str());
    ASSERT_NE(composite.get(), nullptr);
    EXPECT_NE(composite.get(), hid.get());
    // Without a serial no name can be formed, and the result is an empty pointer that a caller has
    // to check.
    EXPECT_EQ(manager->getHIDMutex(nullptr).get(), nullptr);

    manager->closeHandle(serial.c_str());
    EXPECT_EQ(manager->handleCount(), 0u);
    manager->closeHandle(serial.c_str());  // nothing cached: nothing happens

    // A new cached handle resets the drive again.
    {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        ASSERT_TRUE(executor.execute(handle, command));
    }
    // The log was not cleared in this test, so 2 is the total since the plug: one reset for each
    // of the two cached handles.
    EXPECT_EQ(resets(L"smart"), 2);
    manager->closeAll();
    EXPECT_EQ(manager->handleCount(), 0u);
    EXPECT_EQ(manager->mutexCount(), 0u);
}

// The two commands differ in reply length, 24 bytes in one data report against 128 bytes in three,
// so a report delivered to the wrong drive would show up in the checked data.
TEST_F(HidTransportTest, TwoDrivesShareTheWorkerWithoutMixingReports) {
    CDeviceParams first, second;
    plugSmart(L"one", first);
    plugSmart(L"two", second);
    CPrivateExecHID executor;
    for (int i = 0; i < 2; ++i) {
        CDeviceHandle a(&first), b(&second);
        CQ7PrivateCommand ca(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        CQ7PrivateCommand cb(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        ASSERT_TRUE(executor.execute(a, ca));
        ASSERT_TRUE(executor.execute(b, cb));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ca.getData()), 4), "3.10");
        EXPECT_EQ(cb.getData()[0], 1);
    }
    // The local handles went away with each round, yet one cached handle per drive remains.
    EXPECT_EQ(HIDHandleMgrSingleton::Instance()->handleCount(), 2u);
}

// Each thread gets a job of its own, so the counter needs no lock; the test reads it after the
// thread has ended. The drive is borrowed and must outlive the thread.
struct ParallelJob {
    CDeviceParams* drive;
    int succeeded;
};

DWORD WINAPI runCommands(LPVOID parameter) {
    ParallelJob* job = static_cast<ParallelJob*>(parameter);
    CPrivateExecHID executor;
    for (int i = 0; i < 5; ++i) {
        CDeviceHandle handle(job->drive);
        CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        // The first reply byte is the domain count, 1 for these drives. Checking it as well as the
        // result catches an exchange that succeeded with another command's data.
        if (executor.execute(handle, command) && command.getData()[0] == 1) ++job->succeeded;
    }
    return 0;
}

// Exchanges with two drives on two threads at once: each gets its own
// reports. A read that waited out its time-out would fail its command.
TEST_F(HidTransportTest, ParallelExchangesWithTwoDrives) {
    CDeviceParams first, second;
    plugSmart(L"one", first);
    plugSmart(L"two", second);
    ParallelJob jobs[2] = {{&first, 0}, {&second, 0}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = ::CreateThread(nullptr, 0, runCommands, &jobs[i], 0, nullptr);
    // One timed-out read costs about 10 seconds (20 x 500 ms), so even five of them on a thread
    // end within this limit and show up as a low count, not as a hang.
    ASSERT_EQ(::WaitForMultipleObjects(2, threads, TRUE, 120000), static_cast<DWORD>(WAIT_OBJECT_0));
    for (HANDLE t : threads) ::CloseHandle(t);
    EXPECT_EQ(jobs[0].succeeded, 5);
    EXPECT_EQ(jobs[1].succeeded, 5);
}

TEST_F(HidTransportTest, InputRingOf128Buffers) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    HANDLE h = sysdev::CreateFileW(hidPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ULONG n = 0;
    EXPECT_TRUE(sysdev::HidD_GetNumInputBuffers(h, &n));
    // 32 is the size before anyone sets it; the change to 128 is read back to show that it took
    // effect.
    EXPECT_EQ(n, 32u);
    EXPECT_TRUE(sysdev::HidD_SetNumInputBuffers(h, 128));
    EXPECT_TRUE(sysdev::HidD_GetNumInputBuffers(h, &n));
    EXPECT_EQ(n, 128u);
    EXPECT_FALSE(sysdev::HidD_SetNumInputBuffers(h, 1));
    // Reports must be 63 bytes.
    DWORD written = 0;
    // One byte more than a report, the smallest excess, is already refused.
    unsigned char report[64] = {};
    EXPECT_FALSE(sysdev::WriteFile(h, report, 64, &written, nullptr));
    sysdev::CloseHandle(h);

    // The ring calls failing only log: the command still gets through.
    ASSERT_TRUE(addFault(L"smart", "hid:buffers"));
    // The handle above was opened directly, so the manager's table is still empty and this command
    // has to set up a new cached handle with the fault in place.
    CDeviceHandle handle(&drive);
    CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    CPrivateExecHID executor;
    EXPECT_TRUE(executor.execute(handle, command));
}

TEST_F(HidTransportTest, SecondProcessWaitsForTheHidMutex) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    // The child process uses the mutex for the same serial, so holding it here stands for an
    // exchange in progress in this process.
    const TSharedPtr<CMutex> mutex = HIDHandleMgrSingleton::Instance()->getHIDMutex(serial.c_str());
    ASSERT_NE(mutex.get(), nullptr);
    ASSERT_EQ(mutex->lock(), 0);

    wchar_t module[MAX_PATH];
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring exe(module);
    // Keeps the directory with its trailing separator: C:\t\Tests.exe becomes C:\t\HidChild.exe.
    // The child must therefore lie beside the test program.
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"HidChild.exe";
    // The program and the HID path are quoted so that spaces in them do not split the arguments.
    // The string is not const, because CreateProcessW may write to its command-line buffer.
    std::wstring commandLine = L"\"" + exe + L"\" \"" + hidPath + L"\" " + serial;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(::CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // While the mutex is held the child sends nothing.
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 1500), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(recordsOf(m_sim->log(L"smart"), "hid-out").empty());
    EXPECT_EQ(mutex->unlock(), 0);
    ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts at a value other than 0, so a failed query of the exit code cannot pass as success.
    DWORD code = 9;
    ::GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    const auto out = recordsOf(m_sim->log(L"smart"), "hid-out");
    ASSERT_EQ(out.size(), 1u);
    // The process id shows that the report came from the child and not from an exchange in this
    // process.
    EXPECT_EQ(out[0].pid, pi.dwProcessId);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

TEST_F(HidTransportTest, DriveGoneMidExchangeFailsTheCommand) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    ASSERT_TRUE(addFault(L"smart", "hid:unplug"));
    // The previous mask is kept because the log handler is shared; the test must leave the levels
    // as it found them.
    const unsigned int levels = getLogHandler()->levelMask();
    getLogHandler()->addLevels(LEVEL_TRACE);
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    // Lines captured earlier must not satisfy the search below.
    log.clear();
    CPrivateExecHID executor;
    {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        EXPECT_FALSE(executor.execute(handle, command));
    }
    // The pending read failed; a read time-out ends the exchange without this line.
    EXPECT_TRUE(log.contains(L"CHIDExecWinTask::operator read error"));
    // Removes only what this test added. If trace was already on, LEVEL_TRACE & ~levels is 0 for
    // it and nothing is switched off.
    getLogHandler()->removeLevels(LEVEL_TRACE & ~levels);
    // Gone for good: the handle does not open.
    CDeviceHandle handle(&drive);
    CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    EXPECT_FALSE(executor.execute(handle, command));
}

// Takes the drive's cached handle and the whole table away, over and over,
// as a removal and the SDK's last release do, until told to stop.
struct Closer {
    CHIDHandleMgr* manager;
    std::wstring serial;
    // Written by the test's thread and read by the worker, both through Interlocked calls.
    volatile LONG stop;
    int rounds;
};

DWORD WINAPI closeRepeatedly(LPVOID parameter) {
    Closer* closer = static_cast<Closer*>(parameter);
    // Exchanging 0 for 0 changes nothing, so this is an atomic read of the stop flag.
    while (::InterlockedCompareExchange(&closer->stop, 0, 0) == 0) {
        closer->manager->closeHandle(closer->serial.c_str());
        ::Sleep(1);
        // Also takes the mutexes out of the table, so a running exchange can lose both its handle
        // and its mutex there.
        closer->manager->closeAll();
        ++closer->rounds;
    }
    return 0;
}

// Owns the thread for the length of a scope. The thread works on m_closer by address, so the
// object has to stay where it is until join has returned; the destructor sees to that when a test
// leaves early.
class CloserThread {
public:
    explicit CloserThread(const std::wstring& serial) : m_closer{HIDHandleMgrSingleton::Instance(), serial, 0, 0} {
        m_thread = ::CreateThread(nullptr, 0, closeRepeatedly, &m_closer, 0, nullptr);
    }
    ~CloserThread() { join(); }
    bool started() const { return m_thread != nullptr; }
    // Stops the thread; the number of rounds it made.
    int join() {
        // A second call finds the thread handle null and only returns the count, so a test may
        // call join itself and still let the destructor run.
        if (m_thread != nullptr) {
            ::InterlockedExchange(&m_closer.stop, 1);
            ::WaitForSingleObject(m_thread, 30000);
            ::CloseHandle(m_thread);
            m_thread = nullptr;
        }
        return m_closer.rounds;
    }

private:
    Closer m_closer;
    HANDLE m_thread = nullptr;
};

// Exchanges go on while their cached handle and mutex leave the manager's
// table: each holds what it uses, and every handle opened is closed once.
TEST_F(HidTransportTest, HandlesAndMutexesTakenOutOfTheTableDuringExchanges) {
    CDeviceParams drive;
    plugSmart(L"racing", drive);
    // The checks at the end use differences from this point, so handles counted earlier do not
    // matter.
    const sim::HidHandleCounts before = sim::hidHandleCounts(L"racing");
    CPrivateExecHID executor;
    int succeeded = 0;
    CloserThread closer(serial);
    ASSERT_TRUE(closer.started());
    for (int i = 0; i < 20; ++i) {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        if (executor.execute(handle, command) && command.getData()[0] == 1) ++succeeded;
    }
    // At least one full round must have run, otherwise the exchanges were never disturbed and the
    // test would prove nothing.
    EXPECT_GT(closer.join(), 0);
    // The last exchange may have cached a handle after the closer's final round. Without this call
    // it would count as opened but not closed.
    HIDHandleMgrSingleton::Instance()->closeAll();
    // Nothing the exchanges used went away under them.
    EXPECT_EQ(succeeded, 20);
    const sim::HidHandleCounts after = sim::hidHandleCounts(L"racing");
    // Without this check, no handle opened at all would satisfy the equality below as 0 == 0.
    EXPECT_GT(after.opened, before.opened);
    EXPECT_EQ(after.opened - before.opened, after.closed - before.closed);
}

// A holder of the cached handle or of a mutex keeps it after the table let
// go of it; the last holder closes the handle.
TEST_F(HidTransportTest, LastHolderClosesTheCachedHandle) {
    CDeviceParams drive;
    plugSmart(L"holder", drive);
    CHIDHandleMgr* manager = HIDHandleMgrSingleton::Instance();
    CDeviceHandle probe(&drive);
    ASSERT_NE(probe.open(0, -1), INVALID_HANDLE_VALUE);
    // From here the table and this pointer share the cached handle. It is not const because the
    // test gives up its share later.
    TSharedPtr<CDeviceHandle> held = manager->getHandle(probe);
    ASSERT_NE(held.get(), nullptr);
    ASSERT_TRUE(held->isOpen());
    const TSharedPtr<CMutex> mutex = manager->getHIDMutex(serial.c_str());
    ASSERT_NE(mutex.get(), nullptr);
    ASSERT_EQ(mutex->lock(), 0);
    // Taken after the handles are open, so any rise in the closed count comes from the steps that
    // follow.
    const sim::HidHandleCounts before = sim::hidHandleCounts(L"holder");

    manager->closeHandle(serial.c_str());
    manager->closeAll();
    EXPECT_EQ(manager->handleCount(), 0u);
    EXPECT_EQ(manager->mutexCount(), 0u);
    EXPECT_TRUE(held->isOpen());
    EXPECT_EQ(sim::hidHandleCounts(L"holder").closed, before.closed);
    // The mutex is still locked when the table drops it, and must still be valid to unlock.
    EXPECT_EQ(mutex->unlock(), 0);

    // Meanwhile an exchange caches a handle of its own.
    CPrivateExecHID executor;
    {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        EXPECT_TRUE(executor.execute(handle, command));
    }
    EXPECT_EQ(manager->handleCount(), 1u);
    // The exchange could not find the held handle in the table, so the manager made a second one;
    // the two are separate objects.
    EXPECT_NE(manager->getHandle(probe).get(), held.get());
    const sim::HidHandleCounts during = sim::hidHandleCounts(L"holder");
    // Gives up this pointer's share. As the table no longer has one, the handle is closed at once
    // and the closed count rises by exactly one.
    held.release();
    EXPECT_EQ(sim::hidHandleCounts(L"holder").closed, during.closed + 1);
    // Closed last, so that the probe's own handle does not disturb the counts above.
    probe.close();
}

// The drive leaves mid-exchange while its removal closes the cached handle:
// the exchange fails, nothing crashes, the handle is closed once.
TEST_F(HidTransportTest, RemovalDuringAnExchange) {
    CDeviceParams drive;
    plugSmart(L"removed", drive);
    const sim::HidHandleCounts before = sim::hidHandleCounts(L"removed");
    ASSERT_TRUE(addFault(L"removed", "hid:unplug"));
    CPrivateExecHID executor;
    {
        // Declared inside the block so that its destructor joins the thread before the final
        // closeAll and the counts are taken.
        CloserThread closer(serial);
        ASSERT_TRUE(closer.started());
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        EXPECT_FALSE(executor.execute(handle, command));
    }
    HIDHandleMgrSingleton::Instance()->closeAll();
    EXPECT_EQ(HIDHandleMgrSingleton::Instance()->handleCount(), 0u);
    const sim::HidHandleCounts after = sim::hidHandleCounts(L"removed");
    EXPECT_GT(after.opened, before.opened);
    EXPECT_EQ(after.opened - before.opened, after.closed - before.closed);
}

TEST_F(HidTransportTest, FailedCommandWriteResetsAndTheNextCommandWorks) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    ASSERT_TRUE(addFault(L"smart", "vendor:0x103", "transport"));
    CPrivateExecHID executor;
    {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        EXPECT_FALSE(executor.execute(handle, command));
    }
    EXPECT_EQ(resets(L"smart"), 2);  // the first use, then the failed write
    CDeviceHandle handle(&drive);
    // A different opcode from the one the fault matches, so the result shows that the drive
    // recovered from the failed write.
    CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    EXPECT_TRUE(executor.execute(handle, command));
    EXPECT_EQ(command.getData()[0], 1);
}

// The drive's answer lacks its status report: the read times out (20 tries
// of 500 ms) and the exchange fails; the next command is not disturbed.
TEST_F(HidTransportTest, ShortReplyFailsAfterTheReadTimeOut) {
    CDeviceParams drive;
    plugSmart(L"smart", drive);
    ASSERT_TRUE(addFault(L"smart", "hid:short"));
    CPrivateExecHID executor;
    {
        CDeviceHandle handle(&drive);
        CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        EXPECT_FALSE(executor.execute(handle, command));
    }
    // The 128-byte reply needs three data reports; the fourth, with the status, is the missing
    // one.
    EXPECT_EQ(recordsOf(m_sim->log(L"smart"), "hid-in").size(), 3u);
    CDeviceHandle handle(&drive);
    CQ7PrivateCommand command(24, 0x103, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    EXPECT_TRUE(executor.execute(handle, command));
}

}  // namespace
