/*
 * Runs a block cipher over a piece under a key that both come from the host, keeps the result for
 * a later read, and supplies random bytes. The result passes between the two token commands
 * through token.ini, stamped with the power generation, so a read succeeds only after a run in the
 * same generation. Reading deletes the file, so a second read needs a new run.
 */
#include "CryptoFirmware.h"

#include "Models.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstring>
#include <vector>

namespace sim {

namespace {

const size_t kTokenKey = 24;
const size_t kPiece = 512;

void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

// One cipher in ECB over whole blocks, in place, through the system's provider.
bool ecb(ALG_ID algorithm, const uint8_t* keyBytes, DWORD keyLength, uint8_t* data, size_t length, bool decrypt) {
    HCRYPTPROV provider = 0;
    // 3DES is asked of the enhanced RSA provider by name; AES needs the PROV_RSA_AES type and
    // takes the default provider for it.
    const DWORD type = algorithm == CALG_3DES ? PROV_RSA_FULL : PROV_RSA_AES;
    const wchar_t* name = algorithm == CALG_3DES ? MS_ENHANCED_PROV_W : nullptr;
    if (!CryptAcquireContextW(&provider, nullptr, name, type, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) return false;
    // The layout CryptImportKey expects for a plain key: header, key length, key bytes, with no
    // gaps. AES-128 passes 8 + 4 + 16 = 28 bytes. The key must not exceed 24 bytes.
    struct {
        BLOBHEADER header;
        DWORD size;
        BYTE key[24];
    } blob = {{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm}, keyLength, {}};
    std::memcpy(blob.key, keyBytes, keyLength);
    HCRYPTKEY key = 0;
    bool ok = CryptImportKey(provider, (const BYTE*)&blob, sizeof blob.header + sizeof blob.size + keyLength, 0, 0,
                             &key) != FALSE;
    // The stack copy is erased whether or not the import worked.
    SecureZeroMemory(&blob, sizeof blob);
    if (ok) {
        DWORD mode = CRYPT_MODE_ECB;
        DWORD n = (DWORD)length;
        // The provider's default is CBC, which would chain each block to the one before it.
        ok = CryptSetKeyParam(key, KP_MODE, (const BYTE*)&mode, 0) != FALSE;
        // Final is FALSE so that no padding is added or expected and the output is as long as the
        // input. The length must therefore be whole blocks, which runToken checks.
        if (ok)
            ok = decrypt ? CryptDecrypt(key, 0, FALSE, 0, data, &n) != FALSE
                         : CryptEncrypt(key, 0, FALSE, 0, data, &n, (DWORD)length) != FALSE;
        CryptDestroyKey(key);
    }
    CryptReleaseContext(provider, 0);
    return ok;
}

bool randomBytes(uint8_t* data, size_t length) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return false;
    const BOOL ok = CryptGenRandom(provider, (DWORD)length, data);
    CryptReleaseContext(provider, 0);
    return ok != FALSE;
}

// The token's result lives until the drive leaves the bus.
std::wstring tokenFile(const DriveContext& ctx) {
    return ctx.folder + L"\\token.ini";
}

void storeResult(const DriveContext& ctx, const std::vector<uint8_t>& result) {
    KeyValueFile f;
    // Ties the result to the current power generation; heldResult treats a file from another
    // generation as absent.
    f.setNumber("generation", ctx.power.generation);
    f.set("result", toHex(result));
    f.save(tokenFile(ctx));
}

bool heldResult(const DriveContext& ctx, std::vector<uint8_t>& result) {
    KeyValueFile f;
    if (!f.load(tokenFile(ctx)) || f.getNumber("generation") != ctx.power.generation) return false;
    return fromHex(f.get("result"), result) && !result.empty();
}

void dropResult(const DriveContext& ctx) {
    DeleteFileW(tokenFile(ctx).c_str());
}

// 0x116: parameter bytes 0-1 the mode (1 encrypts), 2-3 the piece length;
// the data are the 24-byte key and the piece.
void runToken(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    const uint8_t* params = q.cdb + 3;
    const unsigned mode = params[0] | (params[1] << 8);
    // Little-endian: bytes 0x00 and 0x02 give 512, the largest piece accepted.
    const size_t n = params[2] | (params[3] << 8);
    // The key field takes 24 bytes for both ciphers. AES uses the first 16, yet its piece still
    // starts at offset 24.
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength < kTokenKey + n) return phaseError(r);
    r.transferred = q.dataLength;
    const uint32_t type = ctx.state.classic.cryptoType;
    const size_t block = type == 0 ? 16 : 8;
    // The piece must be whole blocks: 24 bytes pass for 3DES with its 8-byte block but not for AES
    // with 16.
    if (type > 2 || n == 0 || n > kPiece || n % block != 0) return checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
    std::vector<uint8_t> data(q.data + kTokenKey, q.data + kTokenKey + n);
    // Mode 1 encrypts and every other value decrypts.
    const bool ok = type == 0 ? ecb(CALG_AES_128, q.data, 16, data.data(), n, mode != 1)
                              : ecb(CALG_3DES, q.data, 24, data.data(), n, mode != 1);
    if (!ok) {
        wipe(data);
        // A failed run also discards the earlier result, so 0x117 cannot return old output as if
        // it came from this run.
        dropResult(ctx);
        return checkCondition(r, kSenseHardwareError, 0x44, 0x00);
    }
    storeResult(ctx, data);
    wipe(data);
}

// 0x117: the held result in a 512-byte block; parameter bytes 0-1 its length.
void readToken(DriveContext& ctx, const ScsiRequest& q, ScsiResult& r) {
    std::vector<uint8_t> result;
    if (!heldResult(ctx, result)) return checkCondition(r, kSenseIllegalRequest, 0x2C, 0x00);
    // A shorter result is padded with zeros: 24 bytes are followed by 488 zeros.
    std::vector<uint8_t> data(kPiece, 0);
    std::memcpy(data.data(), result.data(), result.size() < kPiece ? result.size() : kPiece);
    wipe(result);
    dropResult(ctx);
    vendorReply(q, r, data.data(), (uint32_t)data.size());
    wipe(data);
}

}  // namespace

bool classicCryptoCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    switch (opcode) {
        case 0x116:
            runToken(ctx, q, r);
            return true;
        case 0x117:
            readToken(ctx, q, r);
            return true;
        case 0x307: {
            uint8_t data[64];
            if (!randomBytes(data, sizeof data)) {
                checkCondition(r, kSenseHardwareError, 0x44, 0x00);
                return true;
            }
            vendorReply(q, r, data, sizeof data);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
