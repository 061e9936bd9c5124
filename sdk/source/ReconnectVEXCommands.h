#pragma once
// Classic-family commands that make the drive re-enumerate or leave the bus.
// The words of 0x48 and 0x306 are carried as the caller gives them.

#include "PrivateCommand.h"

namespace vorn {

// 0x43: a not-ready/ready pulse; no data.
class CVEXNotRdyRdyPulseCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x43 };

    CVEXNotRdyRdyPulseCommand();
};

// 0x48: USB detach and attach, 12 bytes out: three words in the order given.
// The drive leaves the bus, so the command expects no status.
class CVEXUsbDetachAttachCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x48, DATA_SIZE = 12 };

    CVEXUsbDetachAttachCommand(unsigned long word0, unsigned long word1, unsigned long word2);
};

// 0x306: stops the HID interface and swaps to the disk, 8 bytes out: two words
// in the order given. The drive leaves the bus, so the command expects no
// status.
class CVEXHidStopAndSwapCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x306, DATA_SIZE = 8 };

    CVEXHidStopAndSwapCommand(unsigned long word0, unsigned long word1);
};

}  // namespace vorn
