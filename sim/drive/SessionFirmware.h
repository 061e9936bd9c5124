#pragma once
// The drive side of the secure sessions of both families: the drive's RSA key
// pair, its proof to the host, its check of the host, the secret numbers and
// the session key, and the commands that only run inside a session.

#include "Firmware.h"

namespace sim {

// Classic family (0x101 to 0x109, the start commands 0x110, 0x352 and 0xBB8,
// and the vendor key 0x350/0x351, whose data arrives encrypted under the
// session key), at every firmware and configuration type; a bare 0x103 is
// signed, 0x109 ends whatever is open.
// True when the opcode was one of these and has been answered.
bool classicSessionCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

// Whether the drive takes the deposit commands only inside a session
// (firmware 4.3 on, configuration type 1).
bool classicSessionsRun(const DriveState& state);
// Inside an open session started with the random-twins start (0x352), the
// data of a command decrypted under the session key: true with the copy in
// `plain`; false when no such session is open.
bool classicSessionDataIn(DriveContext& ctx, const ScsiRequest& request, std::vector<uint8_t>& plain);
// Encrypts a reply under the key of an open random-twins session (whole
// 16-byte blocks); false when none is open.
bool classicSessionEncrypt(DriveContext& ctx, std::vector<uint8_t>& data);
// The first 16 bytes of the key of an open vendor session (0xBB8); false
// when none is open.
bool classicVendorSessionKey(DriveContext& ctx, std::vector<uint8_t>& key);
// AES-128 in ECB over whole blocks, in place.
bool classicAes(const std::vector<uint8_t>& key, uint8_t* data, size_t length, bool decrypt);

// Smart drive (0x81 to 0x8B), when the drive offers the secure-session service.
bool smartSessionCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

// Inside a private-area access started on the command's domain, the data of
// 0xA2 (its digest), 0xA4, 0xA6, 0xA7, 0xC0 and 0xC2 arrives encrypted under
// the session key, and inside a CD-owner access on a locked CD domain 0x42's
// blocks: true with the decrypted copy in `plain`; false when the command
// travels in clear.
bool smartSessionDataIn(DriveContext& ctx, int opcode, const ScsiRequest& request, std::vector<uint8_t>& plain);
// In that access the reply of 0xC1 leaves encrypted.
void smartSessionDataOut(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
