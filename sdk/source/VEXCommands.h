#pragma once
// Classic-family identification and configuration commands.

#include "PrivateCommand.h"

namespace vorn {

// Word n of a classic reply: the little-endian 32-bit value at byte 4 x n, 0
// beyond the data.
unsigned long vexReplyWord(const CPrivateCommand& command, unsigned int n);

// 0x100: the drive's parameters, 40 bytes in; bytes 24 to 39 hold the serial
// number as 8-bit text.
class CVEXGetParamsCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x100, REPLY_SIZE = 40, SERIAL_OFFSET = 24, SERIAL_LEN = 16 };

    CVEXGetParamsCommand();

    // Byte 24 of the reply (16 characters, not terminated).
    const unsigned char* getBlock24() const { return getData() != nullptr ? getData() + SERIAL_OFFSET : nullptr; }
};

// 0x360: the configuration, 32 bytes in.
class CVEXGetConfigurationCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x360, REPLY_SIZE = 32 };

    CVEXGetConfigurationCommand();

    // Word 0: configuration type 1 (SECURE), 2 (CD and public) or 3 (disk only).
    unsigned long getType() const { return vexReplyWord(*this, 0); }
    // Word 4 is 0.
    bool isWord4Zero() const { return vexReplyWord(*this, 4) == 0; }
    // Byte 6: a CD configuration is allowed.
    unsigned char getByte6() const { return getData() != nullptr ? getData()[6] : 0; }
    // Word 1 shifted right by 8; its low byte is reply byte 5 (the disk-only
    // configuration is allowed).
    unsigned long getWord1High() const { return vexReplyWord(*this, 1) >> 8; }
    unsigned long getWord7() const { return vexReplyWord(*this, 7); }
};

}  // namespace vorn
