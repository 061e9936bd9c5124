#pragma once
// The classic drive's own cryptography ("Crypto API"): its RSA public key and
// challenge answer, the check of an exponent-3 signature, random bytes from
// the drive, host key pairs, and the drive's encryption token run over data
// in pieces of at most 512 bytes. The operations on the drive's session state
// run under a mutex per drive shared by every process.

#include "Status.h"
#include "VEXAPI.h"

#include <memory>

namespace vorn {
class CDeviceHandle;
class CMutex;
}  // namespace vorn

namespace vex {

class CCryptoImpl : public vorn::CVEXAPI {
public:
    enum { NUMBER_SIZE = 64, TOKEN_KEY_SIZE = 24, TOKEN_PIECE = 512 };
    static const wchar_t* const kLockPrefix;  // "__VEX_SDK_CRYPTO_IMPL_LOCK__"

    // The mutex is named after the drive's serial number.
    explicit CCryptoImpl(vorn::CUFDImpl* drive);
    // The copy shares the mutex.
    vorn::CVEXAPI* clone() const override;

    // 0 to 2: the drive's token kind; 3: none. 0 or 200.
    virtual vorn::STATUS getEncryptionTokenType(unsigned long& type);
    virtual vorn::STATUS encryptWithToken(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                          long length);
    virtual vorn::STATUS decryptWithToken(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                          long length);
    virtual vorn::STATUS getPublicKey(unsigned char* modulus);
    // The drive's answer (the challenge signed with its key) to a 64-byte challenge.
    virtual vorn::STATUS challengeResponse(const unsigned char* challenge, unsigned char* answer);
    // 0 when signature^3 mod modulus matches the first 63 expected bytes, else 104.
    virtual vorn::STATUS verifySignature(const unsigned char* signature, const unsigned char* expected,
                                         const unsigned char* modulus);
    // 501 below firmware 4.3.
    virtual vorn::STATUS getRandom(unsigned char* buffer, long length);
    // A host key pair, exponent 3 from firmware 4.3 and 65537 below; 104 with
    // zeroed outputs when none could be made.
    virtual vorn::STATUS generateKeyPair(unsigned char* modulus, unsigned char* privateKey);
    virtual vorn::STATUS getEncryptionTokenTypeByConfig(vorn::CDeviceHandle& handle, unsigned long& type);
    virtual vorn::STATUS getRandomNumbers(unsigned char* buffer, long length);
    // mode 1 encrypts, 0 decrypts; type 0 takes whole 512-byte pieces, types
    // 1 and 2 whole 8-byte blocks (else 100); 501 without a token.
    virtual vorn::STATUS cryptWithToken(unsigned short mode, const unsigned char* key, const unsigned char* input,
                                        unsigned char* output, long length);
    // 0 for token kinds 0 to 2, 501 without one.
    virtual vorn::STATUS isEncryptionTokenSupported();

private:
    bool atLeast43() const;

    std::shared_ptr<vorn::CMutex> m_mutex;
};

}  // namespace vex
