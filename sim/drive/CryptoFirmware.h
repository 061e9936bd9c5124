#pragma once
// The classic family's own cryptography outside the sessions: the encryption
// token (0x116 runs the token's cipher over one piece and holds the result,
// 0x117 reads it back) and random numbers (0x307). The token cipher is
// AES-128 in ECB under the key's first 16 bytes for token type 0 and 3DES
// (EDE, three keys) in ECB under the 24-byte key for types 1 and 2.

#include "Firmware.h"

namespace sim {

// True when the opcode was one of these and has been answered.
bool classicCryptoCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
