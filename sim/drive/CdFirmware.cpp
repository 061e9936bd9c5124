/*
 * Stages a new split of the flash, hands out a device key kept in cd.ini and prepares image data
 * for storage. Layout changes and image data pass one gate, which yields the vendor session's key
 * when a vendor key is set; the device key command needs that session in either case. A layout
 * change writes to the pending state and leaves the current domains as they are.
 */
#include "CdFirmware.h"

#include "Models.h"
#include "SessionFirmware.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Clearing a vector leaves its bytes in memory, so they are overwritten first with a call the
// compiler may not drop.
void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

// The device key: 16 random bytes made with the drive's first use of it.
std::vector<uint8_t> deviceKey(const DriveContext& ctx) {
    const std::wstring path = ctx.folder + L"\\cd.ini";
    KeyValueFile f;
    std::vector<uint8_t> key;
    // A missing file, bad hex or a key of another length all lead to a new key, which replaces the
    // stored one.
    if (f.load(path) && fromHex(f.get("device.key"), key) && key.size() == 16) return key;
    key.assign(16, 0);
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        CryptGenRandom(provider, (DWORD)key.size(), key.data());
        CryptReleaseContext(provider, 0);
    }
    // Saved so that later calls return the same key: the host encrypts image blocks under what
    // 0x400 gave it, and classicCdImageData must undo that.
    f.set("device.key", toHex(key));
    f.save(path);
    return key;
}

int generation(const DriveState& s) {
    // The tolerance keeps a value that parses a hair below 5.0 in generation 5. Text that does not
    // start with a number parses as 0 and gives 4.
    return std::atof(s.identity.firmware.c_str()) >= 5.0 - 1e-9 ? 5 : 4;
}

// Behind a vendor key: the vendor session's key, else the command is refused.
bool vendorGate(DriveContext& ctx, ScsiResult& r, std::vector<uint8_t>& key) {
    // The key stays empty on this path, so a caller has to test vendorKeySet before using it.
    if (!ctx.state.classic.vendorKeySet) return true;
    if (classicVendorSessionKey(ctx, key)) return true;
    checkCondition(r, kSenseDataProtect, 0x74, 0x71);
    return false;
}

// Sums all current domains, so the result is the whole flash however it is split between CD and
// data.
uint64_t flashSectors(const DriveState& s) {
    uint64_t n = 0;
    for (const auto& d : s.domains) n += d.sectors;
    return n;
}

// 0x361: word 0 the type (1 secure, 2 CD and disk, 3 disk only), word 1 the
// CD size in sectors.
void setConfiguration(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength < 8) return phaseError(r);
    r.transferred = q.dataLength;
    std::vector<uint8_t> key;
    if (!vendorGate(ctx, r, key)) return;
    wipe(key);
    const uint32_t type = le32(q.data), cd = le32(q.data + 4);
    // A change that is still waiting is the base for the next one; otherwise the active
    // configuration is.
    ClassicConfig next = ctx.state.pending.classicSet ? ctx.state.pending.classic : ctx.state.classic;
    // Type 3 needs allowDiskOnly, types 1 and 2 need either flag, and other types are refused.
    const bool allowed =
        type == 3 ? next.allowDiskOnly : (type == 1 || type == 2) && (next.allowDiskOnly || next.allowCd);
    const uint64_t flash = flashSectors(ctx.state);
    // With 1000 sectors of flash, a CD of 996 passes and leaves 4 for data, while 998 (not a
    // multiple of 4) and 1000 (nothing left) are refused.
    if (!allowed || (type != 3 && (cd == 0 || cd % 4 != 0 || cd >= flash))) {
        return checkCondition(r, kSenseIllegalRequest, 0x26, 0x00);
    }
    next.type = type;
    next.cdSectors = type == 3 ? 0 : cd;
    std::vector<Domain> domains;
    Domain data;
    for (const auto& d : ctx.state.domains)
        if (d.type == kDomainData) data = d;
    data.sectors = uint32_t(flash - next.cdSectors);
    // The private size copied from the old domain could exceed the new data area, so the pending
    // layout starts without one.
    data.privateSectors = 0;
    domains.push_back(data);
    if (next.cdSectors != 0) {
        Domain disc;
        disc.type = kDomainCdRom;
        disc.lun = 1;
        disc.sectors = next.cdSectors;
        domains.push_back(disc);
    }
    ctx.state.pending.classic = next;
    ctx.state.pending.classicSet = true;
    ctx.state.pending.domains = domains;
    ctx.state.pending.domainsSet = true;
    ctx.stateChanged = true;
}

