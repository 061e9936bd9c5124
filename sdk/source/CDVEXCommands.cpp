/*
 * Both constructors only hand the sizes, operation code and transfer direction declared in the
 * header to their base classes.
 */
#include "CDVEXCommands.h"

namespace vorn {

CVEXCalcValidCdSizeCommand::CVEXCalcValidCdSizeCommand(unsigned long size, unsigned char mode)
    : CVEXRoundedSizeCommand(REPLY_SIZE, OPCODE, size, mode) {}

CSCSIWriteCDTrackCommand::CSCSIWriteCDTrackCommand() : CSCSICommand(SECTOR_SIZE, CDB_SIZE, OPCODE, DIR_TO_DEVICE, 0) {}

}  // namespace vorn
