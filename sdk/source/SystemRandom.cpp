/*
 * Fills a caller's buffer from a CryptoAPI provider that is acquired and released within the call,
 * so no state is kept between calls.
 */
#include "SystemRandom.h"

#include "LogHandler.h"
#include "SecureWipe.h"

#include <windows.h>
// after windows.h
#include <wincrypt.h>

namespace vorn {

bool getSystemRandomBytes(void* buffer, unsigned int length) {
    // Tested before the pointer, so a null buffer with length 0 succeeds.
    if (length == 0) return true;
    if (buffer == nullptr) return false;
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT works without a stored key container, which random bytes do not need.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        VEX_LOG_ERROR("getSystemRandomBytes - CryptAcquireContext failed, error %lu", GetLastError());
        secureWipe(buffer, length);
        return false;
    }
    const bool ok = CryptGenRandom(provider, length, static_cast<BYTE*>(buffer)) != FALSE;
    if (!ok) {
        VEX_LOG_ERROR("getSystemRandomBytes - CryptGenRandom failed, error %lu", GetLastError());
        secureWipe(buffer, length);
    }
    CryptReleaseContext(provider, 0);
    return ok;
}

}  // namespace vorn
