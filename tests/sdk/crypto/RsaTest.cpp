// RSA on 512-bit numbers: fixture keys whose expected results were computed
// with Python's integers (RsaFixtures.inc), generated key pairs and their
// identities, the prime tables and searches, and argument checks.

#include "../common/LogCapture.h"
#include "BigNum.h"
#include "CryptoTestSupport.h"
#include "RSA.h"
#include "RSAPrimes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bn = vorn::bignum;
using bn::Word;
using qh::test::Bytes;
using qh::test::fromHex;
using qh::test::LogCapture;
using qh::test::toHex;

namespace {

// Numbers are hex text of little-endian bytes. n and d decode to 64 bytes, crt to 160 and e to 4 *
// eWords, because the tests pass the decoded bytes to the RSA calls with these lengths.
struct RsaFixtureKey {
    const char* name;
    const char* n;
    const char* e;
    unsigned int eWords;
    const char* d;
    const char* crt;  // empty for the plain-form key
};

// key is an index into kRsaFixtureKeys, so several inputs can share one key. cube is independent
// of the key's own e: it is x^3 for the same modulus.
struct RsaFixtureCase {
    int key;
    const char* x;
    const char* publicResult;   // x^e mod n
    const char* privateResult;  // x^d mod n
    const char* cube;           // x^3 mod n
};

// start is 256 bits, eight words. A strong search reads all eWords words of e, while a simple one
// is given just the lowest word.
struct RsaFixtureSearch {
    bool strong;
    const char* start;
    const char* e;
    unsigned int eWords;
    const char* prime;
};

#include "RsaFixtures.inc"

// Exponents are little-endian words: the bytes 01 00 01 00 read as 0x00010001 = 65537.
const unsigned char kE65537[4] = {0x01, 0x00, 0x01, 0x00};
const unsigned char kE3[4] = {3, 0, 0, 0};

// Sixteen words, each 0x00010001, make an odd number of 15 * 32 + 17 = 497 bits. It is the full
// 16-word length and longer than a 256-bit prime, so key generation has to cope with an e above
// p-1.
Bytes exponent16Words() {
    Bytes e;
    for (int i = 0; i < 16; ++i) e.insert(e.end(), {0x01, 0x00, 0x01, 0x00});
    return e;
}

// Least significant word first: bit 511 of a 16-word number is the top bit of element 15.
typedef std::vector<Word> Number;

// count is in words, so 4 * count bytes are read from the pointer.
Number words(const unsigned char* bytes, unsigned int count) {
    Number n(count);
    bn::fromBytes(n.data(), bytes, count);
    return n;
}

// The result has room for the full product and keeps leading zero words. Two 8-word primes
// therefore give 16 words, which the vector == can compare directly with a 16-word modulus.
Number product(const Number& a, const Number& b) {
    Number r(a.size() + b.size());
    bn::multiply(r.data(), a.data(), static_cast<unsigned int>(a.size()), b.data(),
                 static_cast<unsigned int>(b.size()));
    return r;
}

// The null first argument drops the quotient. The remainder is padded to the length of m, so a
// small result keeps its leading zero words.
Number modulo(const Number& a, const Number& m) {
    Number r(m.size());
    bn::divide(nullptr, r.data(), a.data(), static_cast<unsigned int>(a.size()), m.data(),
               static_cast<unsigned int>(m.size()));
    return r;
}

// Taking a by value leaves the caller's p or q intact for later checks. The borrow is ignored, so
// a must be at least 1.
Number minusOne(Number a) {
    const Word one[] = {1};
    bn::subtract(a.data(), a.data(), static_cast<unsigned int>(a.size()), one, 1);
    return a;
}

// compare takes both lengths, so an 8-word remainder with seven leading zero words still equals
// the single word 1.
bool isOne(const Number& a) {
    const Word one[] = {1};
    return bn::compare(a.data(), static_cast<unsigned int>(a.size()), one, 1) == bn::EQUAL;
}

// A random input below n.
Bytes inputBelow(const unsigned char* modulus) {
    Bytes x = qh::test::randomBytes(64);
    // Reducing the top byte below the modulus's top byte puts x below n whatever the other 63
    // bytes are: with 0xC5 in n, a random 0xF0 becomes 0x2B. Round trips need this, since they
    // return x mod n. The 1 avoids a division by zero; generated moduli have bit 511 set and do
    // not reach it.
    x[63] = static_cast<unsigned char>(x[63] % (modulus[63] ? modulus[63] : 1));
    return x;
}

// Five 256-bit parts: the primes, qinv = q^-1 mod p, dp = e^-1 mod p-1 and dq = e^-1 mod q-1.
struct CrtKey {
    Number p, q, qinv, dp, dq;
};

// The key is 160 bytes, five parts of 32 in this fixed order; shifting an offset would mix two
// parts.
CrtKey splitCrtKey(const unsigned char* key) {
    return {words(key, 8), words(key + 32, 8), words(key + 64, 8), words(key + 96, 8), words(key + 128, 8)};
}

// d = e^-1 mod (p-1)(q-1) for the plain form of a CRT key.
Bytes plainExponentOf(const CrtKey& key, const Bytes& e) {
    // Both factors are even, so phi is even and an even e has no inverse here.
    const Number phi = product(minusOne(key.p), minusOne(key.q));
    Number d(16);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns Bytes.
    EXPECT_TRUE(bn::modInverse(d.data(), words(e.data(), static_cast<unsigned int>(e.size() / 4)).data(),
                               static_cast<unsigned int>(e.size() / 4), phi.data(), 16));
    Bytes bytes(64);
    // All 16 words are written, so a short d is still 64 bytes long, the length rsaProcess demands
    // for a plain key.
    bn::toBytes(bytes.data(), d.data(), 16);
    return bytes;
}

}  // namespace

