// The pass-through requests themselves: their two forms, what goes back to
// the caller, faults, access rights, vanished drives, volume control codes,
// the Windows 98 driver's stand-in and the command log.

#include "SimTestSupport.h"

#include <cstring>

using namespace simtest;

namespace {

// Shared fixture for the tests below. Handles opened through it are collected in m_handles and
// closed in TearDown, so a test that stops early at an ASSERT still leaves none open. A test that
// closes a handle itself has to go through close(), which takes it off that list.
class Transport : public SimTest {
protected:
    // Plugs a new drive, opens its volume and sends REQUEST SENSE (0x03), which in SCSI reports
    // and clears pending sense. The first command of a test then meets no leftover condition. The
    // result of that command is not checked.
    HANDLE plugAndOpen(const sim::DriveSpec& driveDef) {
        m_id = driveDef.id;
        m_letter = plugNew(driveDef);
        HANDLE h = open();
        uint8_t sense[18];
        sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);
        // Drops the record of the REQUEST SENSE above. Tests rely on this when they expect log[0]
        // to be their own command, or the log to be empty.
        m_sim->clearLog(m_id);
        return h;
    }
    HANDLE open(DWORD access = GENERIC_READ | GENERIC_WRITE) {
        HANDLE h = openVolume(m_letter, access);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that
        // return void. A failed open is therefore reported here and still returned to the caller,
        // but it is kept out of m_handles.
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) m_handles.push_back(h);
        return h;
    }
    void close(HANDLE h) {
        for (auto it = m_handles.begin(); it != m_handles.end(); ++it)
            if (*it == h) {
                // The entry goes before the handle is closed, or TearDown would close it a second
                // time. The break is needed too, since erase invalidates the iterator.
                m_handles.erase(it);
                break;
            }
        EXPECT_TRUE(sysdev::CloseHandle(h));
    }
    void TearDown() override {
        // Our handles are closed before the base fixture's own teardown runs.
        for (HANDLE h : m_handles) sysdev::CloseHandle(h);
        SimTest::TearDown();
    }
    std::wstring m_id;
    wchar_t m_letter = 0;
    std::vector<HANDLE> m_handles;
};

TEST_F(Transport, DirectFormWithDataOnTheWire) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    std::vector<uint8_t> buffer(4096);
    // READ(10) with its big-endian fields: start sector 0x0102 = 258, count 8. With 512-byte
    // sectors that is 8 * 512 = 4096 bytes, exactly the transfer length.
    ScsiOutcome o = sendDirect(h, cdb({0x28, 0, 0, 0, 1, 2, 0, 0, 8, 0}), 1, buffer.data(), 4096);
    ASSERT_TRUE(o.ok);
    std::vector<sim::LogRecord> log = m_sim->log(m_id);
    ASSERT_EQ(log.size(), 1u);
    const sim::LogRecord& r = log[0];
    EXPECT_EQ(r.op, "scsi");
    EXPECT_EQ(r.ioctl, (uint32_t)IOCTL_SCSI_PASS_THROUGH_DIRECT);
    // 80 bytes is the 44-byte structure of a 32-bit build, padded to 48, plus 32 bytes of sense.
    // The direct form passes the same size in both directions.
    EXPECT_EQ(r.inLength, 80u);
    EXPECT_EQ(r.outLength, 80u);
    // An ASSERT, because the memcpy below reads from this vector and must not run past a shorter
    // one.
    ASSERT_EQ(r.request.size(), 80u);
    SCSI_PASS_THROUGH_DIRECT sent;
    std::memcpy(&sent, r.request.data(), sizeof sent);
    EXPECT_EQ(sent.Length, 44);
    EXPECT_EQ(sent.TargetId, 1);
    EXPECT_EQ(sent.DataIn, 1);
    EXPECT_EQ(sent.DataTransferLength, 4096u);
    EXPECT_EQ(sent.SenseInfoLength, 32);
    EXPECT_EQ(sent.SenseInfoOffset, 48u);
    EXPECT_EQ(sent.TimeOutValue, 10u);
    // The direct form carries the address of the caller's own buffer. The buffered form below
    // carries an offset, DataBufferOffset, instead.
    EXPECT_EQ(sent.DataBuffer, buffer.data());
    EXPECT_EQ(r.cdb, cdb({0x28, 0, 0, 0, 1, 2, 0, 0, 8, 0}));
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.dataLength, 4096u);
    EXPECT_EQ(r.transferred, 4096u);
    EXPECT_EQ(r.pid, GetCurrentProcessId());
    EXPECT_TRUE(r.delivered);
}

