#pragma once
// Classic-family identification, configuration and size commands. Word n of
// a reply is the little-endian 32-bit value at byte 4 x n; sizes are 512-byte
// sectors. Reads of a word at one position serve several replies, so the
// classes whose replies share a layout have the same-named accessors.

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
    unsigned char getByte6() const { return getData() != nullptr && getDataLength() > 6 ? getData()[6] : 0; }
    // Word 1 shifted right by 8; its low byte is reply byte 5 (the disk-only
    // configuration is allowed).
    unsigned long getWord1High() const { return vexReplyWord(*this, 1) >> 8; }
    // Word 2: the device crypto type (firmware "4.3" on).
    unsigned long getParam2() const { return vexReplyWord(*this, 2); }
    // Word 3: the configuration value that 0x361 set.
    unsigned long getParam3() const { return vexReplyWord(*this, 3); }
    // Word 5: the current number of failed password attempts.
    unsigned long getWord5() const { return vexReplyWord(*this, 5); }
    // Word 6: the maximum number of failed password attempts.
    unsigned long getWord6() const { return vexReplyWord(*this, 6); }
    // Word 7: the size granularity as a shift count (sizes are multiples of
    // 2 to this power, in sectors).
    unsigned long getWord7() const { return vexReplyWord(*this, 7); }
};

// 0x361: sets the configuration, 8 bytes out: the type, then the value.
class CVEXSetConfigurationCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x361, DATA_SIZE = 8 };

    CVEXSetConfigurationCommand(unsigned long type, unsigned long value);
};

// 0x4A: the fixed configuration, 16 bytes in: words 0 and 1, then one word per
// logical unit (word 2 for unit 0, word 3 for unit 1). Bit 1 of a unit's word
// is its write protection.
class CVEXGetCurrFixConfigCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x4A, REPLY_SIZE = 16, FIRST_UNIT_WORD = 2, UNIT_COUNT = 2, WRITE_PROTECT_BIT = 2 };

    CVEXGetCurrFixConfigCommand();

    // Word (unit + 2); 0 for a unit the reply does not hold.
    unsigned long getLunWord(unsigned int unit) const { return vexReplyWord(*this, unit + FIRST_UNIT_WORD); }
    // Bit 1 of the unit's word: 0 or 1.
    unsigned long getLunFlag1(unsigned int unit) const { return (getLunWord(unit) & WRITE_PROTECT_BIT) >> 1; }
    // Bit 1 of unit 0's word: the drive is write-protected.
    unsigned long getFlag1() const { return getLunFlag1(0); }
};

// 0x49: writes the fixed configuration back, 16 bytes out: the block read by
// 0x4A with the unit words changed through setLunWord.
class CVEXSetVexFixConfigCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x49, DATA_SIZE = 16 };

    explicit CVEXSetVexFixConfigCommand(const CVEXGetCurrFixConfigCommand& readCommand);

    // Writes word (unit + 2) of the outgoing block; a unit outside the block is
    // an assertion and changes nothing.
    void setLunWord(unsigned int unit, unsigned long value);
};

// 0x410: device information, 12 bytes in; word 1 is the device kind code (1
// to 8).
class CVexGetDeviceInfoCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x410, REPLY_SIZE = 12 };

    CVexGetDeviceInfoCommand();
};

// 0x413: the device geometry, 28 bytes in: seven words, words 3 to 6 sizes in
// sectors (3 and 4 read by the CD service, 5 and 6 by the deposit service).
class CVEXGetDeviceGeometryCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x413, REPLY_SIZE = 28 };

    CVEXGetDeviceGeometryCommand();

    unsigned long getParam3() const { return vexReplyWord(*this, 3); }
    unsigned long getWord4() const { return vexReplyWord(*this, 4); }
    unsigned long getWord5() const { return vexReplyWord(*this, 5); }
    unsigned long getWord6() const { return vexReplyWord(*this, 6); }
};

}  // namespace vorn
