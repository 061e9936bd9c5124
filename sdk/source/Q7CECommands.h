#pragma once
// Smart-drive device crypto commands: 3DES over the drive's engine and its
// random numbers.

#include "PrivateCommand.h"

namespace vorn {

enum { Q7_CE_3DESEncryptDecryptData_KeyLength = 24 };

// 0xE0: encrypts a block, L bytes out: the 24-byte key, then L - 24 input
// bytes. Parameter bytes 0 and 1 L.
class CQ7_CE_3DESEncryptData_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xE0 };

    // L not above 24 is an assertion; the key is then cut to L bytes and no
    // input is copied.
    CQ7_CE_3DESEncryptData_Cmd(unsigned short dataLength, const unsigned char* pKey, const unsigned char* pData);
    ~CQ7_CE_3DESEncryptData_Cmd() override;
};

// 0x123: decrypts a block; the layout of 0xE0.
class CQ7_CE_3DESDecryptData_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x123 };

    CQ7_CE_3DESDecryptData_Cmd(unsigned short dataLength, const unsigned char* pKey, const unsigned char* pData);
    ~CQ7_CE_3DESDecryptData_Cmd() override;
};

// 0xE1: the n result bytes of the last 0xE0 or 0x123 in; parameter bytes 0
// and 1 n.
class CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xE1 };

    explicit CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd(unsigned short length);
    ~CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd() override;
};

// 0xE2: 64 random bytes in.
class CQ7_CE_GenerateRandomNumber_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xE2, REPLY_SIZE = 64 };

    CQ7_CE_GenerateRandomNumber_Cmd();
};

}  // namespace vorn
