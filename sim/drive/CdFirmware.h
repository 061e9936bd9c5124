#pragma once
// The classic family's CD layout: 0x361 sets the configuration type and CD
// size (reported at once, presented at the next attach, the flash split
// between the CD domain and the data domain), 0x400 gives the device key
// inside a vendor session, 0x415 rounds a CD size. Behind a vendor key the
// layout change, the device key and WRITE BUFFER need a vendor session; the
// written blocks then arrive protected and are stored as the image.

#include "Firmware.h"

namespace sim {

// True when the opcode was one of these and has been answered.
bool classicCdCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

// The data of a WRITE BUFFER as the CD domain stores them: as sent, or
// recovered inside the vendor session behind a vendor key. False (with the
// result set) when they are refused.
bool classicCdImageData(DriveContext& ctx, const ScsiRequest& request, ScsiResult& result, std::vector<uint8_t>& image);

}  // namespace sim
