#include "PrivateAreaFirmware.h"

#include "Models.h"
#include "sim/SessionState.h"
#include "sim/SmartState.h"

#include <windows.h>

#include <cstring>

namespace sim {

namespace {

const uint8_t kVendorAsc = 0x80;
const size_t kDigest = 16;
const size_t kCdKey = 128;
const uint32_t kCdBlock = 2048;

void fail(DriveContext& ctx, ScsiResult& r, int opcode, uint16_t bit) {
    ctx.vendorError = (uint32_t(opcode) << 16) | bit;
    checkCondition(r, kSenseIllegalRequest, kVendorAsc, uint8_t(bit));
}

bool dataOut(const ScsiRequest& q, ScsiResult& r, size_t length) {
    if (q.direction != kDataOut || q.dataLength < length) {
        phaseError(r);
        return false;
    }
    r.transferred = (uint32_t)length;
    return true;
}

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

SmartState load(DriveContext& ctx) {
    SmartState s;
    loadSmartState(ctx.folder, s);
    if (s.generation != ctx.power.generation) {
        wipe(s.cipherResult);
        s.generation = ctx.power.generation;
    }
    return s;
}

void save(DriveContext& ctx, SmartState& s) {
    saveSmartState(ctx.folder, s);
    wipe(s.cipherResult);
    for (auto& area : s.areas) wipe(area.second.digest);
}

// A data domain named by parameter byte 0; else ILLEGAL REQUEST.
bool dataDomain(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r, uint8_t& domain) {
    domain = q.cdb[3];
    if (domain < ctx.state.domains.size() && ctx.state.domains[domain].type == kDomainData) return true;
    checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
    return false;
}

void unitAttention(DriveContext& ctx, uint8_t domain) {
    if (LunPower* p = ctx.power.lun(ctx.state.domains[domain].lun)) {
        p->attention = true;
        p->attentionAsc = 0x28;
        p->attentionAscq = 0x00;
    }
    ctx.powerChanged = true;
}

void setOpen(DriveContext& ctx, uint8_t domain, bool open) {
    const bool was = ctx.power.isOpen(domain);
    ctx.power.setOpen(domain, open);
    unitAttention(ctx, domain);
    if (was != open) showSide(ctx, ctx.state.domains[domain].lun, open);
}

bool configured(const DriveContext& ctx, uint8_t domain) {
    return ctx.state.domains[domain].privateSectors != 0;
}

// The digest check of 0xA4, 0xA6 and 0xA7: the maximum of failed attempts
// reached refuses (bit 4), a wrong digest counts one (bit 2).
bool digestAccepted(DriveContext& ctx, ScsiResult& r, int opcode, SmartArea& area, SmartState& s,
                    const uint8_t* digest) {
    if (area.attempts >= area.maxAttempts) {
        fail(ctx, r, opcode, 0x04);
        return false;
    }
    if (area.digest.size() != kDigest || std::memcmp(area.digest.data(), digest, kDigest) != 0) {
        ++area.attempts;
        save(ctx, s);
        fail(ctx, r, opcode, 0x02);
        return false;
    }
    area.attempts = 0;
    return true;
}

uint32_t roundSize(uint32_t sectors, uint32_t total, bool up) {
    if (sectors == 0) return 0;
    uint64_t n = up ? (uint64_t(sectors) + kPrivateAreaGranularity - 1) / kPrivateAreaGranularity
                    : sectors / kPrivateAreaGranularity;
    n *= kPrivateAreaGranularity;
    if (n < kPrivateAreaMinSectors) n = kPrivateAreaMinSectors;
    return n > total ? total : uint32_t(n);
}

// 0xA2: 4 bytes of size in sectors, then the digest. 0 removes the area; a
// size is the whole domain or a multiple of the granularity not below the
// minimum. The area is closed afterwards.
void configureArea(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!dataDomain(ctx, q, r, domain) || !dataOut(q, r, 4 + kDigest)) return;
    Domain& d = ctx.state.domains[domain];
    const uint32_t sectors = le32(q.data);
    const bool valid =
        sectors == 0 || sectors == d.sectors ||
        (sectors < d.sectors && sectors >= kPrivateAreaMinSectors && sectors % kPrivateAreaGranularity == 0);
    if (!valid) return fail(ctx, r, 0xA2, 0x01);
    SmartState s = load(ctx);
    SmartArea& area = s.areas[domain];
    wipe(area.digest);
    area.trustedHosts.clear();
    area.attempts = 0;
    if (sectors != 0) area.digest.assign(q.data + 4, q.data + 4 + kDigest);
    if (sectors == 0) s.areas.erase(domain);
    save(ctx, s);
    d.privateSectors = sectors;
    ctx.stateChanged = true;
    setOpen(ctx, domain, false);
}

void openArea(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!dataDomain(ctx, q, r, domain) || !dataOut(q, r, kDigest)) return;
    if (!configured(ctx, domain)) return fail(ctx, r, 0xA4, 0x01);
    SmartState s = load(ctx);
    SmartArea& area = s.areas[domain];
    if (!digestAccepted(ctx, r, 0xA4, area, s, q.data)) return;
    save(ctx, s);
    setOpen(ctx, domain, true);
}

void closeArea(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!dataDomain(ctx, q, r, domain)) return;
    if (!configured(ctx, domain)) return fail(ctx, r, 0xA5, 0x01);
    setOpen(ctx, domain, false);
}

