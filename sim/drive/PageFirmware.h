#pragma once
// The hidden-area page commands of both families over the drive's page store
// (sim/PageStore.h).

#include "Firmware.h"

namespace sim {

// Classic family: 0x130 writes a page (parameter bytes 0 and 1 the page
// number, 512 bytes out), 0x131 reads one (bytes 2 to 5 the kind, 512 bytes
// in) when the stored kind is the one asked for. True when the opcode was one
// of these and has been answered.
bool classicPageCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

// Smart drive: 0x60/0x61 as above, refused on a write- or read-protected
// page; 0x62/0x63 write and read a page under its write or read password
// (parameter bytes 2 to 8; a page without that password takes any), a wrong
// one counted until the page locks at the maximum; 0x64/0x65 set a page's
// write or read password once. A refused command answers ILLEGAL REQUEST with
// ASC 0x80 and its error bit as ASCQ, the bit going to the last-error
// register.
bool smartPageCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
