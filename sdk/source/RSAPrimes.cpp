/*
 * Searches upward from a 256-bit start for a probable prime that suits an RSA exponent e. A sieve
 * takes the start's remainder modulo each of its primes once and then moves only a small offset,
 * so numbers with a small factor fall to word arithmetic and never reach a modular exponentiation.
 * The simple search follows the sieve with a Fermat test; the strong one uses a larger sieve and
 * Miller-Rabin. Both tests draw their bases from the same compile-time table that feeds the sieve.
 * Candidates and remainders would reveal the key, so the searches wipe them before returning.
 */
#include "RSAPrimes.h"

#include "SecureWipe.h"
#include "SystemRandom.h"

#include <array>
#include <cstring>
#include <new>

namespace vorn {
namespace rsa {

using bignum::Word;

namespace {

// Sieve of Eratosthenes below 65536, which holds the first 6542 primes.
struct PrimeTable {
    Word primes[kSievePrimeCount];
};

// The count limit ends the loop at 6527 primes, so the last 15 primes below 65536 are left out.
constexpr PrimeTable firstPrimes() {
    constexpr unsigned int kLimit = 65536;
    bool composite[kLimit] = {};
    PrimeTable table{};
    unsigned int count = 0;
    for (unsigned int candidate = 2; candidate < kLimit && count < kSievePrimeCount; ++candidate) {
        if (composite[candidate]) continue;
        table.primes[count++] = candidate;
        // Smaller multiples were already marked by smaller primes. Even 65535 squared is
        // 4294836225, which still fits in 32 bits.
        for (unsigned int multiple = candidate * candidate; multiple < kLimit; multiple += candidate)
            composite[multiple] = true;
    }
    return table;
}

constexpr PrimeTable kSieveTable = firstPrimes();
constexpr const Word* kSievePrimes = kSieveTable.primes;

constexpr std::array<unsigned char, kSmallPrimeCount> makeSmallPrimes() {
    std::array<unsigned char, kSmallPrimeCount> bytes{};
    for (unsigned int i = 0; i < kSmallPrimeCount; ++i) bytes[i] = static_cast<unsigned char>(kSievePrimes[i]);
    return bytes;
}

constexpr std::array<unsigned char, kSmallPrimeCount> kSmallPrimes = makeSmallPrimes();

static_assert(kSievePrimes[kSmallPrimeCount - 1] == 251 && kSievePrimes[kSmallPrimeCount] == 257,
              "54 primes below 256");

// Offsets stay well inside 32 bits: they are folded into the candidate first.
const Word kFoldLimit = 0x40000000u;

// Candidate c + offset of a search, with kept remainders of c.
class Sieve {
public:
    // Both arrays are borrowed and need count words. They must stay valid while candidates are
    // examined, but the destructor touches only m_candidate.
    Sieve(const Word* primes, unsigned int count, Word* remainders)
        : m_primes(primes), m_count(count), m_remainders(remainders) {}

    // c = start | 1; e given as one word (0: not tracked).
    void start(const Word startValue[kPrimeWords], Word e) {
        std::memcpy(m_candidate, startValue, sizeof m_candidate);
        m_candidate[0] |= 1;
        m_offset = 0;
        m_e = e;
        for (unsigned int i = 0; i < m_count; ++i)
            m_remainders[i] = bignum::divideWord(nullptr, m_candidate, kPrimeWords, m_primes[i]);
        // An e of 0 cannot be a divisor and an e of 1 divides every c - 1, so neither is tracked.
        if (m_e > 1) {
            Word minusOne[kPrimeWords];
            bignum::subtract(minusOne, m_candidate, kPrimeWords, oneWord(), 1);
            m_eRemainder = bignum::divideWord(nullptr, minusOne, kPrimeWords, m_e);
        }
    }

    // Moves to the next candidate, from the current one on, that no sieve
    // prime divides and whose c - 1 the one-word e does not divide.
    void skipComposites() {
        while (rejected()) advance();
    }

    void advance() {
        // Steps of 2 keep the candidate odd, so the prime 2 in the table never rejects one.
        m_offset += 2;
        if (m_offset >= kFoldLimit) fold();
    }

    // The current candidate; false when it no longer fits in 256 bits.
    bool candidate(Word out[kPrimeWords]) {
        const Word offset[1] = {m_offset};
        return bignum::add(out, m_candidate, kPrimeWords, offset, 1) == 0;
    }

