/*
 * Builds the three trusted-host commands, each passing its size, opcode and direction to the base
 * and sending the domain as its one parameter byte. The two that send data put the PC id first and
 * the secret after it.
 */
#include "Q7THCommands.h"

#include "CommandBytes.h"

namespace vorn {

CQ7_TH_CreateTrustedHostID_Cmd::CQ7_TH_CreateTrustedHostID_Cmd(unsigned char domain, const unsigned char* pPC_ID,
                                                               const unsigned char* pPassword)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(pPC_ID != nullptr, "pPC_ID");
    VEX_ASSERT_TEXT(pPassword != nullptr, "pPassword");
    VEX_ASSERT_TEXT(CPrivateCommand::getData() != nullptr, "pData");
    // The PC id takes bytes 0 to 15 and the digest bytes 16 to 31, which fills the 32 bytes of
    // DATA_SIZE exactly.
    copyToData(*this, 0, pPC_ID, Q7_TH_PC_ID_SIZE);
    copyToData(*this, Q7_TH_PC_ID_SIZE, pPassword, Q7_TH_DIGEST_SIZE);
}

CQ7_TH_CreateTrustedHostID_Cmd::~CQ7_TH_CreateTrustedHostID_Cmd() {
    // Done here because the base part, through which the data is reached, is still alive in this
    // body.
    wipeCommandSecrets(*this);
}

CQ7_TH_GetTrustedHostID_Cmd::CQ7_TH_GetTrustedHostID_Cmd(unsigned char domain)
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
}

CQ7_TH_GetTrustedHostID_Cmd::~CQ7_TH_GetTrustedHostID_Cmd() {
    wipeCommandSecrets(*this);
}

CQ7_TH_OpenPrivateArea_Cmd::CQ7_TH_OpenPrivateArea_Cmd(unsigned char domain, const unsigned char* pPC_ID,
                                                       const unsigned char* pTrustedHostID)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(pPC_ID != nullptr, "pPC_ID");
    VEX_ASSERT_TEXT(pTrustedHostID != nullptr, "pTrustedHostID");
    VEX_ASSERT_TEXT(CPrivateCommand::getData() != nullptr, "pData");
    copyToData(*this, 0, pPC_ID, Q7_TH_PC_ID_SIZE);
    // Starts at byte 16 and ends at byte 79, the last of the 80.
    copyToData(*this, Q7_TH_PC_ID_SIZE, pTrustedHostID, Q7_TH_HOST_ID_SIZE);
}

CQ7_TH_OpenPrivateArea_Cmd::~CQ7_TH_OpenPrivateArea_Cmd() {
    wipeCommandSecrets(*this);
}

}  // namespace vorn
