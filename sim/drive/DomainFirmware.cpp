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

const uint16_t kDriveFlags = 0x000A;  // bits 1 and 3: the drive's own

void failWith(DriveContext& ctx, ScsiResult& r, int opcode, uint16_t bit) {
    ctx.vendorError = (uint32_t(opcode) << 16) | bit;
    checkCondition(r, kSenseIllegalRequest, 0x80, uint8_t(bit));
}

// The layout the next attach takes: the pending one when there is one.
std::vector<Domain>& nextLayout(DriveContext& ctx) {
    PendingState& p = ctx.state.pending;
    if (!p.domainsSet) {
        p.domainsSet = true;
        p.domains = ctx.state.domains;
    }
    ctx.stateChanged = true;
    return p.domains;
}

// 0x26: data bytes 0 the domain index, 1-2 the flags; the drive keeps its
// own bits. Effective at the next attach.
void setFlags(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    if (q.direction != kDataOut || q.dataLength < 3) {
        phaseError(r);
        return;
    }
    r.transferred = 3;
    const uint8_t index = q.data[0];
    const uint16_t sent = uint16_t(q.data[1] | (q.data[2] << 8));
    const size_t count = ctx.state.pending.domainsSet ? ctx.state.pending.domains.size() : ctx.state.domains.size();
    if (index >= count) return failWith(ctx, r, 0x26, 0x01);  // SPECIFIED_INDEX_NOT_EXIST
    Domain& d = nextLayout(ctx)[index];
    d.flags = uint16_t((sent & ~kDriveFlags) | (d.flags & kDriveFlags));
}

}  // namespace

bool smartDomainCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0x20:
            closestValidSize(q, r);
            return true;
        case 0x26:
            setFlags(ctx, q, r);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
