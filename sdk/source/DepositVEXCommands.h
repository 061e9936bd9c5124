#pragma once
// Classic-family deposit (private partition) commands. Word n of a reply is
// the little-endian 32-bit value at byte 4 x n; sizes are 512-byte sectors
// unless stated.

#include "PrivateCommand.h"
#include "Version.h"

namespace vorn {

// Password blocks of the deposit commands: the 8-bit password zero-padded.
enum { VexDepositPasswordSizeCns = 16 };

// 0x40: the deposit parameters, 20 bytes in.
class CVEXGetDepositParamsCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x40, REPLY_SIZE = 20 };

    CVEXGetDepositParamsCommand();

    // Word 1: capacity of the whole drive in sectors.
    unsigned long getParam1() const { return word(1); }
    // Word 2: size of the private partition in sectors (0: none).
    unsigned long getParam2() const { return word(2); }
    // Word 3: non-zero while the private partition is open.
    unsigned long getParam3() const { return word(3); }
    // Word 4: the drive's allocation unit in sectors.
    unsigned long getWord4() const { return word(4); }

private:
    unsigned long word(unsigned int n) const;
};

// 0x41: creates, resizes or removes the private partition. 32 bytes out:
// the size in allocation units, the password block, 12 zero bytes.
class CVEXDepositConfigureCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x41, DATA_SIZE = 32, DATA_SIZE_BEFORE_4_3 = 20 };

    // A null password leaves the password block zero.
    CVEXDepositConfigureCommand(unsigned long size, const unsigned char* password);
    ~CVEXDepositConfigureCommand() override;

    // Below firmware "4.3" only the first 20 bytes are sent.
    void adjustForFirmware(const CVersion& version);
};

// 0x42: opens (logs in to) the private partition; 16 bytes out, the password
// block.
class CVEXDepositSwitchCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x42, DATA_SIZE = VexDepositPasswordSizeCns };

    // A null password sends 16 zero bytes.
    explicit CVEXDepositSwitchCommand(const unsigned char* password);
    ~CVEXDepositSwitchCommand() override;
};

// 0x4B: changes the deposit password. 48 bytes out: 16, the old password
// block, 16, the new password block, 8 zero bytes.
class CVEXChngDepositPasswordCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x4B, DATA_SIZE = 48, DATA_SIZE_BEFORE_4_3 = 40 };

    // The lengths are the passwords' text lengths; they are checked but the
    // length fields always carry the block size. A null block stays zero.
    CVEXChngDepositPasswordCommand(unsigned long dwPrevPasswordActualSize, const unsigned char* pPrevPassword,
                                   unsigned long dwNewPasswordActualSize, const unsigned char* pNewPassword);
    ~CVEXChngDepositPasswordCommand() override;

    // Below firmware "4.3" only the first 40 bytes are sent.
    void adjustForFirmware(const CVersion& version);
};

// A size query: parameter bytes 0 to 3 the size in sectors, byte 4 the mode;
// the reply's word 0 is the valid size the drive offers.
class CVEXRoundedSizeCommand : public CVEXPrivateCommand {
public:
    CVEXRoundedSizeCommand(unsigned long dataLength, unsigned short opcode, unsigned long size, unsigned char mode);
};

// 0x414: the nearest valid private-partition size, 4 bytes in (word 0).
class CVEXCalcValidDepositSizeCommand : public CVEXRoundedSizeCommand {
public:
    enum { OPCODE = 0x414, REPLY_SIZE = 4 };

    CVEXCalcValidDepositSizeCommand(unsigned long size, unsigned char mode);
};

// 0x422: the delay before the next password attempt, 4 bytes in (word 0).
class CVEXGetNextNoaDelayCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x422, REPLY_SIZE = 4 };

    CVEXGetNextNoaDelayCommand();
};

}  // namespace vorn
