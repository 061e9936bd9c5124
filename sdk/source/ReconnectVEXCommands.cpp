/*
 * Builds three reconnect commands by handing size, opcode and direction to the base class and
 * storing the caller's words at 4-byte steps in the data buffer.
 */
#include "ReconnectVEXCommands.h"

#include "CommandBytes.h"

namespace vorn {

CVEXNotRdyRdyPulseCommand::CVEXNotRdyRdyPulseCommand() : CVEXPrivateCommand(0, OPCODE, DIR_TO_DEVICE, NO_UNIT) {}

CVEXUsbDetachAttachCommand::CVEXUsbDetachAttachCommand(unsigned long word0, unsigned long word1, unsigned long word2)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    // Without a buffer the words are dropped, yet construction still completes and reports
    // nothing.
    if (getData() != nullptr) {
        putLE32(getData(), word0);
        putLE32(getData() + 4, word1);
        putLE32(getData() + 8, word2);
    }
    setFlag(1);
}

CVEXHidStopAndSwapCommand::CVEXHidStopAndSwapCommand(unsigned long word0, unsigned long word1)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    if (getData() != nullptr) {
        putLE32(getData(), word0);
        putLE32(getData() + 4, word1);
    }
    setFlag(1);
}

}  // namespace vorn