    ~Sieve() { secureWipe(m_candidate, sizeof m_candidate); }

private:
    static const Word* oneWord() {
        static const Word one[1] = {1};
        return one;
    }

    // A prime p divides c + offset exactly when (c mod p + offset) mod p is 0: with c mod 7 = 3,
    // offset 4 is rejected. The remainders are below 65536 and the offset below kFoldLimit, so the
    // 32-bit sum cannot wrap.
    bool rejected() const {
        for (unsigned int i = 0; i < m_count; ++i) {
            if ((m_remainders[i] + m_offset) % m_primes[i] == 0) return true;
        }
        // A remainder modulo e can be close to 2^32, hence the 64-bit sum.
        return m_e > 1 && (static_cast<std::uint64_t>(m_eRemainder) + m_offset) % m_e == 0;
    }

    // The candidate and its remainders must take in the same offset before it is cleared;
    // otherwise the sieve would judge a different number from the one candidate() returns.
    void fold() {
        const Word offset[1] = {m_offset};
        bignum::add(m_candidate, m_candidate, kPrimeWords, offset, 1);
        for (unsigned int i = 0; i < m_count; ++i) m_remainders[i] = (m_remainders[i] + m_offset) % m_primes[i];
        if (m_e > 1) m_eRemainder = static_cast<Word>((static_cast<std::uint64_t>(m_eRemainder) + m_offset) % m_e);
        m_offset = 0;
    }

