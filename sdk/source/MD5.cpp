/*
 * Digests a byte stream in 64-byte blocks. MD5Update gathers input in the context's buffer and
 * passes full blocks to MD5Transform, which folds them into the chaining words. MD5Final pads
 * through MD5Update itself, so the padding and length take the same path as the message. The bit
 * count does double duty: it is the length appended at the end, and it tells how many buffer bytes
 * are in use. A context must go through MD5Init before its first use and again after MD5Final.
 */
#include "MD5.h"

#include "SecureWipe.h"

#include <cstring>

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the table's rotations run from 4 to 23.
inline std::uint32_t rotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// A bitwise choice: where x has a 1 the result takes y's bit, elsewhere z's.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (~x & z);
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & z) | (y & ~z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// Per step: the message word used, the rotation and the additive constant
// (the integer part of 2^32 * |sin(i + 1)|).
struct Step {
    unsigned char word;
    unsigned char shift;
    std::uint32_t constant;
};

const Step kSteps[64] = {
    {0, 7, 0xd76aa478},   {1, 12, 0xe8c7b756},  {2, 17, 0x242070db},  {3, 22, 0xc1bdceee},  {4, 7, 0xf57c0faf},
    {5, 12, 0x4787c62a},  {6, 17, 0xa8304613},  {7, 22, 0xfd469501},  {8, 7, 0x698098d8},   {9, 12, 0x8b44f7af},
    {10, 17, 0xffff5bb1}, {11, 22, 0x895cd7be}, {12, 7, 0x6b901122},  {13, 12, 0xfd987193}, {14, 17, 0xa679438e},
    {15, 22, 0x49b40821}, {1, 5, 0xf61e2562},   {6, 9, 0xc040b340},   {11, 14, 0x265e5a51}, {0, 20, 0xe9b6c7aa},
    {5, 5, 0xd62f105d},   {10, 9, 0x02441453},  {15, 14, 0xd8a1e681}, {4, 20, 0xe7d3fbc8},  {9, 5, 0x21e1cde6},
    {14, 9, 0xc33707d6},  {3, 14, 0xf4d50d87},  {8, 20, 0x455a14ed},  {13, 5, 0xa9e3e905},  {2, 9, 0xfcefa3f8},
    {7, 14, 0x676f02d9},  {12, 20, 0x8d2a4c8a}, {5, 4, 0xfffa3942},   {8, 11, 0x8771f681},  {11, 16, 0x6d9d6122},
    {14, 23, 0xfde5380c}, {1, 4, 0xa4beea44},   {4, 11, 0x4bdecfa9},  {7, 16, 0xf6bb4b60},  {10, 23, 0xbebfbc70},
    {13, 4, 0x289b7ec6},  {0, 11, 0xeaa127fa},  {3, 16, 0xd4ef3085},  {6, 23, 0x04881d05},  {9, 4, 0xd9d4d039},
    {12, 11, 0xe6db99e5}, {15, 16, 0x1fa27cf8}, {2, 23, 0xc4ac5665},  {0, 6, 0xf4292244},   {7, 10, 0x432aff97},
    {14, 15, 0xab9423a7}, {5, 21, 0xfc93a039},  {12, 6, 0x655b59c3},  {3, 10, 0x8f0ccc92},  {10, 15, 0xffeff47d},
    {1, 21, 0x85845dd1},  {8, 6, 0x6fa87e4f},   {15, 10, 0xfe2ce6e0}, {6, 15, 0xa3014314},  {13, 21, 0x4e0811a1},
    {4, 6, 0xf7537e82},   {11, 10, 0xbd3af235}, {2, 15, 0x2ad7d2bb},  {9, 21, 0xeb86d391},
};

// Low byte first whatever the host's byte order: 0x67452301 comes out as 01 23 45 67.
void encode(unsigned char* output, const std::uint32_t* input, unsigned int words) {
    for (unsigned int i = 0; i < words; ++i) {
        output[4 * i] = static_cast<unsigned char>(input[i]);
        output[4 * i + 1] = static_cast<unsigned char>(input[i] >> 8);
        output[4 * i + 2] = static_cast<unsigned char>(input[i] >> 16);
        output[4 * i + 3] = static_cast<unsigned char>(input[i] >> 24);
    }
}

}  // namespace

// The buffer can stay unset, because a count of 0 marks none of its bytes as used.
void MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Transform(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) |
               (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
    }
    // Working copies: the old chaining words are still needed for the additions after the loop.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        switch (i / 16) {
            case 0:
                f = F(b, c, d);
                break;
            case 1:
                f = G(b, c, d);
                break;
            case 2:
                f = H(b, c, d);
                break;
            default:
                f = I(b, c, d);
                break;
        }
        const Step& step = kSteps[i];
        // Computed before the four words move along, as it needs the old a and b. The sums wrap
        // modulo 2^32, which the algorithm relies on.
        const std::uint32_t rotated = b + rotateLeft(a + f + x[step.word] + step.constant, step.shift);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // These words are a plain copy of the message block.
    vorn::secureWipe(x, sizeof x);
}

void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int inputLen) {
    // Bits to bytes, then modulo 64: the fill level of the buffer.
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t bits = static_cast<std::uint32_t>(inputLen) << 3;
    // A sum smaller than what was added has wrapped, so 1 is carried into the high word. The next
    // line adds the bits lost by the shift: a length of 2^29 bytes gives 0 in the low word and 1
    // in the high one.
    if ((context->count[0] += bits) < bits) context->count[1]++;
    context->count[1] += static_cast<std::uint32_t>(inputLen) >> 29;

    const unsigned int partLen = 64 - index;
    unsigned int i = 0;
    // With 60 bytes buffered and 100 arriving, 4 complete the buffer, the 64 from input[4] on are
    // compressed in place, and the last 32 are stored at the buffer's start.
    if (inputLen >= partLen) {
        std::memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        for (i = partLen; i + 63 < inputLen; i += 64) MD5Transform(context->state, &input[i]);
        index = 0;
    }
    if (inputLen > i) std::memcpy(&context->buffer[index], &input[i], inputLen - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // Must precede the padding, because MD5Update adds the padding to the count as well.
    encode(bits, context->count, 2);
    const unsigned int index = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64, leaving room for the 8 length bytes. At 55 buffered bytes 1 is added;
    // at 56 the length no longer fits, so 64 are, the whole of kPadding.
    const unsigned int padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, kPadding, padLen);
    MD5Update(context, bits, 8);
    encode(digest, context->state, 4);
    vorn::secureWipe(context, sizeof *context);
}
