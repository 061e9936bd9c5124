/*
 * Frames a smart-drive command as a 12-byte SCSI block that starts with 0xFF, followed by the
 * 16-bit opcode and the parameters. Both constructors share frame(), whether or not the caller
 * supplies the data buffer.
 */
#include "Q7SCSICommand.h"

#include "LogHandler.h"
#include "VendorIdentity.h"

namespace vorn {

CQ7SCSICommand::CQ7SCSICommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                               unsigned char unitByte)
    : CSCSICommand(dataLength, Q7_SCSI_CDB_LENGTH, 0xFF, direction, unitByte) {
    frame(opcode);
}

CQ7SCSICommand::CQ7SCSICommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                               unsigned char direction, unsigned char unitByte)
    : CSCSICommand(data, dataLength, Q7_SCSI_CDB_LENGTH, 0xFF, direction, unitByte) {
    frame(opcode);
}

void CQ7SCSICommand::frame(unsigned short opcode) {
    unsigned char* block = cdb();
    if (block == nullptr) return;
    // Low byte first: opcode 0x00A2 becomes A2 00 in bytes 1 and 2.
    block[1] = static_cast<unsigned char>(opcode & 0xFF);
    block[2] = static_cast<unsigned char>(opcode >> 8);
}

bool CQ7SCSICommand::setParams(const unsigned char* params, unsigned long size) {
    // The limit is 12 - 1 - 2 = 9 bytes, what remains after the marker and the opcode.
    if (!copyParams(params, size, Q7_SCSI_CDB_LENGTH - 1 - 2)) {
        logAssertion("pParams && nSize>0 && nSize<=Q7_SCSI_CDB_LENGTH - 1 - 2", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    return true;
}

}  // namespace vorn
