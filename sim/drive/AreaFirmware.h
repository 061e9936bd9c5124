#pragma once
// The smart drive's sector writes over HID (vendor operation 0x6A).

#include "Firmware.h"

namespace sim {

// 0x6A: parameter byte 0 the domain, 1 to 4 the sector (little-endian), 512
// bytes to the drive, written into the domain's presented area (the private
// area while it is open); a write-protected domain, a CD domain or a sector
// outside the area is refused. True when the opcode was this one and has been
// answered.
bool smartAreaCommand(DriveContext& ctx, const Firmware& firmware, int opcode, const ScsiRequest& request,
                      ScsiResult& result);

}  // namespace sim
