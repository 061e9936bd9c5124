// The SDK linked with the seam's Win32 backend, as the product is: its calls
// reach the system, which answers as for any path that is no drive of ours.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "PrivateExec.h"
#include "SDKUtils.h"
#include "VEXCommands.h"
#include "VendorDeviceTraitsVEX.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

TEST(Win32BackendTest, DevicePathsThatDoNotExist) {
    CVendorDeviceTraitsVEX traits;
    CDeviceParams drive;
    drive.setTraits(&traits);
    drive.setPath(L"\\\\.\\QHNOSUCHDEVICE", 0);
    CDeviceHandle handle(&drive);
    SetLastError(0);
    EXPECT_EQ(handle.open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CVEXGetConfigurationCommand command;
    EXPECT_FALSE(executePrivateCommand(handle, command));
    EXPECT_EQ(command.getType(), 0u);
}

TEST(Win32BackendTest, SystemQueries) {
    // Wine grants the raw volume of drive C: to everyone, so the probe passes
    // (on Vista the test is not made at all).
    EXPECT_TRUE(CSDKUtils::isAdmin());
    EXPECT_EQ(CSDKUtils::getDriveTypeCode(2), 0);  // C: is a fixed disk
    EXPECT_EQ(CSDKUtils::flushVolume(L"C:\\qh-no-such-folder\\"), 105);
}

}  // namespace
