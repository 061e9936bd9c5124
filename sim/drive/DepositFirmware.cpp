/*
 * Guards the private area of the data domain with a stored 16-byte block and a count of failed
 * attempts, and switches the side being shown. Configuring sets size and block; the commands that
 * compare a secret clear the count on a match and raise it otherwise, and are refused without
 * comparing once the count reaches its maximum. The block lives in deposit.ini, the host and
 * device ids in twins.ini, and size, count and open side in the context. Twin registration takes
 * 0x300, then 0x303 in the same power generation.
 */
#include "DepositFirmware.h"

#include "Models.h"
#include "SessionFirmware.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstring>
#include <vector>

namespace sim {

namespace {

const size_t kBlock = 16;

std::wstring depositFile(const DriveContext& ctx) {
    return ctx.folder + L"\\deposit.ini";
}

std::vector<uint8_t> storedBlock(const DriveContext& ctx) {
    KeyValueFile f;
    std::vector<uint8_t> block;
    // The result has kBlock bytes in every case, so callers can compare that many without checking
    // the size.
    if (!f.load(depositFile(ctx)) || !fromHex(f.get("block"), block) || block.size() != kBlock) block.assign(kBlock, 0);
    return block;
}

void storeBlock(const DriveContext& ctx, const uint8_t* block) {
    KeyValueFile f;
    f.set("block", toHex(block, kBlock));
    f.save(depositFile(ctx));
}

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

// The pointer goes into the domains vector and holds only while that vector is not resized. It is
// null when there is no data domain.
Domain* dataDomain(DriveContext& ctx) {
    for (auto& d : ctx.state.domains)
        if (d.type == kDomainData) return &d;
    return nullptr;
}

// Sense 0x28/0x00 is the SCSI unit attention for a medium that may have changed. It tells the host
// that what it remembers about the LUN, such as its capacity, may be out of date.
void attention(DriveContext& ctx) {
    const Domain* d = dataDomain(ctx);
    if (d == nullptr) return;
    if (LunPower* p = ctx.power.lun(d->lun)) {
        p->attention = true;
        p->attentionAsc = 0x28;
        p->attentionAscq = 0x00;
    }
    ctx.powerChanged = true;
}

void setShown(DriveContext& ctx, bool privateSide) {
    // Read before setOpen overwrites it. The side is switched through showSide only on a real
    // change, while the attention is raised even when the side stays the same.
    const bool was = ctx.power.isOpen(0);
    ctx.power.setOpen(0, privateSide);
    attention(ctx);
    const Domain* d = dataDomain(ctx);
    if (d != nullptr && was != privateSide) showSide(ctx, d->lun, privateSide);
}

// A wrong password: counted, and the same condition for every command.
void wrongPassword(DriveContext& ctx, ScsiResult& r) {
    ++ctx.state.classic.failedAttempts;
    ctx.stateChanged = true;
    checkCondition(r, kSenseDataProtect, 0x74, 0x71);
}

bool blocked(const DriveContext& ctx) {
    // With a maximum of 5, five wrong attempts are compared and the sixth is refused unseen. Of
    // the commands here, only configure can then clear the count, because the others need a match
    // first.
    return ctx.state.classic.failedAttempts >= ctx.state.classic.maxAttempts;
}

// The command's data as the drive reads it: decrypted inside a random-twins
// session where sessions run (refused in clear), else as sent.
bool dataIn(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r, size_t length, std::vector<uint8_t>& data) {
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength < length) {
        phaseError(r);
        return false;
    }
    r.transferred = q.dataLength;
    if (classicSessionsRun(ctx.state)) {
        // The length is checked again after decryption, because the plain data may be shorter than
        // what was sent.
        if (!classicSessionDataIn(ctx, q, data) || data.size() < length) {
            wipe(data);
            checkCondition(r, kSenseIllegalRequest, 0x2C, 0x00);
            return false;
        }
        return true;
    }
    data.assign(q.data, q.data + q.dataLength);
    return true;
}

bool isZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Geometry words: 0 total sectors, 1 unit, 5 smallest and 6 largest private
// size in sectors.
void geometry(const DriveContext& ctx, const Domain& d, uint32_t words[7]) {
    // With 100000 sectors and a unit of 8, the private area may run from 32 to 99968 sectors,
    // which leaves four units for the public side. A domain of four units or less gives a largest
    // size of 0. Words 2 to 4 stay zero.
    const uint32_t unit = ctx.state.classic.allocationUnit;
    std::memset(words, 0, 7 * sizeof(uint32_t));
    words[0] = d.sectors;
    words[1] = unit;
    words[5] = unit * 4;
    words[6] = d.sectors > unit * 4 ? d.sectors - unit * 4 : 0;
}

void configure(DriveContext& ctx, Domain& d, const ScsiRequest& q, ScsiResult& r) {
    // The split cannot change while the private side is the one being shown.
    if (ctx.power.isOpen(0)) return checkCondition(r, kSenseIllegalRequest, 0x26, 0x00);
    std::vector<uint8_t> data;
    if (!dataIn(ctx, q, r, 4 + kBlock, data)) return;
    const uint64_t units = le32(data.data());
    const uint8_t* block = data.data() + 4;
    uint64_t sectors;
    // In type 1 the size word is ignored: a zero block removes the private area and any other
    // block makes the whole domain private. Other types multiply, so 1000 units of 8 sectors give
    // 8000.
    if (ctx.state.classic.type == 1)
        sectors = isZero(block, kBlock) ? 0 : d.sectors;
    else
        sectors = units * ctx.state.classic.allocationUnit;
    // Checked before anything is stored, so a refused size leaves the old block and the old split
    // in place. The product is 64 bits wide and cannot wrap before the comparison.
    if (sectors > d.sectors) {
        wipe(data);
        return checkCondition(r, kSenseIllegalRequest, 0x26, 0x00);
    }
    // The block points into data, so it has to be stored before the wipe.
    storeBlock(ctx, block);
    wipe(data);
    d.privateSectors = (uint32_t)sectors;
    ctx.state.classic.failedAttempts = 0;
    ctx.stateChanged = true;
    // The size of the presented area may have changed, so the host has to look at it again.
    attention(ctx);
}

void switchSides(DriveContext& ctx, const Domain& d, const ScsiRequest& q, ScsiResult& r) {
    std::vector<uint8_t> data;
    if (!dataIn(ctx, q, r, kBlock, data)) return;
    // Going back to the public side compares nothing, but the data must still arrive in the form
    // dataIn accepts.
    if (ctx.power.isOpen(0)) {
        wipe(data);
        return setShown(ctx, false);
    }
    // No private area and too many attempts give the same sense as a wrong password, but do not
    // raise the count.
    if (d.privateSectors == 0 || blocked(ctx)) {
        wipe(data);
        return checkCondition(r, kSenseDataProtect, 0x74, 0x71);
    }
    std::vector<uint8_t> stored = storedBlock(ctx);
    const bool match = std::memcmp(stored.data(), data.data(), kBlock) == 0;
    wipe(stored);
    wipe(data);
    if (!match) return wrongPassword(ctx, r);
    ctx.state.classic.failedAttempts = 0;
    ctx.stateChanged = true;
    setShown(ctx, true);
}

// 0x4B: 16, the old block, 16, the new block.
void changePassword(DriveContext& ctx, const Domain& d, const ScsiRequest& q, ScsiResult& r) {
    std::vector<uint8_t> data;
    // Two length words and two blocks make 40 bytes: the old block starts at offset 4 and the new
    // one at 24. The length words themselves are not read.
    if (!dataIn(ctx, q, r, 8 + 2 * kBlock, data)) return;
    if (d.privateSectors == 0 || blocked(ctx)) {
        wipe(data);
        return checkCondition(r, kSenseDataProtect, 0x74, 0x71);
    }
    std::vector<uint8_t> stored = storedBlock(ctx);
    const bool match = std::memcmp(stored.data(), data.data() + 4, kBlock) == 0;
    wipe(stored);
    if (!match) {
        wipe(data);
        return wrongPassword(ctx, r);
    }
    // The new block is read out of data, so the wipe comes after this.
    storeBlock(ctx, data.data() + 8 + kBlock);
    wipe(data);
    ctx.state.classic.failedAttempts = 0;
    ctx.stateChanged = true;
}

// 0x414: bytes 0 to 3 the size in sectors, byte 4 the mode (1: up); rounded
// to the unit within the geometry's bounds.
void roundedSize(DriveContext& ctx, const Domain& d, const ScsiRequest& q, ScsiResult& r) {
    const uint32_t unit = ctx.state.classic.allocationUnit;
    // The unit is the divisor below.
    if (unit == 0) return checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
    uint32_t g[7];
    geometry(ctx, d, g);
    const uint64_t wanted = le32(q.cdb + 3);
    // For 100 sectors and a unit of 8, rounding up gives 104 and rounding down 96.
    uint64_t n = q.cdb[7] ? (wanted + unit - 1) / unit * unit : wanted / unit * unit;
    if (n < g[5]) n = g[5];
    // Applied last, so on a small domain where the largest size is below the smallest, the largest
    // wins and the answer can be 0.
    if (n > g[6]) n = g[6];
    uint8_t data[4] = {};
    putLe32(data, (uint32_t)n);
    vendorReply(q, r, data, sizeof data);
}

// Twins: the first 14 bytes of a host's expanded PC id map to the 64-byte
// device id the drive gave it (twins.ini, kept across plugs); the id made by
// the last 0x300 waits for 0x303 until the drive leaves the bus.
const size_t kHostId = 14;
const size_t kTwinId = 64;

std::wstring twinFile(const DriveContext& ctx) {
    return ctx.folder + L"\\twins.ini";
}

// The session's plain copy of the data (a random-twins session must be open).
bool sessionData(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r, size_t length, std::vector<uint8_t>& data) {
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength < length) {
        phaseError(r);
        return false;
    }
    r.transferred = q.dataLength;
    // Unlike dataIn, this needs an open session even where classicSessionsRun is false, because
    // the twin commands have no clear form.
    if (!classicSessionDataIn(ctx, q, data) || data.size() < length) {
        wipe(data);
        checkCondition(r, kSenseIllegalRequest, 0x2C, 0x00);
        return false;
    }
    return true;
}

