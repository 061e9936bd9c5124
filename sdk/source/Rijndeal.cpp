/*
 * Encrypts and decrypts 16-byte blocks with AES-128, using lookup tables that are computed at
 * compile time and one pair of key schedules shared by the whole process. A key holder takes the
 * schedule lock, sets the outer schedules aside and loads its own key; the buffer calls then run
 * block by block on whatever schedules are loaded, and the holder's destructor wipes them and puts
 * the outer ones back. The block and buffer functions take no lock themselves, so a thread must
 * keep its holder alive for as long as it uses them.
 */
#include "Rijndeal.h"

#include "LogHandler.h"
#include "SecureWipe.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <new>

namespace vorn {

namespace {

// --- Tables, computed at compile time from the field GF(2^8) of FIPS-197 ---

constexpr std::uint8_t xtime(std::uint8_t x) {
    // Doubling in the field: when the top bit is shifted out, the result is reduced with 0x1B.
    // 0x57 gives 0xAE, and 0xAE gives 0x5C ^ 0x1B = 0x47.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Multiplies by shift and add, where adding is XOR: for each set bit of b the matching doubling of
// a goes into the product. gmul(0x63, 3) is 0x63 ^ 0xC6 = 0xA5.
constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int n) {
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

struct SBoxes {
    std::array<std::uint8_t, 256> forward{};
    std::array<std::uint8_t, 256> inverse{};
};

constexpr SBoxes makeSBoxes() {
    // Powers and logarithms to the generator 3 give the multiplicative inverses.
    std::array<std::uint8_t, 256> power{};
    std::array<std::uint8_t, 256> logarithm{};
    std::uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = x;
        logarithm[x] = static_cast<std::uint8_t>(i);
        // x ^ xtime(x) is x times 3. The powers of 3 run through all 255 non-zero values before
        // they repeat, so each of these gets a logarithm.
        x = static_cast<std::uint8_t>(x ^ xtime(x));
    }
    SBoxes boxes;
    for (int v = 0; v < 256; ++v) {
        // The inverse of 3^n is 3^(255-n). The modulo matters for v = 1, whose logarithm is 0:
        // index 255 was never filled, while index 0 holds the right answer, 1. Zero has no inverse
        // and is mapped to 0, which gives the S-box entry 0x63.
        const std::uint8_t inv = v == 0 ? 0 : power[(255 - logarithm[v]) % 255];
        const std::uint8_t s =
            static_cast<std::uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        boxes.forward[v] = s;
        boxes.inverse[s] = static_cast<std::uint8_t>(v);
    }
    return boxes;
}

constexpr SBoxes kBoxes = makeSBoxes();

// The first byte becomes the most significant one, so row 0 of a column sits in the top 8 bits.
// The tables, load32 and store32 all depend on this order.
constexpr std::uint32_t word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return (static_cast<std::uint32_t>(b0) << 24) | (static_cast<std::uint32_t>(b1) << 16) |
           (static_cast<std::uint32_t>(b2) << 8) | b3;
}

constexpr std::uint32_t rotr32(std::uint32_t x, int n) {
    // A shift by 32 is undefined for a 32-bit value, so n = 0, which the table builders use for
    // row 0, needs its own case.
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

typedef std::array<std::array<std::uint32_t, 256>, 4> RoundTables;

// Te[k][x]: SubBytes and MixColumns of byte x in row k of a column.
constexpr RoundTables makeEncryptTables() {
    RoundTables t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = kBoxes.forward[x];
        const std::uint32_t w = word(gmul(s, 2), s, s, gmul(s, 3));
        // A byte in row k contributes the same four products as in row 0, moved down by k rows.
        // For x = 0 the S-box gives 0x63, so table 0 holds C66363A5 and table 1 holds A5C66363.
        for (int k = 0; k < 4; ++k) t[k][x] = rotr32(w, 8 * k);
    }
    return t;
}

// Td[k][x]: InvSubBytes and InvMixColumns of byte x in row k of a column.
constexpr RoundTables makeDecryptTables() {
    RoundTables t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = kBoxes.inverse[x];
        const std::uint32_t w = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
        for (int k = 0; k < 4; ++k) t[k][x] = rotr32(w, 8 * k);
    }
    return t;
}

constexpr RoundTables kTe = makeEncryptTables();
constexpr RoundTables kTd = makeDecryptTables();
constexpr const std::array<std::uint8_t, 256>& kS = kBoxes.forward;
constexpr const std::array<std::uint8_t, 256>& kSi = kBoxes.inverse;