    const Word* m_primes;
    unsigned int m_count;
    Word* m_remainders;  // not owned, m_count words
    Word m_candidate[kPrimeWords] = {};
    Word m_offset = 0;
    Word m_e = 0;
    Word m_eRemainder = 0;
};

// True when e (ne words) divides c - 1.
bool dividesPredecessor(const Word* e, unsigned int ne, const Word c[kPrimeWords]) {
    const unsigned int significant = bignum::significantWords(e, ne);
    if (significant == 0 || significant > kPrimeWords) return false;  // e > c - 1 > 0
    Word minusOne[kPrimeWords];
    Word remainder[kPrimeWords];
    const Word one[1] = {1};
    bignum::subtract(minusOne, c, kPrimeWords, one, 1);
    bignum::divide(nullptr, remainder, minusOne, kPrimeWords, e, significant);
    const bool divides = bignum::isZero(remainder, significant);
    secureWipe(minusOne, sizeof minusOne);
    secureWipe(remainder, sizeof remainder);
    return divides;
}

}  // namespace

const unsigned char* smallPrimes() {
    return kSmallPrimes.data();
}

const Word* sievePrimes() {
    return kSievePrimes;
}

bool randomPrimeStart(Word start[kPrimeWords]) {
    unsigned char bytes[kPrimeWords * 4];
    const bool ok = getSystemRandomBytes(bytes, sizeof bytes);
    bignum::fromBytes(start, bytes, kPrimeWords);
    secureWipe(bytes, sizeof bytes);
    if (!ok) return false;
    // The last word is the most significant. Two primes of at least 0.75 * 2^256 have a product of
    // at least 0.5625 * 2^512, so the modulus fills all 512 bits.
    start[kPrimeWords - 1] |= 0xC0000000u;
    return true;
}

// Stops at the first base that fails. c must exceed 29, since a base that is a multiple of c gives
// 0 instead of 1, and k may be at most kMaxWords.
bool fermatTest(const Word* c, unsigned int k) {
    Word cMinusOne[bignum::kMaxWords];
    Word base[bignum::kMaxWords];
    Word result[bignum::kMaxWords];
    const Word one[1] = {1};
    bignum::subtract(cMinusOne, c, k, one, 1);
    bool passed = true;
    for (unsigned int i = 0; i < kTestRounds && passed; ++i) {
        bignum::setWord(base, k, kSievePrimes[i]);
        bignum::modExp(result, base, cMinusOne, k, c, k);
        passed = bignum::compare(result, k, one, 1) == bignum::EQUAL;
    }
    secureWipe(cMinusOne, sizeof cMinusOne);
    secureWipe(result, sizeof result);
    return passed;
}

// For each base computes base^r and squares it up to s - 1 times; a prime c must give 1 at the
// start or c - 1 on the way. For c = 41, c - 1 = 40 gives r = 5 and s = 3; base 2 starts at 32,
// and one squaring gives 1024 mod 41 = 40, so that base passes.
bool millerRabinTest(const Word* c, unsigned int k) {
    Word cMinusOne[bignum::kMaxWords];
    Word r[bignum::kMaxWords];
    Word base[bignum::kMaxWords];
    Word y[bignum::kMaxWords];
    const Word one[1] = {1};
    const Word two[1] = {2};
    bignum::subtract(cMinusOne, c, k, one, 1);
    // Zero has no odd part, so the halving loop below would not end.
    if (bignum::isZero(cMinusOne, k)) return false;  // c = 1
    // c - 1 = 2^s * r with r odd.
    unsigned int s = 0;
    std::memcpy(r, cMinusOne, k * sizeof(Word));
    while ((r[0] & 1) == 0) {
        // Counts trailing zero bits, at most 31 per pass to keep the shift below the word width; a
        // low word of zero takes further passes.
        unsigned int bits = 1;
        while (bits < 31 && ((r[0] >> bits) & 1) == 0) ++bits;
        bignum::shiftRight(r, r, k, bits);
        s += bits;
    }
    bool probablePrime = true;
    for (unsigned int i = 0; i < kTestRounds && probablePrime; ++i) {
        bignum::setWord(base, k, kSievePrimes[i]);
        bignum::modExp(y, base, r, k, c, k);
        if (bignum::compare(y, k, one, 1) == bignum::EQUAL || bignum::compare(y, k, cMinusOne, k) == bignum::EQUAL)
            continue;
        bool witnessed = true;
        for (unsigned int j = 1; j < s; ++j) {
            bignum::modExp(y, y, two, 1, c, k);
            if (bignum::compare(y, k, cMinusOne, k) == bignum::EQUAL) {
                witnessed = false;
                break;
            }
            if (bignum::compare(y, k, one, 1) == bignum::EQUAL) break;  // a square root of 1 other than +-1
        }
        probablePrime = !witnessed;
    }
    secureWipe(cMinusOne, sizeof cMinusOne);
    secureWipe(r, sizeof r);
    secureWipe(y, sizeof y);
    return probablePrime;
}

bool simplePrimeSearch(Word prime[kPrimeWords], const Word start[kPrimeWords], Word e) {
    Word remainders[kSmallPrimeCount];
    Sieve sieve(kSievePrimes, kSmallPrimeCount, remainders);
    sieve.start(start, e);
    Word candidate[kPrimeWords];
    bool found = false;
    for (;;) {
        sieve.skipComposites();
        if (!sieve.candidate(candidate)) break;
        if (fermatTest(candidate, kPrimeWords)) {
            std::memcpy(prime, candidate, sizeof candidate);
            found = true;
            break;
        }
        // skipComposites() starts with the current candidate, so without this step the failed one
        // would be tested again.
        sieve.advance();
    }
    secureWipe(candidate, sizeof candidate);
    // The product of the sieve primes exceeds 2^256, so these remainders alone would determine the
    // candidate they belong to.
    secureWipe(remainders, sizeof remainders);
    return found;
}

bool strongPrimeSearch(Word prime[kPrimeWords], const Word start[kPrimeWords], const Word* e, unsigned int ne) {
    Word* remainders = new (std::nothrow) Word[kSievePrimeCount];
    // A failed allocation gives the same result as a search that finds no prime.
    if (remainders == nullptr) return false;
    const bool oneWordE = bignum::significantWords(e, ne) <= 1;
    Sieve sieve(kSievePrimes, kSievePrimeCount, remainders);
    // A one-word e is tracked inside the sieve; a longer one passes 0 here and is checked by
    // division for each survivor. ne must be at least 1, because e[0] is read even when e is zero.
    sieve.start(start, oneWordE ? e[0] : 0);
    Word candidate[kPrimeWords];
    bool found = false;
    for (unsigned int tested = 0; tested < kStrongSurvivors;) {
        sieve.skipComposites();
        if (!sieve.candidate(candidate)) break;
        if (oneWordE || !dividesPredecessor(e, ne, candidate)) {
            // Candidates refused because of e do not count towards the limit.
            ++tested;
            if (millerRabinTest(candidate, kPrimeWords)) {
                std::memcpy(prime, candidate, sizeof candidate);
                found = true;
                break;
            }
        }
        sieve.advance();
    }
    secureWipe(candidate, sizeof candidate);
    secureWipe(remainders, kSievePrimeCount * sizeof(Word));
    delete[] remainders;
    return found;
}

}  // namespace rsa
}  // namespace vorn