TEST_F(Transport, BufferedFormWithoutData) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 0);
    // With good status only the 44-byte structure comes back. The sense area behind it is not
    // counted.
    EXPECT_EQ(o.returned, 44u);
    std::vector<sim::LogRecord> log = m_sim->log(m_id);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].ioctl, (uint32_t)IOCTL_SCSI_PASS_THROUGH);
    // Input and output sizes differ here: 44 bytes go in, while the output leaves room for sense
    // at offsets 48 to 79.
    EXPECT_EQ(log[0].inLength, 44u);
    EXPECT_EQ(log[0].outLength, 80u);
    ASSERT_EQ(log[0].request.size(), 44u);
    SCSI_PASS_THROUGH sent;
    std::memcpy(&sent, log[0].request.data(), sizeof sent);
    EXPECT_EQ(sent.DataTransferLength, 0u);
    // Points just past the sense area (48 + 32 = 80), even though this command moves no data.
    EXPECT_EQ(sent.DataBufferOffset, 80u);
    EXPECT_EQ(sent.SenseInfoOffset, 48u);
    EXPECT_EQ(log[0].cdb, cdb({0, 0, 0, 0, 0, 0}));
}

TEST_F(Transport, WrittenDataIsLogged) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    std::vector<uint8_t> data(1024);
    // The low byte of i * 13 takes 256 different values before it repeats (i = 20 gives 260,
    // stored as 4), so shifted or missing bytes show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    // WRITE(10) of 2 sectors from sector 9, so 2 * 512 = 1024 bytes. Direction 0 means from host
    // to drive, and the log then fills dataOut and leaves dataIn empty.
    ASSERT_EQ(sendDirect(h, cdb({0x2A, 0, 0, 0, 0, 9, 0, 0, 2, 0}), 0, data.data(), 1024).status(), 0);
    std::vector<sim::LogRecord> log = m_sim->log(m_id);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].direction, 0);
    EXPECT_EQ(log[0].dataOut, data);
    EXPECT_TRUE(log[0].dataIn.empty());
}

struct BadRequest {
    // Becomes the suffix of the test's name, so it has to be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    // Breaks one field of a request that is otherwise valid. It is a plain function pointer, so
    // the lambdas in the list cannot capture anything.
    void (*spoil)(PassThroughRequest&);
};

class MalformedRequest : public Transport, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(MalformedRequest, InvalidParameter) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    uint8_t data[96];
    // The request is built by hand here, starting from a valid INQUIRY for 96 bytes. Cdb[4] is the
    // allocation length and agrees with DataTransferLength, so the spoiled field is the one thing
    // wrong.
    PassThroughRequest r = {};
    r.sptd.Length = 44;
    r.sptd.CdbLength = 6;
    r.sptd.SenseInfoLength = 32;
    r.sptd.DataIn = 1;
    r.sptd.DataTransferLength = 96;
    r.sptd.TimeOutValue = 10;
    r.sptd.DataBuffer = data;
    r.sptd.SenseInfoOffset = 48;
    r.sptd.Cdb[0] = 0x12;
    r.sptd.Cdb[4] = 96;
    // Must come after the assignments above, which would otherwise overwrite the spoiled field.
    GetParam().spoil(r);
    DWORD returned = 0;
    EXPECT_FALSE(
        sysdev::DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // A malformed request is turned down before it counts as a command, so it leaves no record. An
    // injected transport fault differs: it is logged with delivered set to false.
    EXPECT_TRUE(m_sim->log(m_id).empty());
}

