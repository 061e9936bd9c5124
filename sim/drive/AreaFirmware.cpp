/*
 * Writes one 512-byte sector of host data into the drive's image when the single opcode handled
 * here arrives. The dispatcher returns false for other opcodes, leaving them unanswered. The
 * writer checks domain, sector range, write protection and transfer in that order, and touches the
 * image after all four pass.
 */
#include "AreaFirmware.h"

#include "Models.h"

#include <cstring>

namespace sim {

namespace {

const uint32_t kSectorSize = 512;

void writeSector(DriveContext& ctx, const Firmware& firmware, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t* params = q.cdb + 3;
    const uint8_t domain = params[0];
    const uint32_t sector = le32(params + 1);
    const DriveState& s = ctx.state;
    if (domain >= s.domains.size() || s.domains[domain].type != kDomainData) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return;
    }
    LunInfo area;
    bool found = false;
    // A data domain that no current LUN presents leaves found false and is answered like a sector
    // out of range.
    for (const LunInfo& l : firmware.luns(ctx.state, ctx.power)) {
        if (l.domain == domain) {
            area = l;
            found = true;
        }
    }
    if (!found || sector >= area.blocks) {
        checkCondition(r, kSenseIllegalRequest, 0x21, 0x00);
        return;
    }
    if (area.writeProtected) {
        checkCondition(r, kSenseDataProtect, 0x27, 0x00);
        return;
    }
    if (q.direction != kDataOut || q.dataLength < kSectorSize) {
        phaseError(r);
        return;
    }
    // The offset is computed in 64 bits: sector 8388608 times 512 is 4294967296, which would wrap
    // to 0 in 32 bits.
    if (!ctx.writeImage(area.offset + uint64_t(sector) * kSectorSize, q.data, kSectorSize)) {
        checkCondition(r, kSenseMediumError, 0x0C, 0x00);
        return;
    }
    r.transferred = kSectorSize;
}

}  // namespace

bool smartAreaCommand(DriveContext& ctx, const Firmware& firmware, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0x6A:
            writeSector(ctx, firmware, q, r);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
