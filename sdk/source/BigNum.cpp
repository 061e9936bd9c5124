/*
 * Does unsigned multi-word arithmetic on arrays of 32-bit words, lowest word first, up to modular
 * exponentiation and inversion. Callers supply the lengths and the result storage; a final carry
 * or borrow is returned, not stored. The one-row helpers feed multiply, divide and the Montgomery
 * routines. modExp combines these: it derives the constant and R^2 from the modulus, converts the
 * base, squares and multiplies, then converts back, with R = 2^(32k) for a modulus of k words.
 */
#include "BigNum.h"

#include "LogHandler.h"
#include "SecureWipe.h"

#include <cstring>

namespace vorn {
namespace bignum {

namespace {

typedef std::uint64_t DoubleWord;

inline unsigned int leadingZeros(Word w) {
    unsigned int n = 0;
    // Without this test the loop below would never end, since shifting zero never sets the top
    // bit.
    if (w == 0) return 32;
    while ((w & 0x80000000u) == 0) {
        w <<= 1;
        ++n;
    }
    return n;
}

inline unsigned int maxOf(unsigned int a, unsigned int b) {
    return a > b ? a : b;
}

// Subtracts n once when there is a carry word or t is not below n.
void finalSubtract(Word* r, Word* t, Word carry, const Word* n, unsigned int k) {
    // One subtraction is enough because the reduced value is below 2n. With a carry word the k
    // words alone may look smaller than n; the borrow that subtract then returns cancels that
    // carry and is dropped.
    if (carry != 0 || compare(t, k, n, k) != LESS) subtract(t, t, k, n, k);
    std::memcpy(r, t, k * sizeof(Word));
}

}  // namespace

unsigned int significantWords(const Word* a, unsigned int n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

bool isZero(const Word* a, unsigned int n) {
    return significantWords(a, n) == 0;
}

// The lengths may differ, since leading zero words are ignored. A length of 0 gives INVALID, while
// a zero value of non-zero length compares normally.
int compare(const Word* a, unsigned int na, const Word* b, unsigned int nb) {
    if (na == 0 || nb == 0) return INVALID;
    na = significantWords(a, na);
    nb = significantWords(b, nb);
    if (na != nb) return na > nb ? GREATER : LESS;
    for (unsigned int i = na; i-- > 0;) {
        if (a[i] != b[i]) return a[i] > b[i] ? GREATER : LESS;
    }
    return EQUAL;
}

// r needs room for the longer operand and may be a or b, because each word is read before it is
// written.
Word add(Word* r, const Word* a, unsigned int na, const Word* b, unsigned int nb) {
    const unsigned int n = maxOf(na, nb);
    Word carry = 0;
    for (unsigned int i = 0; i < n; ++i) {
        const DoubleWord sum = static_cast<DoubleWord>(i < na ? a[i] : 0) + (i < nb ? b[i] : 0) + carry;
        r[i] = static_cast<Word>(sum);
        carry = static_cast<Word>(sum >> 32);
    }
    return carry;
}

Word subtract(Word* r, const Word* a, unsigned int na, const Word* b, unsigned int nb) {
    const unsigned int n = maxOf(na, nb);
    Word borrow = 0;
    for (unsigned int i = 0; i < n; ++i) {
        const DoubleWord difference = static_cast<DoubleWord>(i < na ? a[i] : 0) - (i < nb ? b[i] : 0) - borrow;
        r[i] = static_cast<Word>(difference);
        // A negative difference wraps in 64 bits, which sets bit 32: 0 - 1 stores 0xFFFFFFFF and
        // borrows 1.
        borrow = static_cast<Word>((difference >> 32) & 1);
    }
    return borrow;
}

Word multiplyAddWord(Word* r, const Word* a, unsigned int n, Word w) {
    Word carry = 0;
    for (unsigned int i = 0; i < n; ++i) {
        // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
        const DoubleWord t = static_cast<DoubleWord>(a[i]) * w + r[i] + carry;
        r[i] = static_cast<Word>(t);
        carry = static_cast<Word>(t >> 32);
    }
    return carry;
}

Word multiplySubtractWord(Word* r, const Word* a, unsigned int n, Word w) {
    Word borrow = 0;
    for (unsigned int i = 0; i < n; ++i) {
        const DoubleWord product = static_cast<DoubleWord>(a[i]) * w + borrow;
        const Word low = static_cast<Word>(product);
        // The borrow must be worked out before r[i] changes. The added 1 cannot overflow it, as a
        // high half of 0xFFFFFFFF occurs only with a low half of 0.
        borrow = static_cast<Word>(product >> 32) + (r[i] < low ? 1 : 0);
        r[i] -= low;
    }
    return borrow;
}

void multiply(Word* r, const Word* a, unsigned int na, const Word* b, unsigned int nb) {
    std::memset(r, 0, (na + nb) * sizeof(Word));
    // Row i is the first to reach word i + nb, so its carry is assigned, not added. r must not
    // overlap a or b, because it is cleared first.
    for (unsigned int i = 0; i < na; ++i) r[i + nb] = multiplyAddWord(r + i, b, nb, a[i]);
}

Word divideWord(Word* q, const Word* a, unsigned int n, Word w) {
    if (w == 0) {
        logAssertion("w != 0", VEX_SOURCE_FILE, __LINE__);
        if (q != nullptr) std::memset(q, 0, n * sizeof(Word));
        return 0;
    }
    DoubleWord remainder = 0;
    for (unsigned int i = n; i-- > 0;) {
        // The remainder stays below w, so each quotient digit fits a word. Dividing 2^32 by 10:
        // the top word gives digit 0, remainder 1; the low word then gives 429496729, remainder 6.
        const DoubleWord t = (remainder << 32) | a[i];
        if (q != nullptr) q[i] = static_cast<Word>(t / w);
        remainder = t % w;
    }
    return static_cast<Word>(remainder);
}

// Long division in base 2^32. q may be null; otherwise it receives na words and r receives nd
// words, both padded with zeros. The results are built in local buffers and copied out last, so q
// or r may share storage with a.
void divide(Word* q, Word* r, const Word* a, unsigned int na, const Word* d, unsigned int nd) {
    const unsigned int m = significantWords(a, na);
    const unsigned int n = significantWords(d, nd);
    if (n == 0) {
        logAssertion("divisor != 0", VEX_SOURCE_FILE, __LINE__);
        if (q != nullptr) std::memset(q, 0, na * sizeof(Word));
        std::memset(r, 0, nd * sizeof(Word));
        return;
    }
    if (m < n) {
        // Also covers a zero dividend.
        Word remainder[kMaxWords];
        copy(remainder, nd, a, m);
        if (q != nullptr) std::memset(q, 0, na * sizeof(Word));
        std::memcpy(r, remainder, nd * sizeof(Word));
        return;
    }
    if (n == 1) {
        Word quotient[kMaxWords];
        const Word remainder = divideWord(quotient, a, m, d[0]);
        if (q != nullptr) copy(q, na, quotient, m);
        setWord(r, nd, remainder);
        secureWipe(quotient, sizeof quotient);
        return;
    }
    if (m + 1 > kMaxWords) {
        logAssertion("na < kMaxWords", VEX_SOURCE_FILE, __LINE__);
        return;
    }

    // Normalise so that the divisor's top bit is set.
    const unsigned int shift = leadingZeros(d[n - 1]);
    Word v[kMaxWords];
    Word u[kMaxWords + 1];
    Word quotient[kMaxWords];
    // The shift makes the digit estimates close enough for the correction below. A top divisor
    // word of 3 moves up 30 bits to 0xC0000000. Shifting both operands equally leaves the quotient
    // unchanged and scales only the remainder.
    shiftLeft(v, d, n, shift);
    u[m] = shiftLeft(u, a, m, shift);
    const Word vTop = v[n - 1];
    const Word vNext = v[n - 2];

    for (unsigned int j = m - n + 1; j-- > 0;) {
        // Estimate from the top two words of the partial remainder, then
        // correct with the next divisor word (at most twice).
        const DoubleWord top = (static_cast<DoubleWord>(u[j + n]) << 32) | u[j + n - 1];
        DoubleWord qHat = top / vTop;
        DoubleWord rHat = top % vTop;
        // The first test also guards the second: once qHat fits a word, its product with vNext
        // fits 64 bits. When rHat outgrows a word the loop must stop, because rHat << 32 would
        // lose its top bits.
        while (qHat > 0xFFFFFFFFu || qHat * vNext > ((rHat << 32) | u[j + n - 2])) {
            --qHat;
            rHat += vTop;
            if (rHat > 0xFFFFFFFFu) break;
        }
        const Word borrow = multiplySubtractWord(u + j, v, n, static_cast<Word>(qHat));
        const bool negative = u[j + n] < borrow;
        u[j + n] -= borrow;
        if (negative) {
            // The estimate was one too large: add the divisor back.
            --qHat;
            // The carry from adding the divisor back cancels the borrow left in the top word, so
            // the wrapped value becomes right again.
            u[j + n] += add(u + j, u + j, n, v, n);
        }
        quotient[j] = static_cast<Word>(qHat);
    }

    if (q != nullptr) copy(q, na, quotient, m - n + 1);
    // The remainder is in the low n words of u, still scaled by the normalising shift, which is
    // undone here.
    shiftRight(u, u, n, shift);
    copy(r, nd, u, n);
    secureWipe(u, sizeof u);
    secureWipe(quotient, sizeof quotient);
}

Word shiftLeft(Word* r, const Word* a, unsigned int n, unsigned int bits) {
    // Handled apart because the carry would otherwise need a shift by 32, which is undefined for a
    // 32-bit word. bits must therefore be below 32.
    if (bits == 0) {
        if (r != a) std::memmove(r, a, n * sizeof(Word));
        return 0;
    }
    Word carry = 0;
    for (unsigned int i = 0; i < n; ++i) {
        const Word w = a[i];
        r[i] = (w << bits) | carry;
        carry = w >> (32 - bits);
    }
    return carry;
}

void shiftRight(Word* r, const Word* a, unsigned int n, unsigned int bits) {
    if (bits == 0) {
        if (r != a) std::memmove(r, a, n * sizeof(Word));
        return;
    }
    for (unsigned int i = 0; i < n; ++i) {
        // Going upwards, a[i + 1] is read before it is overwritten, so r may be a.
        const Word high = i + 1 < n ? a[i + 1] << (32 - bits) : 0;
        r[i] = (a[i] >> bits) | high;
    }
}

void copy(Word* r, unsigned int nr, const Word* a, unsigned int na) {
    // A shorter target keeps just the low words of a; a longer one is filled up with zeros.
    const unsigned int n = na < nr ? na : nr;
    if (r != a) std::memmove(r, a, n * sizeof(Word));
    if (nr > n) std::memset(r + n, 0, (nr - n) * sizeof(Word));
}

void setWord(Word* r, unsigned int n, Word w) {
    if (n == 0) return;
    std::memset(r, 0, n * sizeof(Word));
    r[0] = w;
}

// Returns -1/w mod 2^32; w must be odd, or no inverse exists. For w = 3 the inverse is 0xAAAAAAAB
// and the result 0x55555555.
Word montgomeryConstant(Word w) {
    // Newton's iteration doubles the correct low bits: 3, 6, 12, 24, 48.
    Word inverse = w;
    for (int i = 0; i < 4; ++i) inverse *= 2 - w * inverse;
    return 0u - inverse;
}

void montgomeryR2(Word* r, const Word* n, unsigned int k) {
    Word power[kMaxWords];
    if (2 * k + 1 > kMaxWords) {
        logAssertion("2 * k + 1 <= kMaxWords", VEX_SOURCE_FILE, __LINE__);
        return;
    }
    std::memset(power, 0, (2 * k + 1) * sizeof(Word));
    // The single 1 in word 2k makes this R^2, and the division leaves R^2 mod n.
    power[2 * k] = 1;
    divide(nullptr, r, power, 2 * k + 1, n, k);
}

// Computes a * b / R mod n, reducing after each word of a so that t never needs more than k + 2
// words. r may be a or b, as it is written only at the end.
void montgomeryProduct(Word* r, const Word* a, const Word* b, const Word* n, unsigned int k, Word nPrime) {
    Word t[kMaxWords + 2];
    std::memset(t, 0, (k + 2) * sizeof(Word));
    for (unsigned int i = 0; i < k; ++i) {
        DoubleWord sum = static_cast<DoubleWord>(t[k]) + multiplyAddWord(t, b, k, a[i]);
        t[k] = static_cast<Word>(sum);
        t[k + 1] += static_cast<Word>(sum >> 32);
        // m is chosen so that adding m * n clears the lowest word. With n[0] = 3, nPrime =
        // 0x55555555 and t[0] = 6, m is 0xFFFFFFFE, and 3 * m + 6 has a low word of 0.
        const Word m = t[0] * nPrime;
        sum = static_cast<DoubleWord>(t[k]) + multiplyAddWord(t, n, k, m);
        t[k] = static_cast<Word>(sum);
        t[k + 1] += static_cast<Word>(sum >> 32);
        // t[0] is now zero: drop it.
        std::memmove(t, t + 1, (k + 1) * sizeof(Word));
        t[k + 1] = 0;
    }
    finalSubtract(r, t, t[k], n, k);
    secureWipe(t, sizeof t);
}

void montgomerySquare(Word* r, const Word* a, const Word* n, unsigned int k, Word nPrime) {
    Word t[2 * kMaxWords + 1];
    std::memset(t, 0, (2 * k + 1) * sizeof(Word));
    // Cross products a[i] * a[j], i < j, doubled, plus the squares.
    for (unsigned int i = 0; i + 1 < k; ++i) t[i + k] = multiplyAddWord(t + 2 * i + 1, a + i + 1, k - i - 1, a[i]);
    // Doubling must come before the squares are added, since each a[i] * a[i] occurs only once in
    // the result.
    t[2 * k] = shiftLeft(t, t, 2 * k, 1);
    Word carry = 0;
    for (unsigned int i = 0; i < k; ++i) {
        const DoubleWord square = static_cast<DoubleWord>(a[i]) * a[i];
        DoubleWord sum = static_cast<DoubleWord>(t[2 * i]) + static_cast<Word>(square) + carry;
        t[2 * i] = static_cast<Word>(sum);
        sum = static_cast<DoubleWord>(t[2 * i + 1]) + static_cast<Word>(square >> 32) + (sum >> 32);
        t[2 * i + 1] = static_cast<Word>(sum);
        carry = static_cast<Word>(sum >> 32);
    }
    t[2 * k] += carry;
    // Reduction, one word at a time.
    for (unsigned int i = 0; i < k; ++i) {
        const Word m = t[i] * nPrime;
        Word c = multiplyAddWord(t + i, n, k, m);
        // The row's carry enters at word i + k and may ripple as far as the extra top word t[2k].
        for (unsigned int j = i + k; c != 0 && j <= 2 * k; ++j) {
            const DoubleWord sum = static_cast<DoubleWord>(t[j]) + c;
            t[j] = static_cast<Word>(sum);
            c = static_cast<Word>(sum >> 32);
        }
    }
    // The low k words are now zero, so starting at t + k performs the division by R.
    finalSubtract(r, t + k, t[2 * k], n, k);
    secureWipe(t, sizeof t);
}

void modExp(Word* r, const Word* x, const Word* e, unsigned int ne, const Word* n, unsigned int k) {
    // Montgomery reduction needs an odd modulus. The size limit ensures 2k + 2 <= kMaxWords: R^2
    // takes 2k + 1 words, and divide needs one more for normalising.
    if (k == 0 || k > kMaxWords / 2 - 1 || isZero(n, k) || (n[0] & 1) == 0) {
        logAssertion("odd modulus", VEX_SOURCE_FILE, __LINE__);
        std::memset(r, 0, k * sizeof(Word));
        return;
    }
    const Word nPrime = montgomeryConstant(n[0]);
    Word r2[kMaxWords];
    Word base[kMaxWords];
    Word accumulator[kMaxWords];
    Word one[kMaxWords];
    montgomeryR2(r2, n, k);
    setWord(one, k, 1);

    const unsigned int top = significantWords(e, ne);
    if (top == 0) {
        // x^0: 1 in Montgomery form, left below.
        montgomeryProduct(accumulator, one, r2, n, k, nPrime);
    } else {
        montgomeryProduct(base, x, r2, n, k, nPrime);
        std::memcpy(accumulator, base, k * sizeof(Word));
        // The accumulator already stands for the top set bit, so scanning starts one below it. For
        // e = 5 (binary 101) bit is 1: square to x^2, then square to x^4 and multiply to x^5. For
        // e = 1 it is -1 and nothing runs.
        int bit = 31 - static_cast<int>(leadingZeros(e[top - 1])) - 1;
        for (unsigned int w = top; w-- > 0; bit = 31) {
            for (; bit >= 0; --bit) {
                montgomerySquare(accumulator, accumulator, n, k, nPrime);
                if ((e[w] >> bit) & 1) montgomeryProduct(accumulator, accumulator, base, n, k, nPrime);
            }
        }
    }
    // Multiplying by plain 1 divides by R once more, which takes the result out of Montgomery
    // form.
    montgomeryProduct(r, accumulator, one, n, k, nPrime);
    if (compare(r, k, n, k) != LESS) subtract(r, r, k, n, k);
    secureWipe(base, sizeof base);
    secureWipe(accumulator, sizeof accumulator);
}

// Extended Euclid, keeping the coefficients of a alone. For a = 3, m = 7, su goes 0, 1, 5 while u
// goes 7, 3, 1, and 3 * 5 = 15 = 1 mod 7. inverse may be null to test only whether the two are
// coprime, and is left untouched on failure.
bool modInverse(Word* inverse, const Word* a, unsigned int na, const Word* m, unsigned int nm) {
    if (isZero(m, nm) || nm >= kMaxWords / 2) return false;
    // Invariants: su * a = u and sv * a = v (mod m).
    Word u[kMaxWords], v[kMaxWords], su[kMaxWords], sv[kMaxWords];
    Word q[kMaxWords], rem[kMaxWords], product[kMaxWords], t[kMaxWords];
    copy(u, nm, m, nm);
    // Reducing a first lets it be longer or larger than m. If it reduces to 0 the loop is skipped
    // and u stays m.
    divide(nullptr, v, a, na, m, nm);
    setWord(su, nm, 0);
    setWord(sv, nm, 1);
    while (!isZero(v, nm)) {
        divide(q, rem, u, nm, v, nm);
        // (su, sv) = (sv, su - q * sv mod m)
        multiply(product, q, nm, sv, nm);
        divide(nullptr, t, product, 2 * nm, m, nm);
        // Both values are below m. When su is smaller, m - (t - su) gives the same residue without
        // going negative.
        if (compare(su, nm, t, nm) != LESS) {
            subtract(t, su, nm, t, nm);
        } else {
            subtract(t, t, nm, su, nm);
            subtract(t, m, nm, t, nm);
        }
        std::memcpy(su, sv, nm * sizeof(Word));
        std::memcpy(sv, t, nm * sizeof(Word));
        std::memcpy(u, v, nm * sizeof(Word));
        std::memcpy(v, rem, nm * sizeof(Word));
    }
    Word oneWord[kMaxWords];
    setWord(oneWord, nm, 1);
    // u now holds the greatest common divisor; su is an inverse only if that is 1.
    const bool coprime = compare(u, nm, oneWord, nm) == EQUAL;
    if (coprime && inverse != nullptr) std::memcpy(inverse, su, nm * sizeof(Word));
    secureWipe(u, sizeof u);
    secureWipe(v, sizeof v);
    secureWipe(su, sizeof su);
    secureWipe(sv, sizeof sv);
    secureWipe(q, sizeof q);
    secureWipe(rem, sizeof rem);
    secureWipe(product, sizeof product);
    secureWipe(t, sizeof t);
    return coprime;
}

// Assembles each word from four bytes, lowest first, whatever the host's byte order or the
// buffer's alignment: 01 02 03 04 becomes 0x04030201.
void fromBytes(Word* r, const unsigned char* bytes, unsigned int words) {
    for (unsigned int i = 0; i < words; ++i) {
        r[i] = static_cast<Word>(bytes[4 * i]) | (static_cast<Word>(bytes[4 * i + 1]) << 8) |
               (static_cast<Word>(bytes[4 * i + 2]) << 16) | (static_cast<Word>(bytes[4 * i + 3]) << 24);
    }
}

// The reverse of fromBytes; bytes must have room for 4 * words bytes.
void toBytes(unsigned char* bytes, const Word* a, unsigned int words) {
    for (unsigned int i = 0; i < words; ++i) {
        bytes[4 * i] = static_cast<unsigned char>(a[i]);
        bytes[4 * i + 1] = static_cast<unsigned char>(a[i] >> 8);
        bytes[4 * i + 2] = static_cast<unsigned char>(a[i] >> 16);
        bytes[4 * i + 3] = static_cast<unsigned char>(a[i] >> 24);
    }
}

}  // namespace bignum
}  // namespace vorn
