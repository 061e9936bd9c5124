#pragma once
// Classic-family hidden-area page commands: one 512-byte page image between
// the caller's buffer (not owned) and the drive.

#include "PrivateCommand.h"

namespace vorn {

// 0x130: writes a page; parameter bytes 0 and 1 the page number. The buffer is
// only read.
class CVEXWriteHiddenPageCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x130, PAGE_SIZE = 512 };

    CVEXWriteHiddenPageCommand(unsigned short page, const unsigned char* buffer);
};

// 0x131: reads a page; parameter bytes 0 and 1 the page number, 2 to 5 the
// page kind.
class CVEXReadHiddenPageCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x131, PAGE_SIZE = 512 };

    CVEXReadHiddenPageCommand(unsigned short page, unsigned long kind, unsigned char* buffer);
};

}  // namespace vorn