// Known entries checked while compiling, so a slip in the field arithmetic or in the byte order
// stops the build.
static_assert(kS[0x00] == 0x63 && kS[0x53] == 0xED && kSi[0x63] == 0x00, "S-box");
static_assert(kTe[0][0x00] == 0xC66363A5u && kTd[0][0x00] == 0x51F4A750u, "round tables");

// --- The process-wide schedule ---

const unsigned int kScheduleWords = 44;

std::uint32_t* g_encryptKeys = nullptr;  // owned, 44 words; null while no key is loaded
std::uint32_t* g_decryptKeys = nullptr;  // owned, 44 words

// Taken by a holder for its whole life. Never destroyed, so that a holder
// that outlives static destruction still finds it.
CThreadMutex& scheduleLock() {
    static CThreadMutex* lock = new CThreadMutex;
    return *lock;
}

// Wipes the round keys before the memory goes back to the heap. The pointer is taken by reference
// and nulled, since null is how the other functions recognise that no key is loaded.
void freeSchedule(std::uint32_t*& keys) {
    if (keys != nullptr) {
        secureWipe(keys, kScheduleWords * sizeof(std::uint32_t));
        delete[] keys;
        keys = nullptr;
    }
}

bool allocateSchedules() {
    freeSchedule(g_encryptKeys);
    freeSchedule(g_decryptKeys);
    g_encryptKeys = new (std::nothrow) std::uint32_t[kScheduleWords];
    g_decryptKeys = new (std::nothrow) std::uint32_t[kScheduleWords];
    if (g_encryptKeys == nullptr || g_decryptKeys == nullptr) {
        // Leaves either both schedules or neither. No wipe is needed here because no key material
        // has been written to the new memory yet.
        delete[] g_encryptKeys;
        delete[] g_decryptKeys;
        g_encryptKeys = g_decryptKeys = nullptr;
        VEX_LOG_ERROR("aesInit - out of memory");
        return false;
    }
    return true;
}

inline std::uint32_t load32(const unsigned char* p) {
    return word(p[0], p[1], p[2], p[3]);
}

inline void store32(unsigned char* p, std::uint32_t w) {
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

inline std::uint32_t subWord(std::uint32_t w) {
    return word(kS[w >> 24], kS[(w >> 16) & 0xFF], kS[(w >> 8) & 0xFF], kS[w & 0xFF]);
}

// InvMixColumns of one column.
inline std::uint32_t invMixColumn(std::uint32_t w) {
    // The decryption tables undo the S-box before they mix, so passing each byte through kS first
    // cancels that step and leaves the column mixing alone.
    return kTd[0][kS[w >> 24]] ^ kTd[1][kS[(w >> 16) & 0xFF]] ^ kTd[2][kS[(w >> 8) & 0xFF]] ^ kTd[3][kS[w & 0xFF]];
}

void processBuffer(const unsigned char* input, unsigned char* output, unsigned int size, bool encrypting) {
    if (size % 16 != 0) logAssertion("size%16 == 0", VEX_SOURCE_FILE, __LINE__);
    if (input == nullptr || output == nullptr) return;
    unsigned char block[16];
    // Only whole blocks are processed: a size of 40 handles offsets 0 and 16 and leaves the last 8
    // bytes of the output alone.
    for (unsigned int offset = 0; offset + 16 <= size; offset += 16) {
        std::memcpy(block, input + offset, 16);
        if (encrypting)
            aesEncryptBlock(block, output + offset);
        else
            aesDecryptBlock(block, output + offset);
    }
    // The local copy holds the last input block, which is plaintext when encrypting, so it is
    // cleared from the stack.
    secureWipe(block, sizeof block);
}

}  // namespace

void aesExpandKey(const unsigned char key[16]) {
    std::uint32_t* rk = g_encryptKeys;
    // Memory must have been allocated before, as aesInit does; otherwise the call does nothing.
    if (rk == nullptr) return;
    for (int i = 0; i < 4; ++i) rk[i] = load32(key + 4 * i);
    std::uint8_t rcon = 1;
    for (unsigned int i = 4; i < kScheduleWords; ++i) {
        std::uint32_t temp = rk[i - 1];
        if (i % 4 == 0) {
            // Each fourth word is rotated by one byte (01020304 becomes 02030401), substituted and
            // mixed with the round constant. The constant doubles in the field, so after 0x80 come
            // 0x1B and 0x36 for words 36 and 40.
            temp = subWord((temp << 8) | (temp >> 24)) ^ (static_cast<std::uint32_t>(rcon) << 24);
            rcon = xtime(rcon);
        }
        rk[i] = rk[i - 4] ^ temp;
    }
}