void setUserPassword(DriveContext& ctx, const Domain& d, const ScsiRequest& q, ScsiResult& r) {
    std::vector<uint8_t> data;
    // The first 16 bytes carry the host id in their first 14; the password block is the second 16.
    if (!sessionData(ctx, q, r, 2 * kBlock, data)) return;
    if (d.privateSectors == 0 || blocked(ctx)) {
        wipe(data);
        return checkCondition(r, kSenseDataProtect, 0x74, 0x71);
    }
    std::vector<uint8_t> stored = storedBlock(ctx);
    const bool match = std::memcmp(stored.data(), data.data() + kBlock, kBlock) == 0;
    wipe(stored);
    if (!match) {
        wipe(data);
        return wrongPassword(ctx, r);
    }
    uint8_t id[kTwinId];
    HCRYPTPROV provider = 0;
    const bool made =
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
        CryptGenRandom(provider, sizeof id, id);
    // The provider is set even when only the random call failed, so it is released on both
    // outcomes.
    if (provider != 0) CryptReleaseContext(provider, 0);
    if (!made) {
        wipe(data);
        return checkCondition(r, kSenseHardwareError, 0x44, 0x00);
    }
    KeyValueFile f;
    // Loaded first so that the ids of other hosts survive the save.
    f.load(twinFile(ctx));
    const std::string host = toHex(data.data(), kHostId);
    // A host that registers again gets a new id, and its old one no longer verifies.
    f.set("twin." + host, toHex(id, sizeof id));
    // Only one host can be pending. A second 0x300 before 0x303 takes the place of the first,
    // whose id can then no longer be fetched.
    f.set("pending", host);
    f.setNumber("pending.generation", ctx.power.generation);
    f.save(twinFile(ctx));
    SecureZeroMemory(id, sizeof id);
    wipe(data);
    ctx.state.classic.failedAttempts = 0;
    ctx.stateChanged = true;
}

