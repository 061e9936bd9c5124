/*
 * Builds the drive commands that query, configure, open, close and re-key a private area, and
 * decodes their replies. Each constructor gives the base class the data size, opcode and
 * direction, then stores the domain index as the first parameter byte. Outgoing commands also copy
 * their digests into the data block, and those that hold a digest wipe it on destruction. The
 * reply getters take little-endian 32-bit words from the block, so their values mean something
 * only after the command has run.
 */
#include "Q7PACommands.h"

#include "CommandBytes.h"

#include <cstring>

namespace vorn {

namespace {

// Word n of the reply; the assertion "pData" and 0 without a data block.
unsigned long areaWord(const CPrivateCommand& command, unsigned int n) {
    // The qualified call bypasses the virtual getData(), so an override that shifts the pointer
    // cannot move the word offsets.
    VEX_ASSERT_TEXT(command.CPrivateCommand::getData() != nullptr, "pData");
    // Word 3, for example, starts at byte 12 and takes the last four bytes of a 16-byte reply.
    return replyLE32(command, 4ul * n);
}

}  // namespace

CQ7_PRA_GetAreaParameters_Cmd::CQ7_PRA_GetAreaParameters_Cmd(unsigned char domain)
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
}

unsigned long CQ7_PRA_GetAreaParameters_Cmd::size() const {
    return areaWord(*this, 0);
}

unsigned long CQ7_PRA_GetAreaParameters_Cmd::flags() const {
    return areaWord(*this, 1);
}

bool CQ7_PRA_GetAreaParameters_Cmd::isFlagSet() const {
    return areaWord(*this, 2) != 0;
}

unsigned long CQ7_PRA_GetAreaParameters_Cmd::getParam3() const {
    return areaWord(*this, 3);
}

CQ7_PRA_GetConfigurationBoundaries_Cmd::CQ7_PRA_GetConfigurationBoundaries_Cmd(unsigned char domain)
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
}

unsigned long CQ7_PRA_GetConfigurationBoundaries_Cmd::getValue() const {
    return areaWord(*this, 0);
}

CQ7_PRA_ConfigPrivateArea_Cmd::CQ7_PRA_ConfigPrivateArea_Cmd(unsigned char domain, unsigned long sectors,
                                                             const unsigned char* pPassword)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(pPassword != nullptr, "pPassword != NULL");
    // The base accessor is needed here: this class's own getData() already points past the size
    // field.
    unsigned char* pData = CPrivateCommand::getData();
    VEX_ASSERT_TEXT(pData != nullptr, "pData");
    // Without a block, putLE32() below would write through null.
    if (pData == nullptr) return;
    // Bytes 0 to 3 hold the size and 4 to 19 the digest; 2048 sectors is stored as 00 08 00 00.
    putLE32(pData, sectors);
    copyToData(*this, DIGEST_OFFSET, pPassword, Q7_PRA_DIGEST_SIZE);
}

CQ7_PRA_ConfigPrivateArea_Cmd::~CQ7_PRA_ConfigPrivateArea_Cmd() {
    wipeCommandSecrets(*this);
}

// Must stay paired with getDataLength(): the full 20 bytes counted from this shifted pointer would
// run 4 bytes past the block.
unsigned char* CQ7_PRA_ConfigPrivateArea_Cmd::getData() const {
    unsigned char* data = CPrivateCommand::getData();
    return data != nullptr ? data + DIGEST_OFFSET : nullptr;
}

unsigned long CQ7_PRA_ConfigPrivateArea_Cmd::getDataLength() const {
    return CPrivateCommand::getData() != nullptr ? Q7_PRA_DIGEST_SIZE : 0;
}

CQ7_PRA_CalcClosestValidSize_Cmd::CQ7_PRA_CalcClosestValidSize_Cmd(unsigned char domain, unsigned long sectors,
                                                                   unsigned char mode)
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    // Domain 2, 2048 sectors and mode 1 give 02 00 08 00 00 01.
    unsigned char params[6];
    params[0] = domain;
    putLE32(params + 1, sectors);
    params[5] = mode;
    setParams(params, sizeof params);
}

unsigned long CQ7_PRA_CalcClosestValidSize_Cmd::getSize() const {
    return areaWord(*this, 0);
}

CQ7_PRA_Open_Cmd::CQ7_PRA_Open_Cmd(unsigned char domain, const unsigned char* pPassword)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(pPassword != nullptr, "pPassword");
    copyToData(*this, 0, pPassword, Q7_PRA_DIGEST_SIZE);
}

CQ7_PRA_Open_Cmd::~CQ7_PRA_Open_Cmd() {
    // Done in the derived destructor, while the base part that gives access to the data block
    // still exists.
    wipeCommandSecrets(*this);
}

CQ7_PRA_Close_Cmd::CQ7_PRA_Close_Cmd(unsigned char domain) : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT) {
    setParams(&domain, 1);
}

CQ7_PRA_ChangePassword_Cmd::CQ7_PRA_ChangePassword_Cmd(unsigned char domain, const unsigned char* pOldPassword,
                                                       const unsigned char* pNewPassword)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(pOldPassword != nullptr, "pOldPassword");
    VEX_ASSERT_TEXT(pNewPassword != nullptr, "pNewPassword");
    VEX_ASSERT_TEXT(CPrivateCommand::getData() != nullptr, "pData");
    // The old digest fills bytes 0 to 15 and the new one bytes 16 to 31; the layout alone tells
    // them apart.
    copyToData(*this, 0, pOldPassword, Q7_PRA_DIGEST_SIZE);
    copyToData(*this, Q7_PRA_DIGEST_SIZE, pNewPassword, Q7_PRA_DIGEST_SIZE);
}

CQ7_PRA_ChangePassword_Cmd::~CQ7_PRA_ChangePassword_Cmd() {
    wipeCommandSecrets(*this);
}

CMakeSecuredDiskPublic::CMakeSecuredDiskPublic(unsigned char domain, const unsigned char* block)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(block != nullptr && CPrivateCommand::getData() != nullptr, "pData");
    // Copies a fixed 16 bytes, so the caller's block must be at least that long.
    copyToData(*this, 0, block, DATA_SIZE);
}

CMakeSecuredDiskPublic::~CMakeSecuredDiskPublic() {
    wipeCommandSecrets(*this);
}

}  // namespace vorn
