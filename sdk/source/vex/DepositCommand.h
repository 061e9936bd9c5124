#pragma once
// The runner of the classic deposit commands that carry password blocks
// (0x41, 0x42, 0x4B): from firmware "4.3" in configuration type 1 the data
// travel encrypted inside a random-twins session, otherwise in clear.

#include "Status.h"

namespace vorn {
class CDeviceHandle;
class CPrivateCommand;
class CUFDImpl;
}  // namespace vorn

namespace vex {

// 0 when the drive completed the command, 200 when it or the configuration
// query failed, 206 when the session did not open.
vorn::STATUS executeDepositCommand(vorn::CUFDImpl* drive, vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle);

}  // namespace vex
