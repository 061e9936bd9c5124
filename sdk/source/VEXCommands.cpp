/*
 * Builds the classic configuration and information commands and decodes their replies. Read
 * commands only reserve a reply of fixed size, which the header's accessors pick apart through
 * vexReplyWord. Changing the fixed configuration takes a read first, whose block is copied into
 * the write command and then altered by unit.
 */
#include "VEXCommands.h"

#include "CommandBytes.h"
#include "LogHandler.h"

#include <cstring>

namespace vorn {

unsigned long vexReplyWord(const CPrivateCommand& command, unsigned int n) {
    const unsigned char* data = command.getData();
    const unsigned long offset = 4ul * n;
    // With 32 bytes, word 7 ends exactly at 32 and is read; word 8 would end at 36 and gives 0.
    if (data == nullptr || offset + 4 > command.getDataLength()) return 0;
    // Each byte is widened before its shift, so the top byte cannot run into the sign bit of an
    // int.
    return static_cast<unsigned long>(data[offset]) | (static_cast<unsigned long>(data[offset + 1]) << 8) |
           (static_cast<unsigned long>(data[offset + 2]) << 16) | (static_cast<unsigned long>(data[offset + 3]) << 24);
}

CVEXGetParamsCommand::CVEXGetParamsCommand() : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXGetConfigurationCommand::CVEXGetConfigurationCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXSetConfigurationCommand::CVEXSetConfigurationCommand(unsigned long type, unsigned long value)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    if (getData() == nullptr) return;
    putLE32(getData(), type);
    putLE32(getData() + 4, value);
}

CVEXGetCurrFixConfigCommand::CVEXGetCurrFixConfigCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXSetVexFixConfigCommand::CVEXSetVexFixConfigCommand(const CVEXGetCurrFixConfigCommand& readCommand)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    const unsigned char* source = readCommand.getData();
    unsigned long length = readCommand.getDataLength();
    if (length > DATA_SIZE) length = DATA_SIZE;
    // Words that setLunWord does not touch go back to the drive as they were read.
    if (getData() != nullptr && source != nullptr) std::memcpy(getData(), source, length);
}

void CVEXSetVexFixConfigCommand::setLunWord(unsigned int unit, unsigned long value) {
    const unsigned long offset = 4ul * (unit + CVEXGetCurrFixConfigCommand::FIRST_UNIT_WORD);
    // Unit 1 gives offset 12 and fits the 16 bytes. The unit test is needed besides the size test,
    // because 0xFFFFFFFE + 2 wraps to 0 and would hit word 0.
    const bool inBlock = unit < CVEXGetCurrFixConfigCommand::UNIT_COUNT && replyHas(*this, offset, 4);
    vex_assert(inBlock);
    if (inBlock) putLE32(getData() + offset, value);
}

CVexGetDeviceInfoCommand::CVexGetDeviceInfoCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXGetDeviceGeometryCommand::CVEXGetDeviceGeometryCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

}  // namespace vorn