void getTwinId(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    KeyValueFile f;
    std::vector<uint8_t> id;
    // The encryption comes last in the chain, once the id is known to be 64 bytes, and works in
    // place, so after this test id holds the form to send. Every failure gives the same sense.
    if (!f.load(twinFile(ctx)) || !f.has("pending") || f.getNumber("pending.generation") != ctx.power.generation ||
        !fromHex(f.get("twin." + f.get("pending")), id) || id.size() != kTwinId || !classicSessionEncrypt(ctx, id)) {
        wipe(id);
        return checkCondition(r, kSenseIllegalRequest, 0x2C, 0x00);
    }
    // Dropping the pending mark lets the id be fetched once; the twin entry itself stays for
    // 0x304.
    f.erase("pending");
    f.erase("pending.generation");
    f.save(twinFile(ctx));
    vendorReply(q, r, id.data(), (uint32_t)id.size());
    wipe(id);
}

void verifyTwinId(DriveContext& ctx, const Domain& d, const ScsiRequest& q, ScsiResult& r) {
    std::vector<uint8_t> data;
    if (!sessionData(ctx, q, r, kBlock + kTwinId, data)) return;
    // Zero host and device ids together ask for the private side to be closed.
    const bool zero = isZero(data.data(), kHostId) && isZero(data.data() + kBlock, kTwinId);
    if (ctx.power.isOpen(0)) {
        wipe(data);
        // While the private side is open, other ids are accepted without being compared and change
        // nothing.
        if (zero) return setShown(ctx, false);
        return;
    }
    if (d.privateSectors == 0 || blocked(ctx)) {
        wipe(data);
        return checkCondition(r, kSenseDataProtect, 0x74, 0x71);
    }
    KeyValueFile f;
    std::vector<uint8_t> id;
    const bool known =
        f.load(twinFile(ctx)) && fromHex(f.get("twin." + toHex(data.data(), kHostId)), id) && id.size() == kTwinId;
    // The comparison runs only when known has confirmed 64 stored bytes. A zero request on a
    // closed drive never matches and counts as a failed attempt.
    const bool match = known && !zero && std::memcmp(id.data(), data.data() + kBlock, kTwinId) == 0;
    wipe(id);
    wipe(data);
    if (!match) return wrongPassword(ctx, r);
    ctx.state.classic.failedAttempts = 0;
    ctx.stateChanged = true;
    setShown(ctx, true);
}

}  // namespace

