#pragma once
// The classic family's fixed configuration and identification commands: 0x4A
// reads and 0x49 writes the four fixed-configuration words, 0x410 the device
// information, 0x114 the hardware configuration. A changed write protection
// of unit 0 applies at the next ready pulse (0x43) from firmware 4.3 on, and
// at the next attach below.

#include "Firmware.h"

namespace sim {

// True when the opcode was one of these and has been answered. A ready pulse
// applies a pending protection first and is left to the caller (false).
bool classicUtilsCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
