#include "DomainFirmware.h"

#include "Models.h"

namespace sim {

namespace {

// 0x20: parameter byte 0 the type (1 to 4), bytes 1 to 4 the sectors asked
// for, byte 5 the mode (1 rounds up to the granularity, 0 down). The reply's
// dword 0 is the closest valid size in sectors.
void closestValidSize(const ScsiRequest& q, ScsiResult& r) {
    const uint8_t* params = q.cdb + 3;
    const uint8_t type = params[0];
    if (type < 1 || type > 4) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return;
    }
    const uint64_t asked = le32(params + 1);
    const uint64_t unit = type == kDomainCdRom ? kCdGranularity : kDomainGranularity;
    uint64_t size = params[5] != 0 ? (asked + unit - 1) / unit * unit : asked / unit * unit;
    if (size > 0xFFFFFFFFull) size = 0xFFFFFFFFull / unit * unit;
    uint8_t data[4];
    putLe32(data, uint32_t(size));
    vendorReply(q, r, data, sizeof data);
}

}  // namespace

bool smartDomainCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    (void)ctx;
    switch (opcode) {
        case 0x20:
            closestValidSize(q, r);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
