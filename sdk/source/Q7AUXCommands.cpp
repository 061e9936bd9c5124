/*
 * Builds the auxiliary commands and the HID sector write. Each constructor gives the base its data
 * size, opcode and direction, then fills in parameters or data; the error query decodes its reply
 * after the command has run.
 */
#include "Q7AUXCommands.h"

#include "CommandBytes.h"
#include "LogHandler.h"

namespace vorn {

CQ7_AUX_ReadyNotReadyPulse_Cmd::CQ7_AUX_ReadyNotReadyPulse_Cmd(unsigned char domain)
    : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT) {
    setParams(&domain, 1);
}

CQ7AUXDetachAttachCmd::CQ7AUXDetachAttachCmd(unsigned long word0, unsigned long word1, unsigned long word2)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char* pData = CPrivateCommand::getData();
    VEX_ASSERT_TEXT(pData != nullptr, "pData");
    if (pData != nullptr) {
        putLE32(pData, word0);
        putLE32(pData + 4, word1);
        putLE32(pData + 8, word2);
    }
    setFlag(1);
}

CQ7_AUX_GetErrorCode_Cmd::CQ7_AUX_GetErrorCode_Cmd()
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

unsigned long CQ7_AUX_GetErrorCode_Cmd::getErrorCode() const {
    // Example: a reply starting 03 00 00 01 gives 0x01000003, which errorCommand splits into
    // operation 0x100 and errorBits into 3.
    return replyLE32(*this, 0);
}

const unsigned char* CQ7_AUX_GetErrorCode_Cmd::getErrorDetails() const {
    const unsigned char* data = CPrivateCommand::getData();
    // Asks for one detail byte only, so a non-null result does not promise all 508.
    return replyHas(*this, DETAILS_OFFSET, 1) ? data + DETAILS_OFFSET : nullptr;
}

CQ7_WriteSectorHID_Cmd::CQ7_WriteSectorHID_Cmd(unsigned long sector, unsigned char domain)
    : CQ7PrivateCommand(SECTOR_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    // Must come before setSector, which reads the domain back from parameter byte 0.
    setParams(&domain, 1);
    setSector(sector);
}

void CQ7_WriteSectorHID_Cmd::setSector(unsigned long sector) {
    unsigned char params[5];
    params[0] = getParams()[0];
    // Sector 0x01020304 of domain 2 gives the parameters 02 04 03 02 01.
    putLE32(params + 1, sector);
    setParams(params, sizeof params);
}

}  // namespace vorn
