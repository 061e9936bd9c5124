/*
 * Turns hex text into bytes and back, draws random test inputs and computes AES-128 and MD5
 * through the Windows CryptoAPI, so that tests have results from a second implementation. The
 * random functions share one generator; the other functions keep no state between calls. Both
 * CryptoAPI functions acquire a provider of their own, take a step only while the earlier ones
 * have succeeded, and release their handles on the way out, reporting failure by false.
 */
#include "CryptoTestSupport.h"

#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace qh::test {

Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    if (hex.size() % 2 != 0) return bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned int value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return Bytes();
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

std::string toHex(const unsigned char* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

namespace {

// Seeded on first use from the system's random source, so inputs change from run to run. Nothing
// guards the engine, so it belongs to one thread at a time.
std::mt19937& generator() {
    static std::mt19937 engine(std::random_device{}());
    return engine;
}

}  // namespace

Bytes randomBytes(size_t length) {
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<unsigned char>(generator()());
    return bytes;
}

unsigned int randomBelow(unsigned int limit) {
    // Both bounds are included, hence limit - 1; limit must be at least 1, as 0 - 1 would wrap.
    return std::uniform_int_distribution<unsigned int>(0, limit - 1)(generator());
}

bool cryptoApiAes(const Bytes& key, const Bytes& input, bool encrypt, Bytes& output) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
    // The import reads header, key size and key bytes as one run of memory, so this order is
    // fixed.
    struct {
        BLOBHEADER header;
        DWORD size;
        BYTE key[16];
    } blob = {};
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.aiKeyAlg = CALG_AES_128;
    blob.size = 16;
    std::memcpy(blob.key, key.data(), 16);
    HCRYPTKEY handle = 0;
    bool ok = CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob), sizeof blob, 0, 0, &handle) != FALSE;
    if (ok) {
        // An imported block cipher key starts in CBC mode, which would chain the blocks.
        DWORD mode = CRYPT_MODE_ECB;
        ok = CryptSetKeyParam(handle, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0) != FALSE;
    }
    output = input;
    DWORD length = static_cast<DWORD>(output.size());
    if (ok && length != 0) {
        // FALSE for the final flag leaves out padding, so the input must be whole blocks and the
        // length must come back unchanged.
        ok = encrypt ? CryptEncrypt(handle, 0, FALSE, 0, output.data(), &length, length) != FALSE
                     : CryptDecrypt(handle, 0, FALSE, 0, output.data(), &length) != FALSE;
        ok = ok && length == output.size();
    }
    if (handle) CryptDestroyKey(handle);
    CryptReleaseContext(provider, 0);
    return ok;
}

bool cryptoApiMd5(const Bytes& data, Bytes& digest) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) != FALSE;
    ok = ok && CryptHashData(hash, data.data(), static_cast<DWORD>(data.size()), 0) != FALSE;
    digest.assign(16, 0);
    DWORD length = 16;
    ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) != FALSE && length == 16;
    if (hash) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return ok;
}

}  // namespace qh::test
