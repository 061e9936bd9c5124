/*
 * Answers the smart drive's service commands: private-area parameters, trusted hosts, 3DES, random
 * numbers and the last-error register. smartServiceCommand picks a handler by opcode, and handlers
 * that need stored state load a copy through loadState, change it and save it back. Two exchanges
 * span commands: 0xE0 or 0x123 leaves a result that 0xE1 collects, and 0xC0 creates an id that
 * 0xC1 reads and 0xC2 presents to open the area.
 */
#include "SmartServices.h"

#include "Models.h"
#include "sim/SmartState.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstring>

namespace sim {

namespace {

const uint8_t kVendorAsc = 0x80;
// Three 8-byte DES keys, one for each pass of 3DES.
const size_t kKey = 24;
const size_t kPcId = 16;
const size_t kDigest = 16;
const size_t kHostId = 64;

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

// Packs the opcode into the upper half of the vendor error word and the bit into the lower: opcode
// 0xE1 with bit 0x01 gives 0x00E10001. The low byte of the bit is also the ASCQ.
void fail(DriveContext& ctx, ScsiResult& r, int opcode, uint16_t bit) {
    ctx.vendorError = (uint32_t(opcode) << 16) | bit;
    checkCondition(r, kSenseIllegalRequest, kVendorAsc, uint8_t(bit));
}

// Handlers call this before touching q.data, since it proves the buffer holds at least `length`
// bytes. A longer buffer is accepted, but only `length` is reported as transferred.
bool dataOut(const ScsiRequest& q, ScsiResult& r, size_t length) {
    if (q.direction != kDataOut || q.dataLength < length) {
        phaseError(r);
        return false;
    }
    r.transferred = (uint32_t)length;
    return true;
}

bool randomBytes(uint8_t* data, size_t length) {
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT asks for no stored key container, so none has to exist, and CRYPT_SILENT
    // keeps the provider from showing any window.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return false;
    BOOL ok = CryptGenRandom(provider, (DWORD)length, data);
    CryptReleaseContext(provider, 0);
    return ok != FALSE;
}

// 3DES (EDE, three keys) in ECB over whole 8-byte blocks, in place, through
// the system's enhanced provider.
bool tripleDes(const uint8_t* key24, uint8_t* data, size_t length, bool decrypt) {
    if (length % 8 != 0) return false;
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return false;
    // Matches the layout CryptoAPI expects of a plain-text key blob: an 8-byte header, a 4-byte
    // key size, then the 24 key bytes, with no padding between them.
    struct {
        BLOBHEADER header;
        DWORD size;
        BYTE key[kKey];
    } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, CALG_3DES}, (DWORD)kKey, {}};
    std::memcpy(blob.key, key24, kKey);
    HCRYPTKEY key = 0;
    bool ok = CryptImportKey(provider, (const BYTE*)&blob, sizeof blob, 0, 0, &key) != FALSE;
    // The blob holds the key in clear, so it is zeroed whether or not the import worked.
    SecureZeroMemory(&blob, sizeof blob);
    if (ok) {
        DWORD mode = CRYPT_MODE_ECB;
        DWORD n = (DWORD)length;
        // The provider's default for block ciphers is CBC, so ECB has to be set before any data is
        // processed. The calls below pass FALSE for the final block, which adds no padding and
        // keeps the output as long as the input.
        ok = CryptSetKeyParam(key, KP_MODE, (const BYTE*)&mode, 0) != FALSE;
        if (ok)
            ok = decrypt ? CryptDecrypt(key, 0, FALSE, 0, data, &n) != FALSE
                         : CryptEncrypt(key, 0, FALSE, 0, data, &n, (DWORD)length) != FALSE;
        CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    return ok;
}

// The state of this plug generation: a result held from an earlier plug is gone.
SmartState loadState(DriveContext& ctx) {
    SmartState s;
    loadSmartState(ctx.folder, s);
    // The held result is dropped in this copy only; the stored state changes when a handler next
    // saves.
    if (s.generation != ctx.power.generation) {
        wipe(s.cipherResult);
        s.generation = ctx.power.generation;
    }
    return s;
}

// 0xE0 and 0x123: parameter bytes 0-1 the length L of the data (the 24-byte
// key, then L - 24 bytes, a whole number of 8-byte blocks, L at most 512).
void cipherBlock(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t* params = q.cdb + 3;
    const uint32_t length = params[0] | (params[1] << 8);
    // At least one block must follow the key, so the smallest length is 32. A length of 40 means
    // 24 key bytes and two blocks; 512 passes too, with 488 bytes or 61 blocks.
    if (length <= kKey || length > 512 || (length - kKey) % 8 != 0) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return;
    }
    if (!dataOut(q, r, length)) return;
    // Works on a copy because the request's own data must not be changed in place.
    std::vector<uint8_t> block(q.data + kKey, q.data + length);
    // 0x123 decrypts and 0xE0 encrypts; the two share all other steps.
    if (!tripleDes(q.data, block.data(), block.size(), opcode == 0x123)) {
        wipe(block);
        checkCondition(r, kSenseHardwareError, 0x44, 0x00);
        return;
    }
    // The state is loaded only after the cipher succeeded, so a failed command leaves an earlier
    // result as it was.
    SmartState s = loadState(ctx);
    wipe(s.cipherResult);
    s.cipherResult = block;
    wipe(block);
    saveSmartState(ctx.folder, s);
    wipe(s.cipherResult);
}