bool classicDepositCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    // This list has to agree with the switch below: an opcode listed here without a case would be
    // reported as answered with no result set.
    if (opcode != 0x41 && opcode != 0x42 && opcode != 0x4B && opcode != 0x413 && opcode != 0x414 && opcode != 0x422 &&
        opcode != 0x300 && opcode != 0x303 && opcode != 0x304)
        return false;
    Domain* d = dataDomain(ctx);
    // Without a data domain the opcodes are still claimed, and answered as invalid operation
    // codes.
    if (d == nullptr) {
        checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
        return true;
    }
    switch (opcode) {
        case 0x41:
            configure(ctx, *d, q, r);
            break;
        case 0x42:
            switchSides(ctx, *d, q, r);
            break;
        case 0x4B:
            changePassword(ctx, *d, q, r);
            break;
        case 0x300:
            setUserPassword(ctx, *d, q, r);
            break;
        case 0x303:
            getTwinId(ctx, q, r);
            break;
        case 0x304:
            verifyTwinId(ctx, *d, q, r);
            break;
        case 0x413: {
            uint32_t g[7];
            geometry(ctx, *d, g);
            uint8_t data[28] = {};
            // Seven words of 4 bytes fill the 28-byte reply exactly.
            for (int i = 0; i < 7; ++i) putLe32(data + 4 * i, g[i]);
            vendorReply(q, r, data, sizeof data);
            break;
        }
        case 0x414:
            roundedSize(ctx, *d, q, r);
            break;
        case 0x422: {  // two seconds more per failed attempt
            uint8_t data[4] = {};
            putLe32(data, ctx.state.classic.failedAttempts * 2);
            vendorReply(q, r, data, sizeof data);
            break;
        }
    }
    return true;
}

}  // namespace sim
