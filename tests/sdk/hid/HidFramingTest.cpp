// The HID exchange against a recording transport: the command header and
// report layout, the reports expected per command, the data phase in both
// directions, the status check, the resets of the drive's HID protocol (seen
// as reads of its reset string on a simulated smart drive) and the HID mutex.

#include "DeviceHandle.h"
#include "HIDCommand.h"
#include "HIDExec.h"
#include "HidDrive.h"
#include "PrivateCommand.h"
#include "SimTestSupport.h"
#include "VendorIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace vorn;

namespace {

// Runs the HID exchange with scripted replies and checks the 63-byte reports it writes, the reply
// counts it announces, the number of reads and the final result. A test typically builds a private
// command, wraps it in a CHIDCommand, queues replies in a CRecordingExec, calls the exec with a
// handle and then inspects what was recorded. The recorder stands in for report transport only,
// while resets are counted in the log of the simulated drive that the fixture plugs in. The
// fixture also shares that drive's serial through a global, so that a second thread can probe the
// mutex named after it.
typedef std::vector<unsigned char> Bytes;

class CRecordingExec : public CHIDExec {
public:
    // The reserved value is pinned to zero so that a test can compare a whole command report byte
    // for byte.
    void prepare(CHIDCommand& command) override {
        ++prepared;
        command.setReserved(0);
    }
    // The report is recorded before the outcome is decided, so a write that fails still appears in
    // written and expected. The caller must supply at least 63 readable bytes.
    bool writeReport(CDeviceHandle&, const unsigned char* report, CHIDCommand&, unsigned long count) override {
        written.push_back(Bytes(report, report + 63));
        expected.push_back(count);
        if (onWrite) onWrite();
        // After the push, size() is the 1-based number of this write. The default failWrite of 0
        // therefore never matches and no write fails.
        return written.size() != failWrite;
    }
    // An empty queue plays a report that never arrives. The attempt is counted first, so reads
    // includes the failed one.
    bool readReport(HANDLE, unsigned char* buffer, unsigned long length) override {
        ++reads;
        if (replies.empty()) return false;
        // Queued replies are 63 bytes long, so the copy is capped there even if the caller asks
        // for more.
        std::memcpy(buffer, replies.front().data(), length < 63 ? length : 63);
        replies.pop_front();
        return true;
    }

    std::vector<Bytes> written;
    std::vector<unsigned long> expected;
    std::deque<Bytes> replies;
    size_t failWrite = 0;  // 1-based number of the write that fails
    int reads = 0;
    int prepared = 0;
    // Called inside each write, on the exchange's own thread, so a test can look at state that
    // exists only while the exchange runs.
    void (*onWrite)() = nullptr;
};

// Byte 0 stays zero and the payload starts at byte 1, which leaves room for 62 bytes. A shorter
// payload is zero-padded: 4 bytes fill r[1] to r[4] and the other 58 stay zero.
Bytes dataReport(const Bytes& payload) {
    Bytes r(63, 0);
    std::memcpy(&r[1], payload.data(), payload.size() < 62 ? payload.size() : 62);
    return r;
}

// Both values are stored low byte first: opcode 0x0360 gives r[3] = 0x60 and r[4] = 0x03, and
// status 0x0520 gives r[7] = 0x20 and r[8] = 0x05.
Bytes statusReport(unsigned short opcode, unsigned short status) {
    Bytes r(63, 0);
    r[3] = static_cast<unsigned char>(opcode);
    r[4] = static_cast<unsigned char>(opcode >> 8);
    r[7] = static_cast<unsigned char>(status);
    r[8] = static_cast<unsigned char>(status >> 8);
    return r;
}

// The caller must keep from + n within the vector, as nothing is clamped here.
Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + long(from), b.begin() + long(from + n));
}

// tryMutex is a free function run on another thread and has no fixture to ask, so SetUp leaves the
// serial here.
std::wstring g_serial;

class HidFramingTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
        driveDef.state.attentionAtAttach = false;
        // The drive's HID mutex is named after its serial number: a serial of
        // this process's own keeps programs with smart drives side by side
        // from holding it.
        char own[24];
        // Process id 4321 gives Q700000000004321: two characters plus 14 digits, which fits the
        // buffer with its terminator.
        std::snprintf(own, sizeof own, "Q7%014lu", static_cast<unsigned long>(::GetCurrentProcessId()));
        driveDef.state.identity.serial = own;
        plugNew(driveDef);
        serial.assign(driveDef.state.identity.serial.begin(), driveDef.state.identity.serial.end());
        g_serial = serial;
        hidtest::describeHid(drive, L"", serial.c_str());
    }
    // Reads of the drive's reset string so far.
    int resets() {
        int n = 0;
        // The log keeps growing during a test, so the count is cumulative. Callers either compare
        // against an earlier count or expect running totals.
        for (const auto& r : m_sim->log(L"smart"))
            if (r.op == "usb" && r.request.size() > 2 && r.request[2] == 6) ++n;
        return n;
    }

    std::wstring serial;
    CDeviceParams drive;
};

TEST_F(HidFramingTest, SmartCommandReadingDataFramesHeaderAndCollectsThreeDataReports) {
    CQ7PrivateCommand command(128, 0x0081, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    const unsigned char params[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(command.setParams(params, 9));
    CHIDCommand hid(command);
    EXPECT_EQ(hid.getReportCount(), 0u);  // set by the exchange

    const Bytes data = sdktest::pattern(128, 7);
    CRecordingExec exec;
    // 128 bytes split into 62 + 62 + 4, so three data reports precede the status report.
    exec.replies = {dataReport(slice(data, 0, 62)), dataReport(slice(data, 62, 62)), dataReport(slice(data, 124, 4)),
                    statusReport(0x81, 0)};
    CDeviceHandle handle(&drive);
    ASSERT_TRUE(exec(handle, hid));

    ASSERT_EQ(exec.written.size(), 1u);
    // Three data reports plus one status report are announced with the command write.
    EXPECT_EQ(exec.expected[0], 4u);
    EXPECT_EQ(exec.prepared, 1);
    EXPECT_EQ(exec.reads, 4);
    const Bytes expectedReport = [] {
        Bytes r(63, 0);
        // The header starts at report byte 1, so header byte n is report byte n + 1. Here come
        // opcode 0x0081 and length 128, both low byte first, then the data report count 3 in
        // header byte 6.
        const unsigned char head[] = {0x81, 0x00, 0x80, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
        std::memcpy(&r[1], head, sizeof head);
        std::memcpy(&r[11], VEX_PRIVATE_SIGNATURE, 4);
        r[15] = 1;
        r[16] = 0;
        for (int i = 0; i < 9; ++i) r[17 + i] = static_cast<unsigned char>(i + 1);
        return r;
    }();
    EXPECT_EQ(exec.written[0], expectedReport);
    // The 58 padding bytes of the third report must not reach the command's buffer.
    EXPECT_EQ(Bytes(command.getData(), command.getData() + 128), data);
    EXPECT_EQ(hid.getReportCount(), 3u);
}

TEST_F(HidFramingTest, ClassicHeaderCarriesSevenParameterBytesAndTheSignature) {
    CVEXPrivateCommand command(0, 0x360, CPrivateCommand::DIR_NONE, CPrivateCommand::NO_UNIT);
    const unsigned char params[7] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    ASSERT_TRUE(command.setParams(params, 7));
    CHIDCommand hid(command);
    const unsigned char* h = hid.getHeader();
    EXPECT_EQ(hid.getHeaderSize(), 25u);
    EXPECT_EQ(h[0], 0x60);
    EXPECT_EQ(h[1], 0x03);
    EXPECT_EQ(0, std::memcmp(h + 10, VEX_PRIVATE_SIGNATURE, 4));
    EXPECT_EQ(h[14], 0);
    EXPECT_EQ(0, std::memcmp(h + 16, params, 7));
    // Parameters start at header byte 16, so seven of them end at byte 22 and the last two bytes
    // of the 25-byte header stay zero.
    EXPECT_EQ(h[23], 0);
    EXPECT_EQ(h[24], 0);

    // Without data: one report out, the status report in.
    CRecordingExec exec;
    exec.replies = {statusReport(0x360, 0)};
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(exec(handle, hid));
    EXPECT_EQ(exec.written.size(), 1u);
    EXPECT_EQ(exec.expected[0], 1u);
    EXPECT_EQ(exec.reads, 1);
}

TEST_F(HidFramingTest, DataToTheDriveGoesInZeroPaddedReportsOf62Bytes) {
    struct Case {
        unsigned long length;
        size_t dataReports;
    };
    // The lengths sit on both sides of the 62-byte boundaries. The count rounds up: 600 bytes fill
    // nine reports (558 bytes) and put 42 in a tenth.
    const Case cases[] = {{0, 0}, {1, 1}, {62, 1}, {63, 2}, {124, 2}, {125, 3}, {600, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes data = sdktest::pattern(c.length, 3);
        CQ7PrivateCommand command(c.length, 0x0222,
                                  c.length ? CPrivateCommand::DIR_TO_DEVICE : CPrivateCommand::DIR_NONE,
                                  CPrivateCommand::NO_UNIT);
        if (c.length) std::memcpy(command.getData(), data.data(), c.length);
        CHIDCommand hid(command);
        CRecordingExec exec;
        exec.replies = {statusReport(0x0222, 0)};
        CDeviceHandle handle(&drive);
        ASSERT_TRUE(exec(handle, hid));
        ASSERT_EQ(exec.written.size(), 1 + c.dataReports);
        EXPECT_EQ(exec.written[0][15], 0);  // direction flag
        EXPECT_EQ(exec.written[0][7], c.dataReports);
        EXPECT_EQ(exec.expected[0], 1u);  // the status report only
        Bytes sent;
        for (size_t i = 1; i < exec.written.size(); ++i) {
            // Only the command write announces replies; the data writes that follow expect none.
            EXPECT_EQ(exec.expected[i], 0u);
            EXPECT_EQ(exec.written[i][0], 0);
            sent.insert(sent.end(), exec.written[i].begin() + 1, exec.written[i].end());
        }
        ASSERT_EQ(sent.size(), 62 * c.dataReports);
        EXPECT_EQ(slice(sent, 0, c.length), data);
        // Whatever follows the payload must be zero: 63 bytes travel in two reports of 62, leaving
        // 61 zeros.
        EXPECT_EQ(Bytes(sent.begin() + long(c.length), sent.end()), Bytes(sent.size() - c.length, 0));
        EXPECT_EQ(exec.reads, 1);
    }
}

TEST_F(HidFramingTest, NoStatusCommandExpectsNothingAndIgnoresAFailedDataWrite) {
    CVEXPrivateCommand command(100, 0x48, CPrivateCommand::DIR_TO_DEVICE, CPrivateCommand::NO_UNIT);
    command.setFlag(1);
    CHIDCommand hid(command);
    CRecordingExec exec;
    // 100 bytes need two data reports, so three writes are due in all. Without a status to wait
    // for, the failure of the second neither stops the third nor causes a reset.
    exec.failWrite = 2;  // the first data report
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(exec(handle, hid));
    EXPECT_EQ(exec.expected[0], 0u);
    EXPECT_EQ(exec.written.size(), 3u);  // the next data report still goes
    EXPECT_EQ(exec.reads, 0);
    EXPECT_EQ(resets(), 0);
}

TEST_F(HidFramingTest, StatusReportDecidesTheResult) {
    struct Case {
        unsigned short echoed;
        unsigned short status;
        bool result;
        int resets;
    };
    // A matching opcode with a nonzero status is a valid answer that reports failure, so no reset
    // follows. A wrong echoed opcode fails and resets the protocol even though its status is 0.
    const Case cases[] = {{0x103, 0, true, 0}, {0x103, 0x0520, false, 0}, {0x104, 0, false, 1}, {0x000, 0, false, 1}};
    for (const Case& c : cases) {
        // The opcode goes in the upper 16 bits, so each case has its own trace number.
        SCOPED_TRACE(c.echoed * 65536 + c.status);
        const int before = resets();
        CQ7PrivateCommand command(0, 0x103, CPrivateCommand::DIR_NONE, CPrivateCommand::NO_UNIT);
        CHIDCommand hid(command);
        CRecordingExec exec;
        exec.replies = {statusReport(c.echoed, c.status)};
        CDeviceHandle handle(&drive);
        EXPECT_EQ(exec(handle, hid), c.result);
        EXPECT_EQ(resets() - before, c.resets);
    }
}

// The blocks share one simulated drive, so the expected reset totals climb from 1 to 4, one per
// failed exchange. Reordering or removing a block changes the later totals.
TEST_F(HidFramingTest, TransportFailuresEndTheExchangeWithAReset) {
    {  // the command report cannot be written
        CQ7PrivateCommand command(10, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        CHIDCommand hid(command);
        CRecordingExec exec;
        exec.failWrite = 1;
        CDeviceHandle handle(&drive);
        EXPECT_FALSE(exec(handle, hid));
        EXPECT_EQ(exec.reads, 0);
        EXPECT_EQ(resets(), 1);
    }
    {  // a data report does not come
        CQ7PrivateCommand command(100, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
        CHIDCommand hid(command);
        CRecordingExec exec;
        // One of the two reports needed for 100 bytes is queued, so the second read fails and the
        // status is not read.
        exec.replies = {dataReport(Bytes(62, 1))};
        CDeviceHandle handle(&drive);
        EXPECT_FALSE(exec(handle, hid));
        EXPECT_EQ(exec.reads, 2);
        EXPECT_EQ(resets(), 2);
    }
    {  // a data write to the drive fails
        CQ7PrivateCommand command(100, 0x222, CPrivateCommand::DIR_TO_DEVICE, CPrivateCommand::NO_UNIT);
        CHIDCommand hid(command);
        CRecordingExec exec;
        exec.failWrite = 2;
        CDeviceHandle handle(&drive);
        EXPECT_FALSE(exec(handle, hid));
        // The exchange stops at the failed data report here, unlike for a command without status,
        // where the next one is still sent.
        EXPECT_EQ(exec.written.size(), 2u);
        EXPECT_EQ(resets(), 3);
    }
    {  // the status report does not come
        CQ7PrivateCommand command(0, 0x103, CPrivateCommand::DIR_NONE, CPrivateCommand::NO_UNIT);
        CHIDCommand hid(command);
        CRecordingExec exec;
        CDeviceHandle handle(&drive);
        EXPECT_FALSE(exec(handle, hid));
        EXPECT_EQ(resets(), 4);
    }
}

TEST_F(HidFramingTest, SingleTransactionReadsOneReportAndNoStatus) {
    CQ7PrivateCommand command(20, 0x300, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    command.setSingleTransaction(true);
    CHIDCommand hid(command);
    CRecordingExec exec;
    // No status report is queued, so success shows that the exchange ends after its single data
    // read.
    exec.replies = {dataReport(Bytes(20, 0x5A))};
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(exec(handle, hid));
    EXPECT_EQ(exec.reads, 1);
    EXPECT_EQ(Bytes(command.getData(), command.getData() + 20), Bytes(20, 0x5A));
}

// Another thread cannot take the drive's HID mutex while the exchange runs.
DWORD WINAPI tryMutex(LPVOID) {
    const std::wstring name = L"VEX_SDK_HID_MUTEX_" + g_serial;
    // SYNCHRONIZE is needed for the wait and MUTEX_MODIFY_STATE for the release.
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    if (mutex == nullptr) return 2;
    const DWORD wait = ::WaitForSingleObject(mutex, 0);
    // An abandoned mutex also passes to the waiter, so it is released in both cases, on the thread
    // that took it.
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    // 1 means another thread holds the mutex; the earlier 2 means it could not be opened.
    return wait == WAIT_TIMEOUT ? 1 : 0;
}

// The starting value is no result of tryMutex, so it shows if the hook never ran.
int g_heldDuringWrite = -1;

void checkHeld() {
    // A Windows mutex can be taken again by the thread that owns it, so probing from the
    // exchange's own thread would succeed and prove nothing. Waiting without limit is fine because
    // tryMutex polls with a zero timeout.
    HANDLE thread = ::CreateThread(nullptr, 0, tryMutex, nullptr, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    g_heldDuringWrite = static_cast<int>(code);
}

TEST_F(HidFramingTest, ExchangeHoldsTheDrivesNamedMutex) {
    CQ7PrivateCommand command(0, 0x103, CPrivateCommand::DIR_NONE, CPrivateCommand::NO_UNIT);
    CHIDCommand hid(command);
    CRecordingExec exec;
    exec.replies = {statusReport(0x103, 0)};
    exec.onWrite = checkHeld;
    CDeviceHandle handle(&drive);
    EXPECT_TRUE(exec(handle, hid));
    EXPECT_EQ(g_heldDuringWrite, 1);
    // Released afterwards: another thread takes it at once.
    HANDLE thread = ::CreateThread(nullptr, 0, tryMutex, nullptr, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    // 9 is no result of tryMutex either, so a missing exit code cannot pass as 0. A result of 2
    // would fail too: the mutex must still exist after the exchange, but be free.
    DWORD code = 9;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    EXPECT_EQ(code, 0u);
}

}  // namespace
