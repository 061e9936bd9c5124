// A second process that sends one smart-drive command as a limited user (SDK
// flag 0x800) through the SDK's one entry for vendor commands:
//   HidChild <hid path> <serial>   0 when the drive answered, 1 when not, 3 on bad arguments
// It prints nothing; the parent reads the drive's command log.

#include "DeviceHandle.h"
#include "HidDrive.h"
#include "PrivateCommand.h"
#include "PrivateExec.h"
#include "SDK.h"

#include <string>

using namespace vorn;

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 3;
    SDK::GetGlobals() |= SDK::E_SDK_FLAG_NON_ADMIN;
    CDeviceParams drive;
    hidtest::describeHid(drive, argv[1], argv[2]);
    CDeviceHandle handle(&drive);
    CQ7PrivateCommand command(128, 0x21, CPrivateCommand::DIR_FROM_DEVICE, CPrivateCommand::NO_UNIT);
    return executePrivateCommand(handle, command) ? 0 : 1;
}