TEST(RsaFixtures, PublicPrivateAndCubeEqualPythonPow) {
    for (const RsaFixtureCase& c : kRsaFixtureCases) {
        const RsaFixtureKey& key = kRsaFixtureKeys[c.key];
        SCOPED_TRACE(std::string(key.name) + " x=" + c.x);
        const Bytes x = fromHex(c.x), n = fromHex(key.n), e = fromHex(key.e), d = fromHex(key.d);
        unsigned char out[64];
        vorn::rsaModExp(x.data(), n.data(), e.data(), key.eWords, out);
        EXPECT_EQ(toHex(out, 64), c.publicResult);
        // The thunk must give the same bytes as the direct call for the same arguments.
        vorn::rsaModExpThunk(x.data(), n.data(), e.data(), key.eWords, out);
        EXPECT_EQ(toHex(out, 64), c.publicResult);
        // Cubing involves no private key, so it is checked on every fixture modulus, including
        // those whose own e is not 3.
        vorn::rsaPublicExp3(x.data(), n.data(), out);
        EXPECT_EQ(toHex(out, 64), c.cube);
        // The plain form needs the modulus as a separate argument and a length of exactly 64.
        ASSERT_TRUE(vorn::rsaProcess(x.data(), d.data(), 64, n.data(), false, out));
        EXPECT_EQ(toHex(out, 64), c.privateResult);
        // Where the key has a CRT form, it must reach the same x^d mod n as the plain form. The
        // modulus is null there because p and q already determine it.
        if (*key.crt) {
            const Bytes crt = fromHex(key.crt);
            ASSERT_TRUE(vorn::rsaProcess(x.data(), crt.data(), 160, nullptr, true, out));
            EXPECT_EQ(toHex(out, 64), c.privateResult);
        }
    }
}

TEST(RsaFixtures, ExponentWithLeadingZeroWordsEqualsShortExponent) {
    const RsaFixtureKey& key = kRsaFixtureKeys[1];
    const Bytes n = fromHex(key.n);
    // 65537 followed by fifteen zero words: the same number at the greatest length.
    Bytes long65537(64, 0);
    std::memcpy(long65537.data(), kE65537, 4);
    for (int round = 0; round < 5; ++round) {
        // x is not reduced below n. That is fine here because results are compared with each other
        // and not with x.
        const Bytes x = qh::test::randomBytes(64);
        unsigned char shortOut[64], longOut[64], fourOut[64];
        vorn::rsaModExp(x.data(), n.data(), kE65537, 1, shortOut);
        vorn::rsaModExp(x.data(), n.data(), long65537.data(), 16, longOut);
        // Four words is a middle length, one significant word and three zero ones.
        vorn::rsaModExp(x.data(), n.data(), long65537.data(), 4, fourOut);
        EXPECT_EQ(toHex(shortOut, 64), toHex(longOut, 64));
        EXPECT_EQ(toHex(shortOut, 64), toHex(fourOut, 64));
    }
}

// Exponent 3 works on any of these moduli, since nothing is inverted; the two routes only have to
// agree.
TEST(RsaFixtures, PublicExp3EqualsModExpWithThree) {
    for (const RsaFixtureKey& key : kRsaFixtureKeys) {
        const Bytes n = fromHex(key.n);
        for (int round = 0; round < 5; ++round) {
            const Bytes x = qh::test::randomBytes(64);
            unsigned char viaThree[64], viaModExp[64];
            vorn::rsaPublicExp3(x.data(), n.data(), viaThree);
            vorn::rsaModExp(x.data(), n.data(), kE3, 1, viaModExp);
            EXPECT_EQ(toHex(viaThree, 64), toHex(viaModExp, 64));
        }
    }
}

