#pragma once
// The smart drive's private-area commands beside the parameters query:
// boundaries (0xA1), configure (0xA2), closest valid size (0xA3), open
// (0xA4), close (0xA5), change password (0xA6) and make public (0xA7); and
// the CD domain's lock (0x40), unlock (0x41) and image write (0x42). Failures
// answer with their error bits as the other smart services do.

#include "Firmware.h"

namespace sim {

// A private area's smallest size and its granularity, in sectors.
const uint32_t kPrivateAreaMinSectors = 2048;
const uint32_t kPrivateAreaGranularity = 2048;
// Domain flag bit 3: the CD domain is locked to an owner's key.
const uint16_t kDomainCdLocked = 0x0008;

// True when the opcode was one of these and has been answered. `request`
// carries the data as the drive reads it (decrypted inside a session).
bool smartPrivateAreaCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