// Each entry breaks one rule. Length must be 44, and the command block must have 1 to 16 bytes.
// Sense must fit in the request: 60 + 32 = 92 runs past 80. DataIn may be 0 (out), 1 (in) or 2
// (unspecified), and a transfer of 96 bytes needs a buffer.
INSTANTIATE_TEST_SUITE_P(
    Requests, MalformedRequest,
    ::testing::Values(BadRequest{"length", [](PassThroughRequest& r) { r.sptd.Length = 48; }},
                      BadRequest{"cdb_over_16", [](PassThroughRequest& r) { r.sptd.CdbLength = 17; }},
                      BadRequest{"no_cdb", [](PassThroughRequest& r) { r.sptd.CdbLength = 0; }},
                      BadRequest{"sense_outside", [](PassThroughRequest& r) { r.sptd.SenseInfoOffset = 60; }},
                      BadRequest{"direction", [](PassThroughRequest& r) { r.sptd.DataIn = 3; }},
                      BadRequest{"no_buffer", [](PassThroughRequest& r) { r.sptd.DataBuffer = nullptr; }}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

TEST_F(Transport, DataPhaseMismatchFailsTheCall) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    std::vector<uint8_t> buffer(4096);
    // READ(10) of 8 sectors into a 512-byte transfer: the drive cannot send it all.
    ScsiOutcome o = sendDirect(h, cdb({0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0}), 1, buffer.data(), 512);
    // A mismatch of length or direction fails the call itself with a Windows error. It does not
    // come back as a SCSI status with sense data.
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, (DWORD)ERROR_IO_DEVICE);
    // INQUIRY with data going the wrong way.
    o = sendDirect(h, cdb({0x12, 0, 0, 0, 96, 0}), 0, buffer.data(), 96);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, (DWORD)ERROR_IO_DEVICE);
}

// One fault and the outcome it should cause. With callFails set, error is compared and key and asc
// are ignored; otherwise key and asc are compared and error is ignored.
struct FaultCase {
    const char* name;
    sim::Fault fault;
    std::vector<uint8_t> block;
    bool callFails;
    DWORD error;
    uint8_t key, asc;
};

// The defaults are sense key 4 with code 0x44 (hardware error, internal failure) and Windows error
// 1117, ERROR_IO_DEVICE. A positive remaining is the number of commands the fault lasts for, and
// -1 means it does not run out.
sim::Fault makeFault(const char* match, sim::FaultAction action, int remaining, uint8_t key = 4, uint8_t asc = 0x44,
                     uint32_t error = 1117) {
    sim::Fault f;
    f.match = match;
    f.action = action;
    f.remaining = remaining;
    f.key = key;
    f.asc = asc;
    f.error = error;
    return f;
}

class InjectedFault : public Transport, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(InjectedFault, FirstCommandFailsThenTheDriveAnswers) {
    const FaultCase& c = GetParam();
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"d"));
    ASSERT_TRUE(m_sim->addFault(m_id, c.fault));
    // The same 32 bytes of room serve all the cases. READ CAPACITY(10) fills just 8 of them, and
    // an answer shorter than the transfer is not an error.
    uint8_t data[32] = {};
    ScsiOutcome o = sendDirect(h, c.block, 1, data, sizeof data);
    if (c.callFails) {
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error);
    } else {
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.status(), 2);
        EXPECT_EQ(o.senseKey(), c.key);
        EXPECT_EQ(o.asc(), c.asc);
    }
    // The fault was added with remaining = 1, so the first send used it up and the same block now
    // succeeds.
    o = sendDirect(h, c.block, 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 0);
    std::vector<sim::LogRecord> log = m_sim->log(m_id);
    ASSERT_EQ(log.size(), 2u);
    // Both sends are in the log. A CHECK CONDITION counts as delivered because the drive answered;
    // a failed call does not.
    EXPECT_EQ(log[0].delivered, !c.callFails);
}