// 0x415: bytes 0 to 3 the wanted CD size in sectors, byte 4 the mode; the
// size rounded up to 2^shift sectors, and the largest the flash takes.
void roundCdSize(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const uint32_t shift = ctx.state.classic.cdShift;
    if (shift >= 32) return checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
    const uint64_t unit = uint64_t(1) << shift;
    const uint64_t wanted = le32(q.cdb + 3);
    const uint64_t flash = flashSectors(ctx.state);
    // At least one unit is left for data: 1000 sectors with a unit of 16 give 984 / 16 * 16 = 976.
    // Flash of two units or less gives 0.
    const uint64_t maximum = flash > 2 * unit ? (flash - unit) / unit * unit : 0;
    // Rounds up: 100 with a unit of 16 becomes 112. A result above the maximum is then lowered to
    // it in both reply words.
    uint64_t rounded = (wanted + unit - 1) / unit * unit;
    uint64_t bound = rounded;
    if (rounded > maximum) rounded = bound = maximum;
    uint8_t data[8] = {};
    putLe32(data, (uint32_t)rounded);
    putLe32(data + 4, (uint32_t)bound);
    vendorReply(q, r, data, sizeof data);
}

}  // namespace

bool classicCdCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0x361:
            setConfiguration(ctx, q, r);
            return true;
        case 0x400: {
            std::vector<uint8_t> session;
            if (!classicVendorSessionKey(ctx, session)) {
                checkCondition(r, kSenseIllegalRequest, 0x2C, 0x00);
                return true;
            }
            std::vector<uint8_t> key = deviceKey(ctx);
            // The key is encrypted in place under the session key, so the reply carries only the
            // wrapped form.
            const bool ok = classicAes(session, key.data(), key.size(), false);
            wipe(session);
            if (!ok) {
                wipe(key);
                checkCondition(r, kSenseHardwareError, 0x44, 0x00);
                return true;
            }
            vendorReply(q, r, key.data(), (uint32_t)key.size());
            wipe(key);
            return true;
        }
        case 0x415:
            roundCdSize(ctx, q, r);
            return true;
        default:
            return false;
    }
}

bool classicCdImageData(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r, std::vector<uint8_t>& image) {
    std::vector<uint8_t> session;
    if (!vendorGate(ctx, r, session)) return false;
    // The copy relies on q.data pointing at dataLength readable bytes.
    image.assign(q.data, q.data + q.dataLength);
    if (!ctx.state.classic.vendorKeySet) return true;
    bool ok;
    if (generation(ctx.state) == 5) {
        // The host sent D_session(E_device(block)).
        std::vector<uint8_t> device = deviceKey(ctx);
        // Encrypting under the session key removes the outer layer, then decrypting under the
        // device key removes the inner one. The order cannot be swapped.
        ok = classicAes(session, image.data(), image.size(), false) &&
             classicAes(device, image.data(), image.size(), true);
        wipe(device);
    } else {
        ok = classicAes(session, image.data(), image.size(), true);
    }
    wipe(session);
    if (!ok) {
        // After a failure the buffer may be half converted, so the caller gets an empty image.
        wipe(image);
        checkCondition(r, kSenseHardwareError, 0x44, 0x00);
    }
    return ok;
}

}  // namespace sim
