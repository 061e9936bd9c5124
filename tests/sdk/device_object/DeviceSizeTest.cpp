// The drive's capacity on a device handle of its own, the handle guard and the
// configuration flags of drives that have none.

#include "DeviceHandle.h"
#include "DeviceHandleGuard.h"
#include "UFD.h"
#include "UFDImpl.h"

#include "TestTraits.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qh::test::MockTraits;
using testing::_;
using testing::DoAll;
using testing::Invoke;
using testing::NiceMock;
using testing::Return;
using vorn::CDeviceParams;
using vorn::CUFDImpl;

// A file that stands in for the drive's device path.
class DeviceFile {
public:
    // Creates an empty file and closes it at once, so a new object starts with no handle open on
    // it. The process id in the name keeps parallel test processes apart.
    DeviceFile() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        m_path = std::wstring(folder) + L"qh_device_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    // Windows refuses to delete a file that is open without delete sharing. The tests declare the
    // file before the devices and handles that use it, so it is destroyed after them.
    ~DeviceFile() { DeleteFileW(m_path.c_str()); }
    const wchar_t* path() const { return m_path.c_str(); }

    // True when the file can be opened exclusively, that is when no handle is open on it.
    bool closedEverywhere() const {
        // Share mode 0 asks for exclusive use, so the open fails while another handle has the file
        // open for reading or writing. That failure is the answer sought, and the probe's own
        // handle is closed before returning so that it does not disturb the next open.
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    }

private:
    std::wstring m_path;
};

CDeviceParams drive(const wchar_t* path, vorn::CVendorDeviceTraits* traits) {
    CDeviceParams params;
    params.setSerialNumber(L"AA00112233445566");
    params.setTraits(traits);
    if (path != nullptr) params.setPath(path, 0);
    return params;
}

TEST(DeviceSize, ReadsTheCapacityThroughTheTraitsOnAnOpenHandle) {
    DeviceFile file;
    NiceMock<MockTraits> traits;
    CUFDImpl device(drive(file.path(), &traits));
    // The checks inside the action run in the middle of getDeviceSize, the one moment when the
    // temporary handle can be observed. It must be open for reading and writing, shared with other
    // readers and writers, and tied to this device.
    EXPECT_CALL(traits, calculateCapacity(_, _))
        .WillOnce(Invoke([&device, &file](vorn::CDeviceHandle& handle, unsigned long long& bytes) {
            EXPECT_TRUE(handle.isOpen());
            EXPECT_EQ(&device, handle.drive());
            EXPECT_EQ(static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE), handle.access());
            EXPECT_EQ(static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE), handle.shareMode());
            EXPECT_FALSE(file.closedEverywhere());
            // The caller's variable holds 77, yet the traits see 0: the output is cleared once the
            // handle is open and before the traits are asked.
            EXPECT_EQ(0u, bytes);
            bytes = 4000000000ull;
            return true;
        }));
    unsigned long long bytes = 77;
    EXPECT_EQ(0, device.getDeviceSize(bytes));
    EXPECT_EQ(4000000000ull, bytes);
    EXPECT_TRUE(file.closedEverywhere()) << "the handle is closed at the end";
}

// Three failures give the same status, 200, and differ in what they leave in the output: 77 when
// the path cannot be opened, 0 without traits, and 5, the value written by the traits, when the
// traits themselves fail. A caller must therefore not use the output after a failure.
TEST(DeviceSize, FailuresAnswer200) {
    DeviceFile file;
    NiceMock<MockTraits> traits;
    ON_CALL(traits, calculateCapacity(_, _)).WillByDefault(Invoke([](vorn::CDeviceHandle&, unsigned long long& b) {
        b = 5;
        return false;
    }));

    // No path to open: the output is untouched and the traits are not asked.
    CUFDImpl noPath(drive(nullptr, &traits));
    // Counts over the whole test. If the drive without a path asked the traits, the call made by
    // the last drive would be the second one and the test would fail. No action is given, so the
    // ON_CALL default above still answers.
    EXPECT_CALL(traits, calculateCapacity(_, _)).Times(1);
    unsigned long long bytes = 77;
    EXPECT_EQ(200, noPath.getDeviceSize(bytes));
    EXPECT_EQ(77u, bytes);

    // No traits: the output is cleared.
    CUFDImpl noTraits(drive(file.path(), nullptr));
    bytes = 77;
    EXPECT_EQ(200, noTraits.getDeviceSize(bytes));
    EXPECT_EQ(0u, bytes);

    // The traits cannot read it (the one expected call).
    CUFDImpl failing(drive(file.path(), &traits));
    bytes = 77;
    EXPECT_EQ(200, failing.getDeviceSize(bytes));
    EXPECT_EQ(5u, bytes);
    EXPECT_TRUE(file.closedEverywhere());
}

// CUFD passes the query on to its device object. Without one it answers 300 and leaves the output
// alone, unlike the 200 of a drive that cannot be read.
TEST(DeviceSize, TheDriveHandleForwardsAndAnEmptyHandleAnswers300) {
    DeviceFile file;
    NiceMock<MockTraits> traits;
    ON_CALL(traits, calculateCapacity(_, _)).WillByDefault(Invoke([](vorn::CDeviceHandle&, unsigned long long& b) {
        b = 1024;
        return true;
    }));
    CUFDImpl device(drive(file.path(), &traits));
    unsigned long long bytes = 0;
    EXPECT_EQ(0, vorn::CUFD(&device).getCapacity(bytes));
    EXPECT_EQ(1024u, bytes);
    bytes = 9;
    EXPECT_EQ(300, vorn::CUFD().getCapacity(bytes));
    EXPECT_EQ(9u, bytes);
}

// The guard opens a closed handle and closes it at the end of the scope. It also closes a handle
// that was open before the guard was made, so code that needs the handle afterwards has to open it
// again.
TEST(DeviceHandleGuard, OpensWhenNeededAndAlwaysCloses) {
    DeviceFile file;
    CUFDImpl device(drive(file.path(), nullptr));
    vorn::CDeviceHandle handle(&device);
    {
        vorn::CDeviceHandleGuard guard(handle);
        EXPECT_TRUE(handle.isOpen());
    }
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(file.closedEverywhere());

    ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(0, -1));
    // Comparing the raw handle value shows that the guard neither reopens nor replaces a handle
    // that is already open.
    const HANDLE before = handle.get();
    {
        vorn::CDeviceHandleGuard guard(handle);
        EXPECT_EQ(before, handle.get()) << "an open handle is used as it is";
    }
    EXPECT_FALSE(handle.isOpen()) << "and closed at the end too";
    EXPECT_TRUE(file.closedEverywhere());
}

// Version 4.20 lies below 4.3, so the flags are 0. The drive has a path that can be opened, and
// the last check makes sure that no handle on it remains.
TEST(ConfigurationFlags, FirmwareBelow43HasNone) {
    DeviceFile file;
    CDeviceParams params = drive(file.path(), nullptr);
    params.setVersion(vorn::CVersion(L"4.20"));
    CUFDImpl device(params);
    EXPECT_EQ(0u, device.getConfigurationFlags());
    EXPECT_TRUE(file.closedEverywhere());
}

}  // namespace