TEST(RsaKeyGeneration, CrtFormIdentitiesAndRoundTrips) {
    const struct {
        const char* name;
        // One exponent of a single word and one of the full sixteen, so the reduction of e modulo
        // p-1 and q-1 is exercised with e both shorter and longer than the primes.
        Bytes e;
    } exponents[] = {{"65537", Bytes(kE65537, kE65537 + 4)}, {"sixteen words 0x00010001", exponent16Words()}};
    for (const auto& exponent : exponents) {
        SCOPED_TRACE(exponent.name);
        const unsigned int eWords = static_cast<unsigned int>(exponent.e.size() / 4);
        unsigned char n[64], key[160];
        ASSERT_TRUE(vorn::rsaGenerateKey(n, key, exponent.e.data(), eWords, true));
        const CrtKey k = splitCrtKey(key);
        const Number modulus = words(n, 16);
        const Number e = words(exponent.e.data(), eWords);
        // Both sides are 16 words long, so this compares every bit of n.
        EXPECT_EQ(product(k.p, k.q), modulus) << "n = p * q";
        EXPECT_TRUE(modulus[15] & 0x80000000u) << "bit 511";
        EXPECT_EQ(bn::compare(k.p.data(), 8, k.q.data(), 8), bn::GREATER) << "p > q";
        // The top two bits of both primes are set, so each is at least 0.75 * 2^256. Their product
        // is then at least 0.5625 * 2^512, which is what guarantees bit 511 of n.
        EXPECT_EQ(k.p[7] >> 30, 3u);
        EXPECT_EQ(k.q[7] >> 30, 3u);
        EXPECT_TRUE(isOne(modulo(product(k.qinv, k.q), k.p))) << "qinv * q = 1 mod p";
        // With the 16-word e the product is 24 words; the modulo brings it back to the 8 words of
        // p-1.
        EXPECT_TRUE(isOne(modulo(product(k.dp, e), minusOne(k.p)))) << "dp * e = 1 mod p-1";
        EXPECT_TRUE(isOne(modulo(product(k.dq, e), minusOne(k.q)))) << "dq * e = 1 mod q-1";
        EXPECT_TRUE(vorn::rsa::millerRabinTest(k.p.data(), 8));
        EXPECT_TRUE(vorn::rsa::millerRabinTest(k.q.data(), 8));

        // This d is computed from p, q and e without dp, dq or qinv, so its agreement with the CRT
        // result is an independent check of those three parts.
        const Bytes d = plainExponentOf(k, exponent.e);
        for (int round = 0; round < 4; ++round) {
            const Bytes x = inputBelow(n);
            unsigned char c[64], back[64], plainBack[64], signature[64], verified[64];
            vorn::rsaModExp(x.data(), n, exponent.e.data(), eWords, c);
            ASSERT_TRUE(vorn::rsaProcess(c, key, 160, nullptr, true, back));
            EXPECT_EQ(toHex(back, 64), toHex(x));
            // The plain form of the same key agrees with the CRT form.
            ASSERT_TRUE(vorn::rsaProcess(c, d.data(), 64, n, false, plainBack));
            EXPECT_EQ(toHex(plainBack, 64), toHex(x));
            // And the reverse: private first, public after.
            ASSERT_TRUE(vorn::rsaProcess(x.data(), key, 160, nullptr, true, signature));
            vorn::rsaModExp(signature, n, exponent.e.data(), eWords, verified);
            EXPECT_EQ(toHex(verified, 64), toHex(x));
        }
    }
}

// The plain form returns no primes, so the identities of the CRT test cannot be checked. The key
// is judged by its modulus and by round trips in both directions.
TEST(RsaKeyGeneration, PlainFormWithExponentThree) {
    unsigned char n[64], d[64];
    ASSERT_TRUE(vorn::rsaGenerateKey(n, d, kE3, 1, false));
    // Byte 63 is the most significant one, so 0x80 there is bit 511.
    EXPECT_TRUE(n[63] & 0x80) << "bit 511";
    // n must be odd: rsaModExp gives zeros for an even modulus.
    EXPECT_TRUE(n[0] & 1);
    for (int round = 0; round < 4; ++round) {
        const Bytes x = inputBelow(n);
        unsigned char c[64], back[64], signature[64], verified[64];
        // The dedicated cubing encrypts and the general rsaModExp verifies below, so both public
        // routes are matched against the same d.
        vorn::rsaPublicExp3(x.data(), n, c);
        ASSERT_TRUE(vorn::rsaProcess(c, d, 64, n, false, back));
        EXPECT_EQ(toHex(back, 64), toHex(x));
        ASSERT_TRUE(vorn::rsaProcess(x.data(), d, 64, n, false, signature));
        vorn::rsaModExp(signature, n, kE3, 1, verified);
        EXPECT_EQ(toHex(verified, 64), toHex(x));
    }
}

