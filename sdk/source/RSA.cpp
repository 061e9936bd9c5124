/*
 * Makes 512-bit RSA keys and applies them to 64-byte numbers, in plain and in CRT form. Byte
 * buffers become word arrays, least significant word first, on the way in and bytes again on the
 * way out; the arithmetic between is done by the bignum functions and the prime searches by the
 * rsa ones. rsaGenerateKey checks the exponent and hands over to generatePlain or generateCrt, and
 * rsaProcess later reads the CRT parts at the offsets generateCrt wrote them to. Working values
 * sit in SecretWords, so each return path wipes them.
 */
#include "RSA.h"

#include "BigNum.h"
#include "LogHandler.h"
#include "RSAPrimes.h"
#include "SecureWipe.h"

#include <cstring>

namespace vorn {

using bignum::Word;

namespace {

// Must stay twice kPrimeWords, because products of two primes are written to arrays of this
// length.
const unsigned int kNumberWords = 16;
const unsigned int kPrimeWords = rsa::kPrimeWords;

// Wipes the words it holds when it goes out of scope.
template <unsigned int N>
struct SecretWords {
    // Starting from zero matters for exponents shorter than the array: the words above them read
    // as 0.
    Word w[N] = {};
    ~SecretWords() { secureWipe(w, sizeof w); }
    operator Word*() { return w; }
};

bool validExponent(const unsigned char* exponent, unsigned int exponentWords) {
    return exponent != nullptr && exponentWords >= 1 && exponentWords <= kRsaMaxExponentWords;
}

bool isOddPrime(Word e) {
    if (e < 3 || (e & 1) == 0) return false;
    // Comparing d with e / d instead of d * d with e avoids overflow for large e. For 9 the test 3
    // <= 3 lets 3 be tried and found; for 7 the loop ends at once, as 3 > 2.
    for (Word d = 3; d <= e / d; d += 2) {
        if (e % d == 0) return false;
    }
    return true;
}

// x^y mod m on one word.
Word powWord(Word x, Word y, Word m) {
    // Both factors stay below m, hence below 2^32, so each product fits in 64 bits. m must not be
    // 0.
    std::uint64_t result = 1 % m;
    std::uint64_t base = x % m;
    while (y != 0) {
        if (y & 1) result = result * base % m;
        base = base * base % m;
        y >>= 1;
    }
    return static_cast<Word>(result);
}

// Relies on the caller having checked that e is an odd prime, since the inverse below comes from
// Fermat's theorem.
bool generatePlain(Word* n, Word* d, Word e) {
    SecretWords<kPrimeWords> p, q, start, pMinusOne, qMinusOne;
    SecretWords<kNumberWords> phi;
    SecretWords<kNumberWords + 1> numerator, quotient;
    const Word one[1] = {1};
    if (!rsa::randomPrimeStart(start) || !rsa::simplePrimeSearch(p, start, e)) return false;
    do {
        // Draws q again while it equals p, since (p - 1)(q - 1) is the right phi only for two
        // different primes.
        if (!rsa::randomPrimeStart(start) || !rsa::simplePrimeSearch(q, start, e)) return false;
    } while (bignum::compare(p, kPrimeWords, q, kPrimeWords) == bignum::EQUAL);

    bignum::multiply(n, p, kPrimeWords, q, kPrimeWords);
    bignum::subtract(pMinusOne, p, kPrimeWords, one, 1);
    bignum::subtract(qMinusOne, q, kPrimeWords, one, 1);
    bignum::multiply(phi, pMinusOne, kPrimeWords, qMinusOne, kPrimeWords);

    // d = (phi * (e - inv) + 1) / e with inv = (phi mod e)^-1 mod e, by
    // Fermat's little theorem for the prime e.
    const Word phiModE = bignum::divideWord(nullptr, phi, kNumberWords, e);
    // With p = 5, q = 11 and e = 3, phi is 40, phi mod e is 1 and so is the inverse; (40 * 2 + 1)
    // / 3 gives d = 27, and 3 * 27 = 81 is 1 mod 40.
    const Word inverse = powWord(phiModE, e - 2, e);
    // The product can be longer than phi, so its carry goes into the extra top word.
    numerator[kNumberWords] = bignum::multiplyAddWord(numerator, phi, kNumberWords, e - inverse);
    bignum::add(numerator, numerator, kNumberWords + 1, one, 1);
    const Word remainder = bignum::divideWord(quotient, numerator, kNumberWords + 1, e);
    // If e divides phi, the inverse comes out as 0 and the remainder as 1, so such a key is
    // refused here. The top word of the quotient must be 0 for d to fit in 64 bytes.
    if (remainder != 0 || quotient[kNumberWords] != 0) {
        logAssertion("(phi * (e - inv) + 1) % e == 0", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    std::memcpy(d, quotient, kNumberWords * sizeof(Word));
    return true;
}

// A strong prime p with gcd(e, p - 1) = 1, in at most kStrongAttempts searches.
bool strongPrime(Word* prime, const Word* e, unsigned int ne) {
    SecretWords<kPrimeWords> start, pMinusOne;
    const Word one[1] = {1};
    for (unsigned int attempt = 0; attempt < rsa::kStrongAttempts; ++attempt) {
        // A failing random source ends the whole call, while a search without result only uses up
        // one attempt.
        if (!rsa::randomPrimeStart(start)) return false;
        if (!rsa::strongPrimeSearch(prime, start, e, ne)) continue;
        bignum::subtract(pMinusOne, prime, kPrimeWords, one, 1);
        // Called without an output, just to learn whether the inverse exists; generateCrt needs it
        // for dp and dq.
        if (bignum::modInverse(nullptr, e, ne, pMinusOne, kPrimeWords)) return true;
    }
    VEX_LOG_ERROR("rsaGenerateKey - no strong prime found in %u searches", rsa::kStrongAttempts);
    return false;
}

bool generateCrt(Word* n, unsigned char* key, const Word* e, unsigned int ne) {
    SecretWords<kPrimeWords> p, q, qinv, dp, dq, pMinusOne, qMinusOne;
    const Word one[1] = {1};
    if (!strongPrime(p, e, ne)) return false;
    do {
        if (!strongPrime(q, e, ne)) return false;
    } while (bignum::compare(p, kPrimeWords, q, kPrimeWords) == bignum::EQUAL);
    // Swaps the primes if needed so that p is the larger, as the key format demands. This must
    // come before qinv, dp and dq are computed, because each belongs to a particular one of the
    // two.
    if (bignum::compare(q, kPrimeWords, p, kPrimeWords) == bignum::GREATER) {
        SecretWords<kPrimeWords> t;
        std::memcpy(t, p, sizeof p.w);
        std::memcpy(p, q, sizeof p.w);
        std::memcpy(q, t, sizeof p.w);
    }
    bignum::multiply(n, p, kPrimeWords, q, kPrimeWords);
    bignum::subtract(pMinusOne, p, kPrimeWords, one, 1);
    bignum::subtract(qMinusOne, q, kPrimeWords, one, 1);
    if (!bignum::modInverse(qinv, q, kPrimeWords, p, kPrimeWords) ||
        !bignum::modInverse(dp, e, ne, pMinusOne, kPrimeWords) ||
        !bignum::modInverse(dq, e, ne, qMinusOne, kPrimeWords))
        return false;
    // The order is the key format: qinv starts at byte 64, dp at 96 and dq at 128.
    const Word* parts[5] = {p, q, qinv, dp, dq};
    for (unsigned int i = 0; i < 5; ++i) bignum::toBytes(key + i * kRsaPrimeSize, parts[i], kPrimeWords);
    return true;
}

}  // namespace

bool rsaGenerateKey(unsigned char* modulus, unsigned char* privateKey, const unsigned char* exponent,
                    unsigned int exponentWords, bool crtForm) {
    if (modulus == nullptr || privateKey == nullptr) {
        logAssertion("modulus != NULL && privateKey != NULL", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    const unsigned int keySize = crtForm ? kRsaCrtKeySize : kRsaPlainKeySize;
    SecretWords<kRsaMaxExponentWords> e;
    // From here a failure only clears ok: later steps are skipped, and control still reaches the
    // common cleanup below.
    bool ok = validExponent(exponent, exponentWords);
    if (ok) bignum::fromBytes(e, exponent, exponentWords);
    SecretWords<kNumberWords> n;
    if (!crtForm) {
        ok = ok && isOddPrime(e[0]);
        // Logged before the generation runs, so a failed prime search is not reported as a bad
        // exponent.
        if (!ok) logAssertion("exponent is an odd prime", VEX_SOURCE_FILE, __LINE__);
        SecretWords<kNumberWords> d;
        ok = ok && generatePlain(n, d, e[0]);
        if (ok) bignum::toBytes(privateKey, d, kNumberWords);
    } else {
        const Word one[1] = {1};
        // The comparison covers all the words, so the exponent 2^32 + 1 is accepted although its
        // lowest word is 1.
        ok = ok && (e[0] & 1) != 0 && bignum::compare(e, exponentWords, one, 1) == bignum::GREATER;
        if (!ok) logAssertion("exponent is odd and above 1", VEX_SOURCE_FILE, __LINE__);
        ok = ok && generateCrt(n, privateKey, e, exponentWords);
    }
    if (!ok) {
        // Clears both buffers over their full size, so they must be that large even when the call
        // fails: 64 bytes for the modulus, 64 or 160 for the key.
        secureWipe(modulus, kRsaNumberSize);
        secureWipe(privateKey, keySize);
        return false;
    }
    bignum::toBytes(modulus, n, kNumberWords);
    return true;
}

void rsaModExp(const unsigned char* input, const unsigned char* modulus, const unsigned char* exponent,
               unsigned int exponentWords, unsigned char* output) {
    if (output == nullptr) return;
    if (input == nullptr || modulus == nullptr || !validExponent(exponent, exponentWords)) {
        logAssertion("valid RSA arguments", VEX_SOURCE_FILE, __LINE__);
        std::memset(output, 0, kRsaNumberSize);
        return;
    }
    SecretWords<kNumberWords> x, n, r;
    SecretWords<kRsaMaxExponentWords> e;
    bignum::fromBytes(x, input, kNumberWords);
    bignum::fromBytes(n, modulus, kNumberWords);
    bignum::fromBytes(e, exponent, exponentWords);
    bignum::modExp(r, x, e, exponentWords, n, kNumberWords);
    bignum::toBytes(output, r, kNumberWords);
}

void rsaModExpThunk(const unsigned char* input, const unsigned char* modulus, const unsigned char* exponent,
                    unsigned int exponentWords, unsigned char* output) {
    rsaModExp(input, modulus, exponent, exponentWords, output);
}

void rsaPublicExp3(const unsigned char* input, const unsigned char* modulus, unsigned char* output) {
    static const unsigned char kThree[4] = {3, 0, 0, 0};
    rsaModExp(input, modulus, kThree, 1, output);
}

bool rsaProcess(const unsigned char* input, const unsigned char* privateKey, unsigned int privateKeyLength,
                const unsigned char* modulus, bool crtForm, unsigned char* output) {
    if (output == nullptr) return false;
    // The modulus is required in plain form only; in CRT form it may be null.
    const bool valid =
        input != nullptr && privateKey != nullptr &&
        (crtForm ? privateKeyLength == kRsaCrtKeySize : privateKeyLength == kRsaPlainKeySize && modulus != nullptr);
    if (!valid) {
        logAssertion("private key fits its form", VEX_SOURCE_FILE, __LINE__);
        std::memset(output, 0, kRsaNumberSize);
        return false;
    }
    SecretWords<kNumberWords> x, y;
    bignum::fromBytes(x, input, kNumberWords);
    if (!crtForm) {
        SecretWords<kNumberWords> d, n;
        bignum::fromBytes(d, privateKey, kNumberWords);
        bignum::fromBytes(n, modulus, kNumberWords);
        bignum::modExp(y, x, d, kNumberWords, n, kNumberWords);
        bignum::toBytes(output, y, kNumberWords);
        return true;
    }

    // Garner: m1 = x^dp mod p, m2 = x^dq mod q, h = (m1 - m2) * qinv mod p,
    // y = m2 + h * q.
    SecretWords<kPrimeWords> p, q, qinv, dp, dq, xp, xq, m1, m2, h, t, r2;
    Word* parts[5] = {p, q, qinv, dp, dq};
    for (unsigned int i = 0; i < 5; ++i) bignum::fromBytes(parts[i], privateKey + i * kRsaPrimeSize, kPrimeWords);
    // Only the remainders are kept. Reducing the input by each prime first lets both
    // exponentiations run on half-length numbers.
    bignum::divide(nullptr, xp, x, kNumberWords, p, kPrimeWords);
    bignum::divide(nullptr, xq, x, kNumberWords, q, kPrimeWords);
    bignum::modExp(m1, xp, dp, kPrimeWords, p, kPrimeWords);
    bignum::modExp(m2, xq, dq, kPrimeWords, q, kPrimeWords);

    bignum::divide(nullptr, t, m2, kPrimeWords, p, kPrimeWords);  // m2 mod p (m2 < q < p for a sound key)
    // A borrow means m1 was below t, and adding p brings the difference back into range. With p =
    // 11, q = 5, m1 = 2 and m2 = 3, h becomes -1 + 11 = 10.
    if (bignum::subtract(h, m1, kPrimeWords, t, kPrimeWords) != 0) bignum::add(h, h, kPrimeWords, p, kPrimeWords);
    // Montgomery multiplication needs an odd modulus, so for a key with an even p this step is
    // left out.
    if (!bignum::isZero(p, kPrimeWords) && (p[0] & 1) != 0) {
        const Word pPrime = bignum::montgomeryConstant(p[0]);
        bignum::montgomeryR2(r2, p, kPrimeWords);
        // Each Montgomery product brings in a factor R^-1. The second one, by R^2 mod p, cancels
        // both, leaving h * qinv mod p; in the example 10 * 9 mod 11 = 2.
        bignum::montgomeryProduct(t, h, qinv, p, kPrimeWords, pPrime);
        bignum::montgomeryProduct(h, t, r2, p, kPrimeWords, pPrime);
    }

    SecretWords<kNumberWords> n;
    // In the example y = 3 + 2 * 5 = 13, which is indeed 2 mod 11 and 3 mod 5.
    bignum::multiply(y, h, kPrimeWords, q, kPrimeWords);
    const Word carry = bignum::add(y, y, kNumberWords, m2, kPrimeWords);
    bignum::multiply(n, p, kPrimeWords, q, kPrimeWords);
    // With h < p and m2 < q the sum is at most (p - 1) * q + q - 1 = n - 1, so the subtraction is
    // reached only when the key's parts break those bounds.
    if (carry != 0 || bignum::compare(y, kNumberWords, n, kNumberWords) != bignum::LESS)
        bignum::subtract(y, y, kNumberWords, n, kNumberWords);
    bignum::toBytes(output, y, kNumberWords);
    return true;
}

}  // namespace vorn
