/*
 * Answers the classic family's configuration opcodes and keeps the write protection of unit 0
 * apart from the stored words. A write strips that bit from word 2 and turns it into a pending
 * value; a read puts it back from the pending value or, without one, from the first data domain's
 * flags. The ready pulse can move the pending value into those flags.
 */
#include "UtilsFirmware.h"

#include "Models.h"

#include <cstdlib>

namespace sim {

namespace {

const uint32_t kProtectionBit = 0x02;

double firmwareNumber(const DriveState& s) {
    return std::atof(s.identity.firmware.c_str());
}

// Versions compare as decimals, so "4.10" counts as 4.1 and lies below 4.3. The small tolerance
// keeps rounding from rejecting an equal version.
bool atLeast(const DriveState& s, double version) {
    return firmwareNumber(s) >= version - 1e-9;
}

// What applies to unit 0 now.
bool effectiveProtection(const DriveState& s) {
    for (const Domain& d : s.domains)
        if (d.type == kDomainData) return (d.flags & kDomainWriteProtected) != 0;
    return false;
}

// The protection as last written: pending, else what applies.
bool storedProtection(const DriveState& s) {
    return s.pending.protection >= 0 ? s.pending.protection != 0 : effectiveProtection(s);
}

void readFixed(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const DriveState& s = ctx.state;
    uint8_t data[16] = {};
    uint32_t unit0 = s.fixed.words[2] & ~kProtectionBit;
    if (storedProtection(s)) unit0 |= kProtectionBit;
    putLe32(data, s.fixed.words[0]);
    putLe32(data + 4, s.fixed.words[1]);
    putLe32(data + 8, unit0);
    putLe32(data + 12, s.fixed.words[3]);
    vendorReply(q, r, data, sizeof data);
}

void writeFixed(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    DriveState& s = ctx.state;
    if (!atLeast(s, 3.0)) {
        checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
        return;
    }
    // Longer data is accepted: the first 16 bytes are used and the full length is reported as
    // transferred.
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength < 16) {
        phaseError(r);
        return;
    }
    for (int i = 0; i < 4; ++i) s.fixed.words[i] = le32(q.data + 4 * i);
    const bool wanted = (s.fixed.words[2] & kProtectionBit) != 0;
    s.fixed.words[2] &= ~kProtectionBit;
    // With protection in effect, writing 0x06 to word 2 stores 0x04 with pending -1, while writing
    // 0x04 stores 0x04 with pending 0. Writing the value already in effect thus cancels an earlier
    // pending change.
    s.pending.protection = wanted == effectiveProtection(s) ? -1 : (wanted ? 1 : 0);
    r.transferred = q.dataLength;
    ctx.stateChanged = true;
}

// From firmware 4.3 the pulse makes the written protection current.
void applyAtPulse(DriveContext& ctx) {
    DriveState& s = ctx.state;
    if (!atLeast(s, 4.3) || s.pending.protection < 0) return;
    const bool on = s.pending.protection != 0;
    setDataProtection(s.domains, on);
    // A pending layout carries its own flags and would bring the old protection back when it
    // replaces the current domains.
    if (s.pending.domainsSet) setDataProtection(s.pending.domains, on);
    s.pending.protection = -1;
    ctx.stateChanged = true;
}

}  // namespace

bool classicUtilsCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0x4A:
            readFixed(ctx, q, r);
            return true;
        case 0x49:
            writeFixed(ctx, q, r);
            return true;
        case 0x43:
            applyAtPulse(ctx);
            return false;
        case 0x410: {  // device information: word 1 the code
            uint8_t data[12] = {};
            putLe32(data + 4, ctx.state.fixed.deviceInfo);
            vendorReply(q, r, data, sizeof data);
            return true;
        }
        case 0x114: {  // hardware configuration: crypto type, flags
            uint8_t data[8] = {};
            putLe32(data, ctx.state.classic.cryptoType);
            putLe32(data + 4, ctx.state.fixed.hardwareFlags);
            vendorReply(q, r, data, sizeof data);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
