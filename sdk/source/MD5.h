#pragma once
// The MD5 message digest of RFC 1321, in the reference layout.
//
//   MD5_CTX context;
//   MD5Init(&context);
//   MD5Update(&context, bytes, length);   // any number of times
//   MD5Final(digest, &context);           // 16 bytes; the context is wiped
//
// No state outside the caller's context: any number of threads may digest at
// once.

#include <cstdint>

struct MD5_CTX {
    std::uint32_t state[4];    // chaining words A, B, C, D
    std::uint32_t count[2];    // message length in bits, low word first
    unsigned char buffer[64];  // bytes of the block not yet complete
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int inputLen);
// Pads, appends the bit count, writes the digest and wipes the context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);
// Compression of one 64-byte block into the chaining words.
void MD5Transform(std::uint32_t state[4], const unsigned char block[64]);
