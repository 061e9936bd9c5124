/*
 * Builds the commands that run 3DES on the drive and fetch its random numbers. A 3DES operation
 * takes two commands in order: encrypt or decrypt sends the key and input, then the get command
 * reads the result. Encrypt and decrypt share one fill routine and differ in their opcode. The
 * three 3DES commands wipe themselves on destruction, as they carry key, input or result bytes.
 */
#include "Q7CECommands.h"

#include "CommandBytes.h"

namespace vorn {

namespace {

void setLengthParam(CPrivateCommand& command, unsigned short length) {
    unsigned char params[2];
    putLE16(params, length);
    command.setParams(params, sizeof params);
}

// The shared layout of 0xE0 and 0x123: the key, then the input, never a byte
// beyond the data block.
void fill3DES(CPrivateCommand& command, unsigned short dataLength, const unsigned char* pKey,
              const unsigned char* pData) {
    const unsigned long keyLength = Q7_CE_3DESEncryptDecryptData_KeyLength;
    // The length sent counts the key as well as the input, so it equals the size of the data
    // block.
    setLengthParam(command, dataLength);
    VEX_ASSERT_TEXT(pKey != nullptr, "pKey");
    VEX_ASSERT_TEXT(pData != nullptr, "pData");
    VEX_ASSERT_TEXT(dataLength > keyLength, "dataLength > Q7_CE_3DESEncryptDecryptData_KeyLength");
    VEX_ASSERT_TEXT(command.CPrivateCommand::getData() != nullptr, "this->Transfer()");
    copyToData(command, 0, pKey, dataLength < keyLength ? dataLength : keyLength);
    // With a length of 32 this copies 8 input bytes behind the 24 of the key; with 16 only 16 key
    // bytes were copied. The test also keeps the unsigned subtraction from wrapping round to a
    // huge count when the length is below 24.
    if (dataLength > keyLength) copyToData(command, keyLength, pData, dataLength - keyLength);
}

}  // namespace

CQ7_CE_3DESEncryptData_Cmd::CQ7_CE_3DESEncryptData_Cmd(unsigned short dataLength, const unsigned char* pKey,
                                                       const unsigned char* pData)
    : CQ7PrivateCommand(dataLength, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    fill3DES(*this, dataLength, pKey, pData);
}

CQ7_CE_3DESEncryptData_Cmd::~CQ7_CE_3DESEncryptData_Cmd() {
    // Runs ahead of the base destructor, while the command's data and parameters still exist.
    wipeCommandSecrets(*this);
}

CQ7_CE_3DESDecryptData_Cmd::CQ7_CE_3DESDecryptData_Cmd(unsigned short dataLength, const unsigned char* pKey,
                                                       const unsigned char* pData)
    : CQ7PrivateCommand(dataLength, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    fill3DES(*this, dataLength, pKey, pData);
}

CQ7_CE_3DESDecryptData_Cmd::~CQ7_CE_3DESDecryptData_Cmd() {
    wipeCommandSecrets(*this);
}

CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd::CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd(unsigned short length)
    : CQ7PrivateCommand(length, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    // Here the length covers result bytes only, without a key, and the same value sizes the block
    // that receives them.
    setLengthParam(*this, length);
}

CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd::~CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd() {
    wipeCommandSecrets(*this);
}

CQ7_CE_GenerateRandomNumber_Cmd::CQ7_CE_GenerateRandomNumber_Cmd()
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

}  // namespace vorn
