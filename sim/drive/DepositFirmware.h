#pragma once
// The classic drive's private partition (deposit): configure (0x41), switch
// sides (0x42), password change (0x4B), geometry (0x413), the rounded size
// (0x414) and the next-attempt delay (0x422). The password block lives in
// deposit.ini of the drive's folder; the failed attempts and their maximum
// are the classic configuration's. From firmware 4.3 in configuration type 1
// the blocks of 0x41, 0x42 and 0x4B are taken only encrypted inside a
// random-twins session.

#include "Firmware.h"

namespace sim {

// True when the opcode was one of these and has been answered.
bool classicDepositCommand(DriveContext& ctx, int opcode, const ScsiRequest& request, ScsiResult& result);

}  // namespace sim
