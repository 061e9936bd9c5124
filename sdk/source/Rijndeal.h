#pragma once
// AES-128 (16-byte blocks, 16-byte key, 10 rounds) over one process-wide key
// schedule, the key holder that loads it, and ECB processing of buffers.
//
//   {
//       vorn::CRijndealKey key(sessionKey);            // first 16 bytes
//       vorn::CRijndeal::encrypt(data, data, length);  // in place, whole blocks
//   }                                                  // schedule wiped and freed

#include <cstdint>

namespace vorn {

// Expands the key into newly allocated encryption and decryption schedules;
// a schedule loaded before is wiped and freed first.
void aesInit(const unsigned char key[16]);
// Wipes and frees both schedules; afterwards no key is loaded.
void aesFree();
// Encryption round keys of the key (FIPS-197 key expansion).
void aesExpandKey(const unsigned char key[16]);
// Runs aesExpandKey, then derives the equivalent-inverse-cipher round keys.
void aesExpandDecryptKey(const unsigned char key[16]);

// One block under the loaded schedule; input and output may be the same block.
// Without a loaded key the output is zeroed and the failed assertion logged.
void aesEncryptBlock(const unsigned char input[16], unsigned char output[16]);
void aesDecryptBlock(const unsigned char input[16], unsigned char output[16]);

// Holds the process-wide key schedule from construction to destruction.
//
// One holder may exist at a time; a second one logs the failed assertion
// "m_nCount == 1". A holder made on another thread then waits until the first
// is destroyed, so that no holder's key is ever replaced while it is in use.
// A holder made on the thread that holds the key already (nested) loads its
// own key and gives the outer key back when it is destroyed; nested holders
// must be destroyed in reverse order, on the thread that made them.
class CRijndealKey {
public:
    explicit CRijndealKey(const unsigned char key[16]);
    ~CRijndealKey();
    CRijndealKey(const CRijndealKey&) = delete;
    CRijndealKey& operator=(const CRijndealKey&) = delete;

    // Number of holders that exist or wait, for diagnostics.
    static long holderCount();

private:
    static volatile long m_nCount;

    std::uint32_t* m_outerEncryptKeys;  // owned while nested: the outer holder's schedule
    std::uint32_t* m_outerDecryptKeys;  // owned while nested
    bool m_locked;
};

// ECB over consecutive 16-byte blocks with the loaded key. Each block is read
// into a local copy first, so input and output may be the same buffer. A
// length that is not a multiple of 16 logs the failed assertion
// "size%16 == 0"; the bytes after the last whole block are left as they are.
class CRijndeal {
public:
    static void encrypt(const unsigned char* input, unsigned char* output, unsigned int size);
    static void decrypt(const unsigned char* input, unsigned char* output, unsigned int size);
};

}  // namespace vorn
