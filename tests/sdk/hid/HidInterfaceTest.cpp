// The simulated drive's HID interface through the seam, as the transport
// uses it: reports written, input reports read with completion routines run
// during an alertable wait (several reports in one completion), cancelled
// reads, synchronous reads and a drive that leaves the bus.

#include "HidDrive.h"
#include "SimTestSupport.h"
#include "VendorIdentity.h"

#include "sim/Bus.h"
#include "sim/Pnp.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

struct ReadResult {
    OVERLAPPED overlapped;
    bool done;
    DWORD error;
    DWORD count;
};

VOID CALLBACK onRead(DWORD error, DWORD count, LPOVERLAPPED overlapped) {
    ReadResult* r = CONTAINING_RECORD(overlapped, ReadResult, overlapped);
    r->done = true;
    r->error = error;
    r->count = count;
}

// The smart drive's firmware-version command without the data phase it
// expects: a command report for 24 bytes from the drive.
Bytes versionCommand() {
    Bytes r(63, 0);
    r[1] = 0x03;
    r[2] = 0x01;
    r[3] = 24;
    r[7] = 1;
    std::memcpy(&r[11], vorn::VEX_PRIVATE_SIGNATURE, 4);
    r[15] = 1;
    return r;
}

class HidInterfaceTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(m_sim->setAdministrator(false));
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
        driveDef.state.attentionAtAttach = false;
        plugNew(driveDef);
        std::wstring path;
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, L"smart", sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) path = i.path;
        ASSERT_FALSE(path.empty());
        handle = sysdev::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (handle != INVALID_HANDLE_VALUE) sysdev::CloseHandle(handle);
        SimTest::TearDown();
    }
    bool write(const Bytes& report) {
        DWORD written = 0;
        return sysdev::WriteFile(handle, report.data(), 63, &written, nullptr) && written == 63;
    }
    // Waits alertably until the read completed, at most about two seconds.
    void waitFor(ReadResult& r) {
        for (int i = 0; i < 40 && !r.done; ++i) ::SleepEx(50, TRUE);
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
};

TEST_F(HidInterfaceTest, OneCompletionCarriesEveryReportThatFits) {
    ASSERT_TRUE(write(versionCommand()));  // answered at once: one data report and the status report
    ReadResult r = {};
    Bytes buffer(4 * 63, 2);
    ASSERT_TRUE(sysdev::ReadFileEx(handle, buffer.data(), DWORD(buffer.size()), &r.overlapped, onRead));
    EXPECT_FALSE(r.done);  // only during an alertable wait
    EXPECT_EQ(::SleepEx(1000, TRUE), static_cast<DWORD>(WAIT_IO_COMPLETION));
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(r.count, 126u);
    EXPECT_EQ(r.overlapped.InternalHigh, 126u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buffer[1]), 4), "3.10");
    EXPECT_EQ(buffer[63 + 3], 0x03);  // the status report echoes the opcode
    EXPECT_EQ(buffer[63 + 4], 0x01);
    EXPECT_EQ(buffer[126], 2);  // the rest of the buffer is untouched
}

TEST_F(HidInterfaceTest, PendingReadCompletesWhenTheAnswerComesAndSmallBuffersTakeOneReport) {
    ReadResult r = {};
    Bytes buffer(63, 2);
    ASSERT_TRUE(sysdev::ReadFileEx(handle, buffer.data(), 63, &r.overlapped, onRead));
    EXPECT_EQ(::SleepEx(100, TRUE), 0u);  // nothing yet
    ASSERT_TRUE(write(versionCommand()));
    waitFor(r);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.count, 63u);
    // The status report is still there for a synchronous read.
    Bytes next(63, 0);
    DWORD read = 0;
    ASSERT_TRUE(sysdev::ReadFile(handle, next.data(), 63, &read, nullptr));
    EXPECT_EQ(read, 63u);
    EXPECT_EQ(next[3], 0x03);
}

TEST_F(HidInterfaceTest, CancelledReadCompletesAborted) {
    ReadResult r = {};
    Bytes buffer(63, 2);
    ASSERT_TRUE(sysdev::ReadFileEx(handle, buffer.data(), 63, &r.overlapped, onRead));
    ASSERT_TRUE(sysdev::CancelIo(handle));
    waitFor(r);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(r.count, 0u);
}

TEST_F(HidInterfaceTest, DriveLeavingTheBusEndsThePendingRead) {
    ReadResult r = {};
    Bytes buffer(63, 2);
    ASSERT_TRUE(sysdev::ReadFileEx(handle, buffer.data(), 63, &r.overlapped, onRead));
    ASSERT_TRUE(m_sim->unplug(L"smart"));
    waitFor(r);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(write(versionCommand()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(sysdev::ReadFileEx(handle, buffer.data(), 63, &r.overlapped, onRead));
}

}  // namespace