// 0xA6: the old digest, then the new one.
void changePassword(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!dataDomain(ctx, q, r, domain) || !dataOut(q, r, 2 * kDigest)) return;
    if (!configured(ctx, domain)) return fail(ctx, r, 0xA6, 0x01);
    SmartState s = load(ctx);
    SmartArea& area = s.areas[domain];
    if (!digestAccepted(ctx, r, 0xA6, area, s, q.data)) return;
    area.digest.assign(q.data + kDigest, q.data + 2 * kDigest);
    save(ctx, s);
}

// 0xA7: a private area over the whole domain becomes a public disk.
void makePublic(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!dataDomain(ctx, q, r, domain) || !dataOut(q, r, kDigest)) return;
    Domain& d = ctx.state.domains[domain];
    if (!configured(ctx, domain)) return fail(ctx, r, 0xA7, 0x01);
    if (d.privateSectors < d.sectors) return fail(ctx, r, 0xA7, 0x08);
    SmartState s = load(ctx);
    SmartArea& area = s.areas[domain];
    if (!digestAccepted(ctx, r, 0xA7, area, s, q.data)) return;
    s.areas.erase(domain);
    save(ctx, s);
    d.privateSectors = 0;
    ctx.stateChanged = true;
    setOpen(ctx, domain, false);
}

// The started CD-owner access on the domain.
bool ownerAccess(const DriveContext& ctx, uint8_t domain) {
    SessionState s;
    return loadSessionState(ctx.folder, s) && s.serviceEnabled && s.generation == ctx.power.generation &&
           s.stage == kStageOpen && s.access == 2 && s.accessDomain == domain;
}

bool isCd(const DriveContext& ctx, uint8_t domain) {
    return domain < ctx.state.domains.size() && ctx.state.domains[domain].type == kDomainCdRom;
}

// 0x40: the owner's modulus and exponent, 64 bytes each.
void lockCd(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t domain = q.cdb[3];
    if (!isCd(ctx, domain)) return fail(ctx, r, 0x40, 0x01);
    Domain& d = ctx.state.domains[domain];
    if (d.flags & kDomainCdLocked) return fail(ctx, r, 0x40, 0x02);
    if (!dataOut(q, r, kCdKey)) return;
    SmartState s = load(ctx);
    s.cdKeys[domain].assign(q.data, q.data + kCdKey);
    save(ctx, s);
    d.flags |= kDomainCdLocked;
    ctx.stateChanged = true;
}

void unlockCd(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t domain = q.cdb[3];
    if (!isCd(ctx, domain)) return fail(ctx, r, 0x41, 0x01);
    if (!ownerAccess(ctx, domain)) return fail(ctx, r, 0x41, 0x01);
    SmartState s = load(ctx);
    s.cdKeys.erase(domain);
    save(ctx, s);
    ctx.state.domains[domain].flags &= uint16_t(~kDomainCdLocked);
    ctx.stateChanged = true;
}

// 0x42: bytes 1-4 the first block and 5-8 the count, big-endian; the blocks
// go to the CD domain's place in the image.
void writeCd(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t domain = q.cdb[3];
    if (!isCd(ctx, domain)) return fail(ctx, r, 0x42, 0x02);
    const Domain& d = ctx.state.domains[domain];
    const uint64_t first = be32(q.cdb + 4), count = be32(q.cdb + 8);
    const uint64_t blocks = d.sectors / (kCdBlock / 512);
    if (count == 0 || first + count > blocks) return fail(ctx, r, 0x42, 0x04);
    if ((d.flags & kDomainCdLocked) && !ownerAccess(ctx, domain)) return fail(ctx, r, 0x42, 0x01);
    if (!dataOut(q, r, size_t(count * kCdBlock))) return;
    if (!ctx.writeImage(ctx.state.domainOffset(domain) + first * kCdBlock, q.data, uint32_t(count * kCdBlock)))
        checkCondition(r, kSenseMediumError, 0x0C, 0x00);
}

}  // namespace

bool smartPrivateAreaCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    switch (opcode) {
        case 0xA1: {
            if (!dataDomain(ctx, q, r, domain)) return true;
            uint8_t data[4];
            putLe32(data, kPrivateAreaMinSectors);
            vendorReply(q, r, data, sizeof data);
            return true;
        }
        case 0xA2:
            configureArea(ctx, q, r);
            return true;
        case 0xA3: {  // bytes 1-4 the size in sectors, byte 5 the mode (1 rounds up)
            if (!dataDomain(ctx, q, r, domain)) return true;
            uint8_t data[4];
            putLe32(data, roundSize(le32(q.cdb + 4), ctx.state.domains[domain].sectors, q.cdb[8] == 1));
            vendorReply(q, r, data, sizeof data);
            return true;
        }
        case 0xA4:
            openArea(ctx, q, r);
            return true;
        case 0xA5:
            closeArea(ctx, q, r);
            return true;
        case 0xA6:
            changePassword(ctx, q, r);
            return true;
        case 0xA7:
            makePublic(ctx, q, r);
            return true;
        case 0x40:
            lockCd(ctx, q, r);
            return true;
        case 0x41:
            unlockCd(ctx, q, r);
            return true;
        case 0x42:
            writeCd(ctx, q, r);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