// The match strings name a SCSI opcode, a vendor opcode or any command. In no_answer the fault
// still holds the default error 1117, yet the call reports ERROR_SEM_TIMEOUT, so the NoAnswer
// action does not use that field.
INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFault,
    ::testing::Values(FaultCase{"check_on_read_capacity", makeFault("scsi:0x25", sim::FaultAction::Check, 1, 3, 0x11),
                                cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false, 0, 3, 0x11},
                      FaultCase{"check_on_vendor_command", makeFault("vendor:0x360", sim::FaultAction::Check, 1),
                                classicBlock(0x360), false, 0, 4, 0x44},
                      FaultCase{"transport_failure",
                                makeFault("any", sim::FaultAction::Transport, 1, 0, 0, ERROR_GEN_FAILURE),
                                classicBlock(0x40), true, ERROR_GEN_FAILURE, 0, 0},
                      FaultCase{"no_answer", makeFault("any", sim::FaultAction::NoAnswer, 1),
                                cdb({0x12, 0, 0, 0, 32, 0}), true, ERROR_SEM_TIMEOUT, 0, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(Transport, FaultsMatchOnlyTheirCommand) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"d"));
    ASSERT_TRUE(m_sim->addFault(m_id, makeFault("vendor:0x40", sim::FaultAction::Check, -1)));
    uint8_t data[32] = {};
    EXPECT_EQ(sendDirect(h, classicBlock(0x360), 1, data, 32).status(), 0);
    EXPECT_EQ(sendBuffered(h, cdb({0, 0, 0, 0, 0, 0})).status(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sendDirect(h, classicBlock(0x40), 1, data, 20).status(), 2);
    ASSERT_EQ(m_sim->faults(m_id).size(), 1u);
    // An endless fault is not counted down: after three hits it still reads -1, and only
    // clearFaults ends it.
    EXPECT_EQ(m_sim->faults(m_id)[0].remaining, -1);
    ASSERT_TRUE(m_sim->clearFaults(m_id));
    EXPECT_EQ(sendDirect(h, classicBlock(0x40), 1, data, 20).status(), 0);
}

TEST_F(Transport, NotReadyForSomeCommands) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Smart, L"d"));
    // The three uses end with the loop below. INQUIRY and REQUEST SENSE take one between them,
    // leaving 2, and the two TEST UNIT READY commands take the count to 0.
    ASSERT_TRUE(m_sim->addFault(m_id, makeFault("any", sim::FaultAction::NotReady, 3)));
    uint8_t inquiry[36] = {};
    EXPECT_EQ(sendDirect(h, cdb({0x12, 0, 0, 0, 36, 0}), 1, inquiry, 36).status(), 0);  // answers anyway
    uint8_t sense[18] = {};
    ASSERT_EQ(sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, 18).status(), 0);
    // Byte 2 of fixed-format sense holds the key, and 2 is NOT READY. REQUEST SENSE itself
    // succeeds and hands over the condition as data.
    EXPECT_EQ(sense[2], 2);
    for (int i = 0; i < 2; ++i) {
        ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(o.status(), 2);
        EXPECT_EQ(o.senseKey(), 2);
        // Code 0x04 with qualifier 0x01 means that the unit is in the process of becoming ready.
        EXPECT_EQ(o.asc(), 0x04);
        EXPECT_EQ(o.ascq(), 0x01);
    }
    EXPECT_EQ(sendBuffered(h, cdb({0, 0, 0, 0, 0, 0})).status(), 0);
    // A used-up fault stays in the list with a count of 0, so faults() can still be indexed here.
    EXPECT_EQ(m_sim->faults(m_id)[0].remaining, 0);
}