// Both calls get identical arguments, so a difference in n can come only from the primes picked
// inside.
TEST(RsaKeyGeneration, SuccessiveKeysDiffer) {
    unsigned char n1[64], n2[64], d1[64], d2[64];
    ASSERT_TRUE(vorn::rsaGenerateKey(n1, d1, kE3, 1, false));
    ASSERT_TRUE(vorn::rsaGenerateKey(n2, d2, kE3, 1, false));
    EXPECT_NE(toHex(n1, 64), toHex(n2, 64));
}

TEST(RsaKeyGeneration, RefusesUnusableExponents) {
    // 4 shares the factor 2 with (p-1)(q-1) and can have no inverse. 1 is refused although it has
    // one, and 9 is tried with the plain form alone.
    const unsigned char even[4] = {4, 0, 0, 0}, nine[4] = {9, 0, 0, 0}, one[4] = {1, 0, 0, 0};
    const struct {
        const unsigned char* e;
        unsigned int words;
        bool crt;
    } cases[] = {{even, 1, true}, {one, 1, true}, {even, 1, false}, {nine, 1, false}, {kE3, 0, false}, {kE3, 17, true}};
    for (const auto& c : cases) {
        unsigned char n[64], key[160];
        // The 0xAA fill makes sure the zeros found below were written by the call and were not
        // there before.
        std::memset(n, 0xAA, sizeof n);
        std::memset(key, 0xAA, sizeof key);
        EXPECT_FALSE(vorn::rsaGenerateKey(n, key, c.e, c.words, c.crt)) << int(c.e[0]) << "/" << c.words;
        EXPECT_EQ(toHex(n, 64), std::string(128, '0'));
        // The cleared length follows the requested form: 160 bytes or 320 hex digits for CRT, 64
        // bytes or 128 digits for plain.
        EXPECT_EQ(toHex(key, c.crt ? 160 : 64), std::string(c.crt ? 320 : 128, '0'));
    }
}

TEST(RsaArguments, WrongKeyLengthsAndModuliGiveZeroAndAssertion) {
    // This entry must have a CRT form, because the first check below needs crt bytes.
    const RsaFixtureKey& key = kRsaFixtureKeys[1];
    const Bytes n = fromHex(key.n), crt = fromHex(key.crt), d = fromHex(key.d);
    const Bytes x = qh::test::randomBytes(64);
    unsigned char out[64];
    // The captured log is shared, and the exact count of 3 below would be off with entries from
    // earlier tests.
    LogCapture::instance().clear();
    std::memset(out, 0xAA, 64);
    EXPECT_FALSE(vorn::rsaProcess(x.data(), crt.data(), 64, nullptr, true, out));
    EXPECT_EQ(toHex(out, 64), std::string(128, '0'));
    std::memset(out, 0xAA, 64);
    // d holds just 64 bytes, so the claimed length of 160 has to be rejected before the key is
    // read.
    EXPECT_FALSE(vorn::rsaProcess(x.data(), d.data(), 160, n.data(), false, out));
    EXPECT_EQ(toHex(out, 64), std::string(128, '0'));
    // The lengths fit this time; the missing modulus alone makes the plain form invalid.
    EXPECT_FALSE(vorn::rsaProcess(x.data(), d.data(), 64, nullptr, false, out));
    // One assertion for each of the three refused calls above.
    EXPECT_EQ(LogCapture::instance().count(L"[private key fits its form]"), 3);

    Bytes evenModulus = n;
    // Clearing bit 0 of the lowest byte makes the modulus even and changes nothing else.
    evenModulus[0] &= 0xFE;
    std::memset(out, 0xAA, 64);
    vorn::rsaModExp(x.data(), evenModulus.data(), kE3, 1, out);
    EXPECT_EQ(toHex(out, 64), std::string(128, '0'));
    EXPECT_TRUE(LogCapture::instance().contains(L"[odd modulus]"));
    std::memset(out, 0xAA, 64);
    // An exponent of zero words is refused with zeros; it is not treated as x^0 = 1.
    vorn::rsaModExp(x.data(), n.data(), kE3, 0, out);
    EXPECT_EQ(toHex(out, 64), std::string(128, '0'));
    EXPECT_TRUE(LogCapture::instance().contains(L"[valid RSA arguments]"));
}

