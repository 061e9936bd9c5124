#pragma once
// The smart drive's domain-configuration commands beside the configuration
// query (0x21, Models.cpp): the closest valid domain size (0x20), and the
// changes of the table (0x22 to 0x26) that take effect at the drive's next
// attach. A change is refused, with its error bit, for types outside 1 to
// 4, more domains than the service fields allow, sizes past the capacity,
// or a private area or locked CD in a domain it changes.

#include "Firmware.h"

namespace sim {

// Granularity of the closest valid size: data and other domains in whole
// megabytes, a CD domain in whole 2048-byte blocks.
const uint32_t kDomainGranularity = 2048;
const uint32_t kCdGranularity = 4;

// True when the opcode was one of these and has been answered.
bool smartDomainCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
