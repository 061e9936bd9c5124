/*
 * Builds the commands that lock and unlock the CD domain and write image blocks to it. The write
 * command can be aimed at a new block address after construction, while its domain and block count
 * stay as they were.
 */
#include "Q7CDCommands.h"

#include "CommandBytes.h"

#include <cstring>

namespace vorn {

CQ7CDLockCmd::CQ7CDLockCmd(unsigned char domain, const unsigned char* publicKeyModulus,
                           const unsigned char* publicKeyExponent)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParams(&domain, 1);
    VEX_ASSERT_TEXT(publicKeyModulus != nullptr, "publicKeyModulus != NULL");
    VEX_ASSERT_TEXT(publicKeyExponent != nullptr, "publicKeyExponent!= NULL");
    unsigned char* pData = CPrivateCommand::getData();
    VEX_ASSERT_TEXT(pData != nullptr, "pData");
    if (pData == nullptr) return;
    // The halves are filled independently: the modulus goes to bytes 0 to 63 and the exponent to
    // 64 to 127, and a null part is skipped without moving the other.
    if (publicKeyModulus != nullptr) std::memcpy(pData, publicKeyModulus, KEY_PART_SIZE);
    if (publicKeyExponent != nullptr) std::memcpy(pData + KEY_PART_SIZE, publicKeyExponent, KEY_PART_SIZE);
}

CQ7CDUnlockCmd::CQ7CDUnlockCmd(unsigned char domain) : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT) {
    setParams(&domain, 1);
}

CQ7CDWriteBuffer::CQ7CDWriteBuffer(unsigned char domain, unsigned long firstBlock, unsigned long count)
    : CQ7PrivateCommand(count * BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char params[PARAMS_SIZE] = {};
    params[0] = domain;
    putBE32(params + 1, firstBlock);
    // For 16 blocks the data is 32768 bytes and the count is stored as 00 00 00 10.
    putBE32(params + 5, count);
    setParams(params, sizeof params);
}

void CQ7CDWriteBuffer::setLba(unsigned long block) {
    unsigned char params[PARAMS_SIZE];
    // Starts from the current parameters so that the domain and count survive the rewrite.
    std::memcpy(params, getParams(), sizeof params);
    putBE32(params + 1, block);
    setParams(params, sizeof params);
}

}  // namespace vorn
