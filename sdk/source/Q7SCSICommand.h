#pragma once

#include "SCSICommand.h"

namespace vorn {

// Smart-drive block, 12 bytes: FF, opcode low, opcode high, 9 parameter bytes.
class CQ7SCSICommand : public CSCSICommand {
public:
    CQ7SCSICommand(unsigned long dataLength, unsigned short opcode, unsigned char direction, unsigned char unitByte);
    CQ7SCSICommand(unsigned char* data, unsigned long dataLength, unsigned short opcode, unsigned char direction,
                   unsigned char unitByte);

    bool setParams(const unsigned char* params, unsigned long size) override;

private:
    void frame(unsigned short opcode);
};

}  // namespace vorn
