#pragma once
// Commands of the classic family's CD domain: the size query and the raw
// track write.

#include "DepositVEXCommands.h"
#include "SCSICommand.h"

namespace vorn {

// 0x415: the rounded CD-domain size, 8 bytes in: word 0 the rounded size,
// word 1 a second bound, both in sectors.
class CVEXCalcValidCdSizeCommand : public CVEXRoundedSizeCommand {
public:
    enum { OPCODE = 0x415, REPLY_SIZE = 8 };

    CVEXCalcValidCdSizeCommand(unsigned long size, unsigned char mode);
};

// SCSI 0xAA with a 10-byte block holding only the operation code: one raw CD
// sector of 2352 bytes out, appended by the drive to the CD domain's track.
// The caller fills the data block; unit byte 0.
class CSCSIWriteCDTrackCommand : public CSCSICommand {
public:
    enum { OPCODE = 0xAA, CDB_SIZE = 10, SECTOR_SIZE = 2352 };

    CSCSIWriteCDTrackCommand();
};

}  // namespace vorn
