#pragma once
// Smart-drive CD-domain commands: lock, unlock and the image write.

#include "PrivateCommand.h"

namespace vorn {

// 0x40: locks the CD domain, 128 bytes out: the RSA public-key modulus, then
// the public exponent (64 bytes each).
class CQ7CDLockCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x40, DATA_SIZE = 128, KEY_PART_SIZE = 64 };

    CQ7CDLockCmd(unsigned char domain, const unsigned char* publicKeyModulus, const unsigned char* publicKeyExponent);
};

// 0x41: unlocks the CD domain; no data.
class CQ7CDUnlockCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x41 };

    explicit CQ7CDUnlockCmd(unsigned char domain);
};

// 0x42: count CD blocks of 2048 bytes out. Parameter byte 0 the domain index,
// bytes 1 to 4 the first block address and 5 to 8 the count, big-endian.
class CQ7CDWriteBuffer : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x42, BLOCK_SIZE = 2048 };

    CQ7CDWriteBuffer(unsigned char domain, unsigned long firstBlock, unsigned long count);

    // Rewrites parameter bytes 1 to 4.
    void setLba(unsigned long block);
};

}  // namespace vorn
