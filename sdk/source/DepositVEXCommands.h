#pragma once
// Classic-family deposit (private partition) commands.

#include "PrivateCommand.h"

namespace vorn {

// 0x40: the deposit parameters, 20 bytes in. Word n is the little-endian
// 32-bit value at byte 4 x n.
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

private:
    unsigned long word(unsigned int n) const;
};

}  // namespace vorn