// 0xE1: parameter bytes 0-1 the length, which must be the held result's.
void cipherResult(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t* params = q.cdb + 3;
    const uint32_t length = params[0] | (params[1] << 8);
    SmartState s = loadState(ctx);
    // A wrong length is an error but saves nothing, so the host can ask again with the right one.
    if (s.cipherResult.empty() || s.cipherResult.size() != length) {
        wipe(s.cipherResult);
        return fail(ctx, r, 0xE1, 0x01);  // 3DES_OUT_OF_SEQUENCE
    }
    // The reply is made before the wipe, and saving the emptied state afterwards means a result
    // can be collected once.
    vendorReply(q, r, s.cipherResult.data(), (uint32_t)s.cipherResult.size());
    wipe(s.cipherResult);
    saveSmartState(ctx.folder, s);
}

// The private area of a data domain; null when the domain has none.
SmartArea* areaOf(DriveContext& ctx, SmartState& s, uint8_t domain) {
    // The pointer leads into the caller's `s`, so it is valid only while that copy lives, and
    // changes made through it last only if `s` is saved. Indexing adds a blank entry for a domain
    // that has none yet.
    const DriveState& st = ctx.state;
    if (domain >= st.domains.size() || st.domains[domain].type != kDomainData || st.domains[domain].privateSectors == 0)
        return nullptr;
    return &s.areas[domain];
}

// Expects a domain index already checked. Besides marking the domain open it raises a unit
// attention on its LUN, 0x28/0x00 (medium may have changed), so that the host reads the medium
// again.
void openArea(DriveContext& ctx, uint8_t domain) {
    ctx.power.setOpen(domain, true);
    if (LunPower* p = ctx.power.lun(ctx.state.domains[domain].lun)) {
        p->attention = true;
        p->attentionAsc = 0x28;
        p->attentionAscq = 0x00;
    }
    ctx.powerChanged = true;
}

// Parameter byte 0 is the domain index. On false the check condition is already set and the caller
// just returns.
bool domainParam(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r, uint8_t& domain) {
    domain = q.cdb[3];
    if (domain < ctx.state.domains.size()) return true;
    checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
    return false;
}

// 0xA0: T, P, open, attempts.
void areaParameters(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!domainParam(ctx, q, r, domain)) return;
    const Domain& d = ctx.state.domains[domain];
    SmartState s = loadState(ctx);
    uint8_t data[16] = {};
    putLe32(data, d.sectors);
    putLe32(data + 4, d.type == kDomainData ? d.privateSectors : 0);
    putLe32(data + 8, ctx.power.isOpen(domain) ? 1 : 0);
    // count() is asked first so that the lookup does not add an entry for a domain without an
    // area.
    putLe32(data + 12, s.areas.count(domain) ? s.areas[domain].attempts : 0);
    vendorReply(q, r, data, sizeof data);
}

