#include "DepositVEXCommands.h"

#include "VEXCommands.h"

namespace vorn {

CVEXGetDepositParamsCommand::CVEXGetDepositParamsCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

unsigned long CVEXGetDepositParamsCommand::word(unsigned int n) const {
    return vexReplyWord(*this, n);
}

}  // namespace vorn
