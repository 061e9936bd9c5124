#pragma once
// The smart drive's service-discovery query (vendor operation 0x00).

#include "Firmware.h"

namespace sim {

// Parameter bytes 0 and 1 the service type, 2 to 5 the reply length, 6 the
// header form. An unknown type answers ILLEGAL REQUEST. True when the opcode
// was this one and has been answered.
bool smartServiceDiscovery(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