void aesExpandDecryptKey(const unsigned char key[16]) {
    aesExpandKey(key);
    const std::uint32_t* rk = g_encryptKeys;
    std::uint32_t* dk = g_decryptKeys;
    if (rk == nullptr || dk == nullptr) return;
    // Round key 10 first, then 9 down to 1 through InvMixColumns, round key 0 last.
    for (int round = 0; round <= 10; ++round) {
        for (int c = 0; c < 4; ++c) {
            // Reverses the order of the round keys but keeps the words within each: dk[4] to dk[7]
            // come from rk[36] to rk[39]. The two outer keys stay unmixed because no column mixing
            // lies between them and the data.
            const std::uint32_t w = rk[4 * (10 - round) + c];
            dk[4 * round + c] = (round == 0 || round == 10) ? w : invMixColumn(w);
        }
    }
}

void aesInit(const unsigned char key[16]) {
    // On failure both pointers are null, so later block calls zero their output. The caller gets
    // no return value to tell it.
    if (!allocateSchedules()) return;
    aesExpandDecryptKey(key);
}

void aesFree() {
    freeSchedule(g_encryptKeys);
    freeSchedule(g_decryptKeys);
}

void aesEncryptBlock(const unsigned char input[16], unsigned char output[16]) {
    const std::uint32_t* rk = g_encryptKeys;
    if (rk == nullptr) {
        logAssertion("g_encryptKeys != NULL", VEX_SOURCE_FILE, __LINE__);
        std::memset(output, 0, 16);
        return;
    }
    std::uint32_t s0 = load32(input) ^ rk[0];
    std::uint32_t s1 = load32(input + 4) ^ rk[1];
    std::uint32_t s2 = load32(input + 8) ^ rk[2];
    std::uint32_t s3 = load32(input + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        // Taking row k from column c + k performs ShiftRows within the lookup. The new columns
        // need temporaries because each of the four reads all the old ones.
        const std::uint32_t t0 =
            kTe[0][s0 >> 24] ^ kTe[1][(s1 >> 16) & 0xFF] ^ kTe[2][(s2 >> 8) & 0xFF] ^ kTe[3][s3 & 0xFF] ^ rk[0];
        const std::uint32_t t1 =
            kTe[0][s1 >> 24] ^ kTe[1][(s2 >> 16) & 0xFF] ^ kTe[2][(s3 >> 8) & 0xFF] ^ kTe[3][s0 & 0xFF] ^ rk[1];
        const std::uint32_t t2 =
            kTe[0][s2 >> 24] ^ kTe[1][(s3 >> 16) & 0xFF] ^ kTe[2][(s0 >> 8) & 0xFF] ^ kTe[3][s1 & 0xFF] ^ rk[2];
        const std::uint32_t t3 =
            kTe[0][s3 >> 24] ^ kTe[1][(s0 >> 16) & 0xFF] ^ kTe[2][(s1 >> 8) & 0xFF] ^ kTe[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no column mixing, so it uses the plain S-box instead of the round tables.
    store32(output, word(kS[s0 >> 24], kS[(s1 >> 16) & 0xFF], kS[(s2 >> 8) & 0xFF], kS[s3 & 0xFF]) ^ rk[0]);
    store32(output + 4, word(kS[s1 >> 24], kS[(s2 >> 16) & 0xFF], kS[(s3 >> 8) & 0xFF], kS[s0 & 0xFF]) ^ rk[1]);
    store32(output + 8, word(kS[s2 >> 24], kS[(s3 >> 16) & 0xFF], kS[(s0 >> 8) & 0xFF], kS[s1 & 0xFF]) ^ rk[2]);
    store32(output + 12, word(kS[s3 >> 24], kS[(s0 >> 16) & 0xFF], kS[(s1 >> 8) & 0xFF], kS[s2 & 0xFF]) ^ rk[3]);
}

void aesDecryptBlock(const unsigned char input[16], unsigned char output[16]) {
    const std::uint32_t* dk = g_decryptKeys;
    if (dk == nullptr) {
        logAssertion("g_decryptKeys != NULL", VEX_SOURCE_FILE, __LINE__);
        std::memset(output, 0, 16);
        return;
    }
    std::uint32_t s0 = load32(input) ^ dk[0];
    std::uint32_t s1 = load32(input + 4) ^ dk[1];
    std::uint32_t s2 = load32(input + 8) ^ dk[2];
    std::uint32_t s3 = load32(input + 12) ^ dk[3];
    for (int round = 1; round < 10; ++round) {
        dk += 4;
        // Same layout as encryption, but the rows shift the other way: column 0 draws on s0, s3,
        // s2 and s1.
        const std::uint32_t t0 =
            kTd[0][s0 >> 24] ^ kTd[1][(s3 >> 16) & 0xFF] ^ kTd[2][(s2 >> 8) & 0xFF] ^ kTd[3][s1 & 0xFF] ^ dk[0];
        const std::uint32_t t1 =
            kTd[0][s1 >> 24] ^ kTd[1][(s0 >> 16) & 0xFF] ^ kTd[2][(s3 >> 8) & 0xFF] ^ kTd[3][s2 & 0xFF] ^ dk[1];
        const std::uint32_t t2 =
            kTd[0][s2 >> 24] ^ kTd[1][(s1 >> 16) & 0xFF] ^ kTd[2][(s0 >> 8) & 0xFF] ^ kTd[3][s3 & 0xFF] ^ dk[2];
        const std::uint32_t t3 =
            kTd[0][s3 >> 24] ^ kTd[1][(s2 >> 16) & 0xFF] ^ kTd[2][(s1 >> 8) & 0xFF] ^ kTd[3][s0 & 0xFF] ^ dk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    dk += 4;
    store32(output, word(kSi[s0 >> 24], kSi[(s3 >> 16) & 0xFF], kSi[(s2 >> 8) & 0xFF], kSi[s1 & 0xFF]) ^ dk[0]);
    store32(output + 4, word(kSi[s1 >> 24], kSi[(s0 >> 16) & 0xFF], kSi[(s3 >> 8) & 0xFF], kSi[s2 & 0xFF]) ^ dk[1]);
    store32(output + 8, word(kSi[s2 >> 24], kSi[(s1 >> 16) & 0xFF], kSi[(s0 >> 8) & 0xFF], kSi[s3 & 0xFF]) ^ dk[2]);
    store32(output + 12, word(kSi[s3 >> 24], kSi[(s2 >> 16) & 0xFF], kSi[(s1 >> 8) & 0xFF], kSi[s0 & 0xFF]) ^ dk[3]);
}

// --- Key holder ---

volatile long CRijndealKey::m_nCount = 0;

CRijndealKey::CRijndealKey(const unsigned char key[16])
    : m_outerEncryptKeys(nullptr), m_outerDecryptKeys(nullptr), m_locked(false) {
    // Counted before the lock is taken, so that waiting holders are included.
    if (InterlockedIncrement(&m_nCount) != 1) logAssertion("m_nCount == 1", VEX_SOURCE_FILE, __LINE__);
    // Waits while a holder of another thread has the schedule; passes at once
    // on the thread that has it already.
    m_locked = scheduleLock().lock() == 0;
    if (!m_locked) logAssertion("scheduleLock().lock() == 0", VEX_SOURCE_FILE, __LINE__);
    m_outerEncryptKeys = g_encryptKeys;
    m_outerDecryptKeys = g_decryptKeys;
    // Nulling the globals keeps aesInit, which frees whatever is loaded, from wiping the outer
    // holder's schedules. They are null already when this holder is not nested.
    g_encryptKeys = nullptr;
    g_decryptKeys = nullptr;
    aesInit(key);
}

CRijndealKey::~CRijndealKey() {
    // The order matters: aesFree must see this holder's own schedules, and the outer ones must be
    // back in place before the lock lets another thread in.
    aesFree();
    g_encryptKeys = m_outerEncryptKeys;
    g_decryptKeys = m_outerDecryptKeys;
    if (m_locked) scheduleLock().unlock();
    InterlockedDecrement(&m_nCount);
}

long CRijndealKey::holderCount() {
    return m_nCount;
}

void CRijndeal::encrypt(const unsigned char* input, unsigned char* output, unsigned int size) {
    processBuffer(input, output, size, true);
}

void CRijndeal::decrypt(const unsigned char* input, unsigned char* output, unsigned int size) {
    processBuffer(input, output, size, false);
}

}  // namespace vorn
