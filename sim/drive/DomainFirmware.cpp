#include "DomainFirmware.h"

#include "Models.h"
#include "sim/ServiceTable.h"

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

// The drive's limits: the maximum number of domains from the configuration
// service's fields (4 without), the capacity from the discovery descriptor
// (the current domains' sum without one).
void limits(const DriveContext& ctx, size_t& maximum, uint64_t& capacity) {
    ServiceTable table;
    loadServiceTable(ctx.folder, table);
    maximum = 4;
    for (const ServiceRecord& r : table.records)
        if (r.type == 4 && !r.fields.empty() && r.fields[0] > 0) maximum = r.fields[0] - 1u;
    capacity = 0;
    if (table.descriptor.size() >= 29)
        capacity = le32(&table.descriptor[25]);
    else
        for (const Domain& d : ctx.state.domains) capacity += d.sectors;
}

bool validType(uint8_t type) {
    return type >= 1 && type <= 4;
}

bool dataOutOf(const ScsiRequest& q, ScsiResult& r, uint32_t length) {
    if (q.direction != kDataOut || q.dataLength < length) {
        phaseError(r);
        return false;
    }
    r.transferred = length;
    return true;
}

Domain fromRecord(const uint8_t* p) {
    Domain d;
    d.type = p[0];
    d.lun = p[1];
    d.flags = uint16_t((p[2] | (p[3] << 8)) & ~kDriveFlags);
    d.sectors = le32(p + 4);
    return d;
}

// A private area or a locked CD in a domain that changes.
uint16_t blocking(const Domain& d, uint16_t areaBit, uint16_t cdBit) {
    if (d.type == kDomainData && d.privateSectors > 0) return areaBit;
    if (d.type == kDomainCdRom && (d.flags & 0x0008) != 0) return cdBit;
    return 0;
}

// 0x22: n, then n records; the whole table for the next attach.
void setConfiguration(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    if (q.direction != kDataOut || q.dataLength < 1) {
        phaseError(r);
        return;
    }
    const uint8_t n = q.data[0];
    if (!dataOutOf(q, r, 1u + 8u * n)) return;
    size_t maximum = 0;
    uint64_t capacity = 0;
    limits(ctx, maximum, capacity);
    if (n == 0 || n > maximum) return failWith(ctx, r, 0x22, 0x20);  // INVALID_DOMAIN_INDEX
    std::vector<Domain> next;
    uint64_t total = 0;
    for (uint8_t i = 0; i < n; ++i) {
        Domain d = fromRecord(q.data + 1 + 8 * i);
        if (d.sectors == 0 && d.type == 0) continue;
        if (!validType(d.type)) return failWith(ctx, r, 0x22, 0x10);  // DOMAIN_TYPE_NOT_SUPPORTED
        total += d.sectors;
        next.push_back(d);
    }
    if (total > capacity) return failWith(ctx, r, 0x22, 0x02);  // AREA_SIZE_NOT_LEGAL
    const std::vector<Domain>& now = ctx.state.domains;
    for (size_t i = 0; i < now.size(); ++i) {
        const bool same = i < next.size() && next[i].type == now[i].type && next[i].sectors == now[i].sectors;
        if (same) {
            next[i].privateSectors = now[i].privateSectors;
            next[i].flags = uint16_t(next[i].flags | (now[i].flags & kDriveFlags));
            continue;
        }
        if (const uint16_t bit = blocking(now[i], 0x01, 0x04)) return failWith(ctx, r, 0x22, bit);
    }
    nextLayout(ctx) = next;
}

// 0x23: one record appended.
void addDomain(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    if (!dataOutOf(q, r, 8)) return;
    size_t maximum = 0;
    uint64_t capacity = 0;
    limits(ctx, maximum, capacity);
    std::vector<Domain> next = ctx.state.pending.domainsSet ? ctx.state.pending.domains : ctx.state.domains;
    const Domain d = fromRecord(q.data);
    if (next.size() >= maximum) return failWith(ctx, r, 0x23, 0x08);  // INVALID_DOMAIN_INDEX
    if (!validType(d.type)) return failWith(ctx, r, 0x23, 0x04);      // DOMAIN_TYPE_NOT_SUPPORTED
    uint64_t used = 0;
    for (const Domain& e : next) used += e.sectors;
    if (used + d.sectors > capacity) return failWith(ctx, r, 0x23, 0x01);  // AREA_SIZE_NOT_LEGAL
    next.push_back(d);
    nextLayout(ctx) = next;
}

// 0x24: the LUNs of the domains kept, then a zero: the last domain goes.
void removeDomain(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    std::vector<Domain> next = ctx.state.pending.domainsSet ? ctx.state.pending.domains : ctx.state.domains;
    if (next.size() < 2) return failWith(ctx, r, 0x24, 0x02);  // INVALID_DOMAIN_INDEX
    if (!dataOutOf(q, r, uint32_t(next.size()))) return;
    if (blocking(next.back(), 0x04, 0x01)) return failWith(ctx, r, 0x24, 0x04);
    next.pop_back();
    nextLayout(ctx) = next;
}

// 0x25: index, type, 24 bits of flags.
void changeType(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    if (!dataOutOf(q, r, 5)) return;
    std::vector<Domain> next = ctx.state.pending.domainsSet ? ctx.state.pending.domains : ctx.state.domains;
    const uint8_t index = q.data[0];
    const uint8_t type = q.data[1];
    if (index >= next.size()) return failWith(ctx, r, 0x25, 0x01);  // SPECIFIED_INDEX_NOT_EXIST
    if (!validType(type)) return failWith(ctx, r, 0x25, 0x10);      // DOMAIN_TYPE_NOT_SUPPORTED
    if (const uint16_t bit = blocking(next[index], 0x08, 0x04)) return failWith(ctx, r, 0x25, bit);
    Domain& d = next[index];
    d.type = type;
    d.flags = uint16_t(((q.data[2] | (q.data[3] << 8)) & ~kDriveFlags) | (d.flags & kDriveFlags));
    d.privateSectors = 0;
    nextLayout(ctx) = next;
}

}  // namespace

bool smartDomainCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0x20:
            closestValidSize(q, r);
            return true;
        case 0x22:
            setConfiguration(ctx, q, r);
            return true;
        case 0x23:
            addDomain(ctx, q, r);
            return true;
        case 0x24:
            removeDomain(ctx, q, r);
            return true;
        case 0x25:
            changeType(ctx, q, r);
            return true;
        case 0x26:
            setFlags(ctx, q, r);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
