#pragma once
// Classic-family device crypto commands: the hardware configuration and the
// encryption-token pair that runs the drive's cipher over chunks of at most
// 512 bytes.

#include "PrivateCommand.h"

namespace vex {

// 0x114: the hardware configuration, 8 bytes in: word 0 the device crypto
// type, word 1 the hardware flags.
class CVEXGetHwConfigCommand : public vorn::CVEXPrivateCommand {
public:
    enum { OPCODE = 0x114, REPLY_SIZE = 8 };

    CVEXGetHwConfigCommand();

    // Bit 8 or bit 16 of word 1 is set.
    bool isFlagSet() const;
};

// 0x116: one chunk to the drive's cipher: a 24-byte header, then n input bytes
// (n at most 512). Parameter bytes 0 and 1 the operation, 2 and 3 n.
class CVEXEncryptionTokenCommand : public vorn::CVEXPrivateCommand {
public:
    enum { OPCODE = 0x116, HEADER_SIZE = 24, MAX_TOKEN_SIZE = 512, DATA_SIZE = HEADER_SIZE + MAX_TOKEN_SIZE };

    // The data length stays at the full 536 bytes until setTokenData.
    CVEXEncryptionTokenCommand(unsigned short operation, unsigned short length, const unsigned char* header);
    ~CVEXEncryptionTokenCommand() override;

    // Rewrites the four parameter bytes.
    void setParam2x16(unsigned short operation, unsigned short length);
    // Data length 24 + n and the n bytes from byte 24. More than 512 bytes is
    // an assertion ("fResult") and changes nothing.
    bool setTokenData(const unsigned char* source, unsigned long n);
};

// 0x117: the processed chunk in, its n bytes first (512-byte block);
// parameter bytes 0 and 1 n.
class CVEXReadEncryptionTokenCommand : public vorn::CVEXPrivateCommand {
public:
    enum { OPCODE = 0x117, REPLY_SIZE = 512 };

    explicit CVEXReadEncryptionTokenCommand(unsigned short length);
    ~CVEXReadEncryptionTokenCommand() override;

    // Rewrites parameter bytes 0 and 1.
    void setParam16(unsigned short length);
};

}  // namespace vex