TEST_F(Transport, NotReadyForGood) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    ASSERT_TRUE(m_sim->addFault(m_id, makeFault("any", sim::FaultAction::NotReady, -1)));
    // Repeated polling must not wear the condition out; the streamed i tells which round failed.
    for (int i = 0; i < 25; ++i) ASSERT_EQ(sendBuffered(h, cdb({0, 0, 0, 0, 0, 0})).senseKey(), 2) << i;
    uint8_t block[512];
    EXPECT_EQ(sendDirect(h, cdb({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}), 1, block, 512).senseKey(), 2);
}

TEST_F(Transport, AVanishedDriveFailsEveryCall) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    ASSERT_TRUE(m_sim->unplug(m_id));
    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, (DWORD)ERROR_DEVICE_NOT_CONNECTED);
    // The two errors differ: a handle opened before the unplug reports a disconnected device,
    // while a new open finds no such volume.
    EXPECT_EQ(openVolume(m_letter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // Plugged again, the old handle stays dead; a new one works.
    ASSERT_TRUE(m_sim->plug(m_id));
    // The letter is asked for again, since the one from the first plug may no longer be right and
    // open() uses m_letter.
    m_letter = m_sim->letter(m_id, 0);
    EXPECT_FALSE(sendBuffered(h, cdb({0, 0, 0, 0, 0, 0})).ok);
    HANDLE fresh = open();
    EXPECT_TRUE(sendBuffered(fresh, cdb({0, 0, 0, 0, 0, 0})).ok);
    // Only the command on the fresh handle is logged. The two sent through the dead handle never
    // reached the drive.
    EXPECT_TRUE(m_sim->log(m_id).size() == 1u);
}

TEST_F(Transport, PassThroughNeedsReadAndWriteAccess) {
    // The returned handle is not needed, but the call sets m_letter for open() and empties the log
    // for the last check.
    plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    HANDLE readOnly = open(GENERIC_READ);
    ScsiOutcome o = sendBuffered(readOnly, cdb({0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, (DWORD)ERROR_ACCESS_DENIED);
    // Windows allows an open with no access rights, for queries only. The open succeeds and the
    // pass-through is what gets refused.
    HANDLE query = open(0);
    EXPECT_FALSE(sendBuffered(query, cdb({0, 0, 0, 0, 0, 0})).ok);
    EXPECT_TRUE(m_sim->log(m_id).empty());
}

TEST_F(Transport, UnknownControlCodes) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    DWORD returned = 0;
    uint8_t buffer[64] = {};
    EXPECT_FALSE(sysdev::DeviceIoControl(h, 0x220000, buffer, 36, buffer, 36, &returned, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(sysdev::DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, buffer, 64, &returned, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FUNCTION);
}

TEST_F(Transport, VolumeLockBelongsToOneHandle) {
    HANDLE a = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    HANDLE b = open();
    DWORD returned = 0;
    EXPECT_TRUE(sysdev::DeviceIoControl(a, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_FALSE(sysdev::DeviceIoControl(b, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // Unlocking through a handle that does not own the lock reports "not locked", although the
    // volume is locked through the other one.
    EXPECT_FALSE(sysdev::DeviceIoControl(b, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);
    EXPECT_TRUE(sysdev::DeviceIoControl(a, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    close(a);  // closing releases the lock
    EXPECT_TRUE(sysdev::DeviceIoControl(b, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_TRUE(sysdev::DeviceIoControl(b, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    std::vector<std::string> ops;
    for (const auto& r : m_sim->log(m_id)) ops.push_back(r.op + (r.delivered ? "" : "!"));
    // Refused calls are logged too, marked with "!". The fifth entry, "unlock", was not requested
    // by any control code: it comes from close(a).
    EXPECT_EQ(ops, (std::vector<std::string>{"lock", "lock!", "unlock!", "dismount", "unlock", "lock", "unlock"}));
}

TEST_F(Transport, VolumeInUse) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    sim::Fault f;
    // Makes the lock fail as if another program were using the volume. With remaining = 1 a second
    // attempt gets through, as it would for a caller that retries.
    f.match = "volume:lock";
    f.action = sim::FaultAction::Transport;
    f.error = ERROR_ACCESS_DENIED;
    f.remaining = 1;
    ASSERT_TRUE(m_sim->addFault(m_id, f));
    DWORD returned = 0;
    EXPECT_FALSE(sysdev::DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_TRUE(sysdev::DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
}

TEST_F(Transport, FlushNeedsWriteAccess) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    EXPECT_TRUE(sysdev::FlushFileBuffers(h));
    HANDLE readOnly = open(GENERIC_READ);
    EXPECT_FALSE(sysdev::FlushFileBuffers(readOnly));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    std::vector<sim::LogRecord> log = m_sim->log(m_id);
    // The refused flush leaves no record, unlike a refused lock, which is logged as undelivered.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, "flush");
}

// The stand-in of the maker's Windows 98 driver.
struct Win98Record {
    // Nine 4-byte fields make 36 bytes. This holds only where pointers have 4 bytes, so the
    // static_assert below stops a 64-bit build.
    DWORD function;
    const uint8_t* cdb;
    DWORD cdbLength;
    uint8_t* data;
    DWORD dataLength;
    DWORD fromDrive;
    // The driver writes the SCSI status through this pointer. It is null for the request that
    // carries no command block.
    DWORD* status;
    DWORD zero;
    DWORD unit;
};
static_assert(sizeof(Win98Record) == 36, "36-byte record");

TEST_F(Transport, Win98DriverRequests) {
    plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"d98"));
    HANDLE h =
        sysdev::CreateFileW(L"\\\\.\\QHSIM98-d98", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    m_handles.push_back(h);
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t data[36] = {};
    // 77 is not a value the test expects, so a status of 0 afterwards proves that the driver wrote
    // it.
    DWORD status = 77, returned = 0;
    Win98Record r = {0, inquiry, 6, data, 36, 1, &status, 0, 0};
    ASSERT_TRUE(sysdev::DeviceIoControl(h, 0x220000, &r, 32, &r, 32, &returned, nullptr));
    EXPECT_EQ(returned, 32u);
    EXPECT_EQ(status, 0u);
    // Bytes 8 to 15 of INQUIRY data hold the vendor name, which is padded and has no terminator,
    // hence the explicit length.
    EXPECT_EQ(std::string((char*)data + 8, 8), "ORVANTIX");

    const uint8_t badBlock[6] = {0x35, 0, 0, 0, 0, 0};
    Win98Record bad = {2, badBlock, 6, nullptr, 0, 0, &status, 0, 0};
    // The call succeeds although the drive refuses the command; the refusal shows only in status.
    ASSERT_TRUE(sysdev::DeviceIoControl(h, 0x220000, &bad, 36, &bad, 36, &returned, nullptr));
    EXPECT_EQ(status, 2u);  // CHECK CONDITION; no sense on this transport

    Win98Record ready = {1, nullptr, 0, nullptr, 6, 0, nullptr, 0, 0};
    EXPECT_TRUE(sysdev::DeviceIoControl(h, 0x220000, &ready, 32, &ready, 32, &returned, nullptr));

    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, (DWORD)ERROR_INVALID_FUNCTION);

    std::vector<sim::LogRecord> log = m_sim->log(m_id);
    // Just the two requests with a command block are logged. The ready request and the refused
    // pass-through add nothing.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, "win98");
    EXPECT_EQ(log[0].inLength, 32u);
    EXPECT_EQ(log[1].inLength, 36u);
    EXPECT_EQ(log[1].cdb, std::vector<uint8_t>(badBlock, badBlock + 6));

    EXPECT_EQ(sysdev::CreateFileW(L"\\\\.\\QHSIM98-nothere", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0,
                                  nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

}  // namespace
