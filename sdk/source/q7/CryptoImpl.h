#pragma once
// The smart drive's crypto service (service type 19): random numbers from the
// drive and, from service version 2 on, 3DES of a host buffer with a 24-byte
// key in the drive's own engine. The capabilities are the service's 8
// specific fields in the drive's discovery table: bytes 0-1 the algorithm
// word, bytes 2-3 the flag word (both little-endian, tested as masks).

#include "ServiceImpl.h"

namespace vorn {
class CMutex;
}

namespace q7 {

// Version 1: random numbers only.
class CCryptoImplJ1 : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 19, FIELDS_SIZE = 8 };
    enum { ALGORITHM_3DES = 1, ALGORITHM_3DES_ALT = 2 };

    // Owns the drive's crypto mutex, "__Q7_SDK_CRYPTO_IMPL_LOCK__" + serial number.
    CCryptoImplJ1(unsigned short version, vorn::CUFDImpl* device);
    // The copy takes the mutex over.
    CCryptoImplJ1(const CCryptoImplJ1& other);
    CCryptoImplJ1& operator=(const CCryptoImplJ1&) = delete;
    ~CCryptoImplJ1() override;

    vorn::CVEXAPI* clone() const override;

    // 0 with the word; the query's failure; 210 when the fields are not 8 bytes.
    virtual vorn::STATUS getCryptoFlags(unsigned short& flags);
    virtual vorn::STATUS getAlgorithms(unsigned short& algorithms);
    // Whether every bit of the mask is set in the word.
    virtual vorn::STATUS isAlgorithmSupported(unsigned short mask, bool& supported);
    virtual vorn::STATUS testCryptoFlags(unsigned short mask, bool& set);
    // 64 bytes per drive command until the buffer is full; 100 for a null
    // buffer or length 0, 200 when a handle or command fails (the bytes
    // delivered so far stay in the buffer).
    virtual vorn::STATUS generateRandomNumber(unsigned char* buffer, unsigned long length);
    // 501: this version has no 3DES.
    virtual vorn::STATUS encrypt(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                 unsigned long length, unsigned short algorithm);
    virtual vorn::STATUS decrypt(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                 unsigned long length, unsigned short algorithm);

protected:
    vorn::CMutex* mutex() const { return m_mutex; }

private:
    vorn::STATUS readFields(unsigned short& algorithms, unsigned short& flags);

    mutable vorn::CMutex* m_mutex;  // owned while m_ownsMutex
    mutable bool m_ownsMutex;
};

class CCryptoImpl : public CCryptoImplJ1 {
public:
    enum { BLOCK_SIZE = 488, KEY_SIZE = 24 };

    CCryptoImpl(unsigned short version, vorn::CUFDImpl* device) : CCryptoImplJ1(version, device) {}
    CCryptoImpl(const CCryptoImpl& other) = default;

    vorn::CVEXAPI* clone() const override;

    vorn::STATUS encrypt(const unsigned char* key, const unsigned char* input, unsigned char* output,
                         unsigned long length, unsigned short algorithm) override;
    vorn::STATUS decrypt(const unsigned char* key, const unsigned char* input, unsigned char* output,
                         unsigned long length, unsigned short algorithm) override;
    // 100 for a missing pointer, length 0, or (algorithms 1 and 2) a length
    // that is not a multiple of 8; 501 for an algorithm the drive lacks.
    virtual vorn::STATUS checkEncryptDecryptLegal(const unsigned char* key, const unsigned char* input,
                                                  unsigned char* output, unsigned long length,
                                                  unsigned short algorithm);
    // Blocks of at most 488 bytes, each sent with the key and read back,
    // under the drive's crypto mutex. A failure leaves the output filled up
    // to the last completed block.
    virtual vorn::STATUS processData(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                     unsigned long length, unsigned short algorithm, bool decrypt);
};

}  // namespace q7
