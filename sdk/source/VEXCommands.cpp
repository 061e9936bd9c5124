#include "VEXCommands.h"

namespace vorn {

unsigned long vexReplyWord(const CPrivateCommand& command, unsigned int n) {
    const unsigned char* data = command.getData();
    const unsigned long offset = 4ul * n;
    if (data == nullptr || offset + 4 > command.getDataLength()) return 0;
    return static_cast<unsigned long>(data[offset]) | (static_cast<unsigned long>(data[offset + 1]) << 8) |
           (static_cast<unsigned long>(data[offset + 2]) << 16) | (static_cast<unsigned long>(data[offset + 3]) << 24);
}

CVEXGetParamsCommand::CVEXGetParamsCommand() : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXGetConfigurationCommand::CVEXGetConfigurationCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

}  // namespace vorn