// 0xC0: PC id and password digest; a new 64-byte id for that PC id.
void createTrustedHost(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!domainParam(ctx, q, r, domain) || !dataOut(q, r, kPcId + kDigest)) return;
    SmartState s = loadState(ctx);
    SmartArea* area = areaOf(ctx, s, domain);
    if (area == nullptr) return fail(ctx, r, 0xC0, 0x01);
    // Once the limit is reached even the right digest is refused, so success here cannot reset the
    // counter. 0xC2 uses the same counter, and failures of both commands add up.
    if (area->attempts >= area->maxAttempts) return fail(ctx, r, 0xC0, 0x02);
    const std::vector<uint8_t> digest(q.data + kPcId, q.data + kPcId + kDigest);
    // An area without a stored digest matches nothing, and the try still counts as a failure.
    if (area->digest.empty() || digest != area->digest) {
        ++area->attempts;
        // Saved before answering, so the failed try still counts when the next command loads the
        // state.
        saveSmartState(ctx.folder, s);
        return fail(ctx, r, 0xC0, 0x01);
    }
    area->attempts = 0;
    TrustedHost host;
    host.pcId.assign(q.data, q.data + kPcId);
    host.hostId.resize(kHostId);
    // If this fails the function returns without saving, so the stored counter and host list stay
    // unchanged.
    if (!randomBytes(host.hostId.data(), kHostId)) {
        checkCondition(r, kSenseHardwareError, 0x44, 0x00);
        return;
    }
    // Any older entry for this PC id is left out and the new one goes last, so a PC id has one
    // valid id and 0xC1 finds the newest with back().
    std::vector<TrustedHost> kept;
    for (const TrustedHost& t : area->trustedHosts)
        if (t.pcId != host.pcId) kept.push_back(t);
    kept.push_back(host);
    area->trustedHosts = kept;
    saveSmartState(ctx.folder, s);
}

// 0xC1: the id created for the last PC id, 64 bytes in.
void trustedHostId(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!domainParam(ctx, q, r, domain)) return;
    SmartState s = loadState(ctx);
    SmartArea* area = areaOf(ctx, s, domain);
    if (area == nullptr || area->trustedHosts.empty()) return fail(ctx, r, 0xC1, 0x01);
    // Reading does not use the id up; it can be fetched again.
    vendorReply(q, r, area->trustedHosts.back().hostId.data(), (uint32_t)kHostId);
}

// 0xC2: PC id and trusted-host id; a stored pair opens the area.
void openFromTrustedHost(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    uint8_t domain = 0;
    if (!domainParam(ctx, q, r, domain) || !dataOut(q, r, kPcId + kHostId)) return;
    SmartState s = loadState(ctx);
    SmartArea* area = areaOf(ctx, s, domain);
    if (area == nullptr) return fail(ctx, r, 0xC2, 0x01);
    if (area->attempts >= area->maxAttempts) return fail(ctx, r, 0xC2, 0x02);
    const std::vector<uint8_t> pcId(q.data, q.data + kPcId);
    const std::vector<uint8_t> hostId(q.data + kPcId, q.data + kPcId + kHostId);
    bool match = false;
    // Both halves must match within the same entry; a known PC id with another host's id does not
    // open the area.
    for (const TrustedHost& t : area->trustedHosts) match = match || (t.pcId == pcId && t.hostId == hostId);
    if (!match) {
        ++area->attempts;
        saveSmartState(ctx.folder, s);
        return fail(ctx, r, 0xC2, 0x01);
    }
    // A match clears the failures counted by both 0xC0 and 0xC2.
    area->attempts = 0;
    saveSmartState(ctx.folder, s);
    openArea(ctx, domain);
}

// 0x102: the register's word, then 508 zero bytes.
void lastError(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    // Reading leaves the register as it is.
    SmartState s = loadState(ctx);
    uint8_t data[512] = {};
    putLe32(data, s.lastError);
    vendorReply(q, r, data, sizeof data);
}

}  // namespace

// Loads the whole state to change one word, so the other stored fields survive. The loaded copy
// may carry a held cipher result, hence the wipe.
void recordSmartError(DriveContext& ctx, uint32_t errorWord) {
    SmartState s = loadState(ctx);
    s.lastError = errorWord;
    saveSmartState(ctx.folder, s);
    wipe(s.cipherResult);
}

// False means the opcode is not one of these and `r` is untouched. True means it was answered,
// which includes answers that report an error.
bool smartServiceCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0xA0:
            areaParameters(ctx, q, r);
            return true;
        case 0xC0:
            createTrustedHost(ctx, q, r);
            return true;
        case 0xC1:
            trustedHostId(ctx, q, r);
            return true;
        case 0xC2:
            openFromTrustedHost(ctx, q, r);
            return true;
        case 0xE0:
        case 0x123:
            cipherBlock(ctx, opcode, q, r);
            return true;
        case 0xE1:
            cipherResult(ctx, q, r);
            return true;
        case 0xE2: {
            uint8_t data[64];
            if (!randomBytes(data, sizeof data)) {
                checkCondition(r, kSenseHardwareError, 0x44, 0x00);
                return true;
            }
            vendorReply(q, r, data, sizeof data);
            // The random bytes go to the host and are not kept in the drive's state, so the stack
            // copy is cleared.
            SecureZeroMemory(data, sizeof data);
            return true;
        }
        case 0x102:
            lastError(ctx, q, r);
            return true;
        default:
            return false;
    }
}

}  // namespace sim
