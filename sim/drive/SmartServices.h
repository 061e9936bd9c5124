#pragma once
// Smart-drive firmware services beside the session and discovery commands:
// the private area's parameters (0xA0), the trusted hosts (0xC0 to 0xC2), the
// 3DES engine and random numbers (0xE0, 0x123, 0xE1, 0xE2) and the last-error
// register (0x102). A command that fails with one of its error bits answers
// ILLEGAL REQUEST with ASC 0x80 and the bit as ASCQ, and the bit goes to the
// register as (operation << 16) | bit.

#include "Firmware.h"

namespace sim {

// True when the opcode was one of these and has been answered. `request`
// carries the data as the drive reads it (decrypted inside a session).
bool smartServiceCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

// Stores the error word of a failed vendor command in the last-error register.
void recordSmartError(DriveContext& ctx, uint32_t errorWord);

}  // namespace sim