TEST(RsaPrimes, TablesHoldTheFirstPrimesInOrder) {
    const Word* primes = vorn::rsa::sievePrimes();
    unsigned int index = 0;
    // Trial division serves as the reference: candidate runs over all integers, while index moves
    // on only at a prime, so a missing, extra or misplaced table entry shows at once.
    for (Word candidate = 2; index < vorn::rsa::kSievePrimeCount; ++candidate) {
        bool prime = true;
        // A composite has a divisor no greater than its square root, so the loop can stop there.
        // For 2 and 3 it does not run and they count as prime.
        for (Word d = 2; d * d <= candidate && prime; ++d) prime = candidate % d != 0;
        if (!prime) continue;
        ASSERT_EQ(primes[index], candidate) << "prime number " << index;
        if (index < vorn::rsa::kSmallPrimeCount) {
            ASSERT_EQ(vorn::rsa::smallPrimes()[index], candidate);
        }
        ++index;
    }
    // Together with the next check this fixes the split: the small table ends with 251, the last
    // prime below 256, and the sieve's entry after it is 257. No prime below 256 can be left out.
    EXPECT_LT(vorn::rsa::smallPrimes()[vorn::rsa::kSmallPrimeCount - 1], 256);
    EXPECT_GT(primes[vorn::rsa::kSmallPrimeCount], 256u);
}

TEST(RsaPrimes, SearchesFromFixedStartsFindThePythonPrimes) {
    for (const RsaFixtureSearch& s : kRsaFixtureSearches) {
        SCOPED_TRACE(std::string(s.strong ? "strong" : "simple") + " from " + s.start);
        const Bytes startBytes = fromHex(s.start), eBytes = fromHex(s.e);
        const Number start = words(startBytes.data(), 8), e = words(eBytes.data(), s.eWords);
        Word prime[8];
        // The result must depend on start and e alone, or it could not equal a precomputed prime.
        // The simple search takes e as one word by value, the strong one as an array with its
        // length.
        const bool found = s.strong ? vorn::rsa::strongPrimeSearch(prime, start.data(), e.data(), s.eWords)
                                    : vorn::rsa::simplePrimeSearch(prime, start.data(), e[0]);
        ASSERT_TRUE(found);
        unsigned char bytes[32];
        bn::toBytes(bytes, prime, 8);
        EXPECT_EQ(toHex(bytes, 32), s.prime);
    }
}

TEST(RsaPrimes, PrimalityTestsOnPrimesAndProducts) {
    // The temporary from fromHex lives until the end of this statement, long enough because
    // splitCrtKey copies the parts into vectors.
    const CrtKey k = splitCrtKey(fromHex(kRsaFixtureKeys[1].crt).data());
    EXPECT_TRUE(vorn::rsa::fermatTest(k.p.data(), 8));
    EXPECT_TRUE(vorn::rsa::millerRabinTest(k.q.data(), 8));
    const Number n = product(k.p, k.q);
    // n has no small factor, so trial division by small primes could not reject it; the power
    // tests themselves must.
    EXPECT_FALSE(vorn::rsa::fermatTest(n.data(), 16));
    EXPECT_FALSE(vorn::rsa::millerRabinTest(n.data(), 16));
    // 561 = 3 * 11 * 17 passes Fermat for bases prime to it, not for 3, 11, 17.
    const Word carmichael[] = {561}, mersenne[] = {0x7FFFFFFFu}, composite[] = {65537u * 65521u};
    // For base 3, 3^560 is a multiple of 3, and so is its remainder mod 561, which therefore
    // cannot be 1. Base 2 alone would let 561 through.
    EXPECT_FALSE(vorn::rsa::fermatTest(carmichael, 1));
    // Base 2 suffices for Miller-Rabin: 560 = 16 * 35, and squaring 2^35 = 263 gives 166, 67, 1. A
    // square root of 1 other than 1 or 560 proves 561 composite.
    EXPECT_FALSE(vorn::rsa::millerRabinTest(carmichael, 1));
    // 0x7FFFFFFF is 2^31 - 1 = 2147483647, a prime that fits one word, so the tests must also work
    // at the shortest length.
    EXPECT_TRUE(vorn::rsa::millerRabinTest(mersenne, 1));
    EXPECT_TRUE(vorn::rsa::fermatTest(mersenne, 1));
    // 65537 * 65521 = 4294049777 is still below 2^32, so the product of these two primes fits one
    // word without overflow.
    EXPECT_FALSE(vorn::rsa::millerRabinTest(composite, 1));
}
