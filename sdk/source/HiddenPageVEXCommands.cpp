/*
 * Both constructors hand the page buffer, size, opcode and direction to the base command, then
 * fill a zeroed parameter block.
 */
#include "HiddenPageVEXCommands.h"

#include "CommandBytes.h"

namespace vorn {

// The cast only satisfies the base's parameter type; the direction is towards the drive.
CVEXWriteHiddenPageCommand::CVEXWriteHiddenPageCommand(unsigned short page, const unsigned char* buffer)
    : CVEXPrivateCommand(const_cast<unsigned char*>(buffer), PAGE_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char params[PARAMS_SIZE] = {};
    putLE16(params, page);
    setParams(params, sizeof params);
}

CVEXReadHiddenPageCommand::CVEXReadHiddenPageCommand(unsigned short page, unsigned long kind, unsigned char* buffer)
    : CVEXPrivateCommand(buffer, PAGE_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    unsigned char params[PARAMS_SIZE] = {};
    putLE16(params, page);
    // Follows the two-byte page number, hence offset 2.
    putLE32(params + 2, kind);
    setParams(params, sizeof params);
}

}  // namespace vorn
