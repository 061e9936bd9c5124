// Word-array arithmetic under the RSA operations. The products, quotients and
// powers are checked through identities and against 64-bit arithmetic; the
// native cross-check compares the RSA operations with Python.

#include "BigNum.h"
#include "CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bn = vorn::bignum;
using bn::Word;

namespace {

// Least significant word first; the vector's size is the length passed to the bignum calls,
// leading zero words included.
typedef std::vector<Word> Number;

Number randomNumber(unsigned int words) {
    Number n(words);
    const qh::test::Bytes bytes = qh::test::randomBytes(4 * words);
    if (words) bn::fromBytes(n.data(), bytes.data(), words);
    return n;
}

// Random words biased to the values that exercise carries and corrections.
Number edgyNumber(unsigned int words) {
    // Adding 1 to 0xFFFFFFFF passes a carry on, and 0x7FFFFFFF and 0x80000000 lie on either side
    // of the top bit. The index below is drawn from 0 to 5, so it must follow the number of
    // entries.
    static const Word kEdges[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    Number n = randomNumber(words);
    for (Word& w : n) {
        if (qh::test::randomBelow(2)) w = kEdges[qh::test::randomBelow(6)];
    }
    return n;
}

// A product never needs more words than both factors together: 0xFFFFFFFF squared is
// 0xFFFFFFFE00000001, which fills two.
Number multiplied(const Number& a, const Number& b) {
    Number r(a.size() + b.size());
    bn::multiply(r.data(), a.data(), static_cast<unsigned int>(a.size()), b.data(),
                 static_cast<unsigned int>(b.size()));
    return r;
}

// Scans the exponent from its lowest bit, squaring x at each step. For 3^5 mod 7, r becomes 3, x
// goes to 2 and then 4, and r ends as 3 * 4 % 7 = 5. n must not exceed 2^32, or the products could
// overflow; 1 % n makes the answer 0 for n = 1.
std::uint64_t powMod64(std::uint64_t x, std::uint64_t e, std::uint64_t n) {
    std::uint64_t r = 1 % n;
    x %= n;
    while (e) {
        if (e & 1) r = r * x % n;
        x = x * x % n;
        e >>= 1;
    }
    return r;
}

// q * d + r == a and r < d.
void expectDivision(const Number& a, const Number& d) {
    const unsigned int na = static_cast<unsigned int>(a.size()), nd = static_cast<unsigned int>(d.size());
    Number q(na), r(nd);
    bn::divide(q.data(), r.data(), a.data(), na, d.data(), nd);
    ASSERT_EQ(bn::compare(r.data(), nd, d.data(), nd), bn::LESS);
    Number back = multiplied(q, d);
    Number sum(back.size());
    EXPECT_EQ(bn::add(sum.data(), back.data(), static_cast<unsigned int>(back.size()), r.data(), nd), 0u);
    EXPECT_EQ(bn::compare(sum.data(), static_cast<unsigned int>(sum.size()), a.data(), na), bn::EQUAL);
}

}  // namespace

TEST(BigNum, CompareIgnoresLeadingZeroWords) {
    const Word a[] = {5, 7, 0, 0};
    const Word b[] = {5, 7};
    const Word c[] = {6, 7};
    const Word d[] = {5, 0, 1};
    EXPECT_EQ(bn::compare(a, 4, b, 2), bn::EQUAL);
    EXPECT_EQ(bn::compare(b, 2, a, 4), bn::EQUAL);
    EXPECT_EQ(bn::compare(c, 2, a, 4), bn::GREATER);
    EXPECT_EQ(bn::compare(a, 4, c, 2), bn::LESS);
    EXPECT_EQ(bn::compare(d, 3, a, 4), bn::GREATER);
    // A zero length is not read as the number zero; it gives INVALID on either side.
    EXPECT_EQ(bn::compare(a, 0, b, 2), bn::INVALID);
    EXPECT_EQ(bn::compare(a, 4, b, 0), bn::INVALID);
    EXPECT_EQ(bn::EQUAL, 2);
}

TEST(BigNum, AddAndSubtractCarryAcrossLengths) {
    const Word a[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const Word one[] = {1};
    Word r[3];
    // 2^96 - 1 plus 1 leaves three zero words and a carry. The subtraction below then works in
    // place and wraps back, returning the borrow.
    EXPECT_EQ(bn::add(r, a, 3, one, 1), 1u);
    EXPECT_TRUE(bn::isZero(r, 3));
    EXPECT_EQ(bn::subtract(r, r, 3, one, 1), 1u);
    EXPECT_EQ(bn::compare(r, 3, a, 3), bn::EQUAL);
    // The shorter operand first: the result has the longer length.
    EXPECT_EQ(bn::subtract(r, one, 1, a, 3), 1u);
    // 1 - (2^96 - 1) is 2 modulo 2^96, with a borrow of 1.
    const Word two[] = {2, 0, 0};
    EXPECT_EQ(bn::compare(r, 3, two, 3), bn::EQUAL);
    for (int round = 0; round < 200; ++round) {
        const Number x = edgyNumber(1 + qh::test::randomBelow(16)), y = edgyNumber(1 + qh::test::randomBelow(16));
        const unsigned int nx = static_cast<unsigned int>(x.size()), ny = static_cast<unsigned int>(y.size());
        const unsigned int n = nx > ny ? nx : ny;
        // One word more than the longer operand holds the carry, so the sum is complete and taking
        // y away again cannot borrow.
        Number sum(n + 1), back(n + 1);
        sum[n] = bn::add(sum.data(), x.data(), nx, y.data(), ny);
        EXPECT_EQ(bn::subtract(back.data(), sum.data(), n + 1, y.data(), ny), 0u);
        EXPECT_EQ(bn::compare(back.data(), n + 1, x.data(), nx), bn::EQUAL);
    }
}

TEST(BigNum, MultiplyAgreesWith64BitProductsAndDistributes) {
    for (int round = 0; round < 200; ++round) {
        const Number a = edgyNumber(1), b = edgyNumber(1);
        const Number p = multiplied(a, b);
        const std::uint64_t expected = static_cast<std::uint64_t>(a[0]) * b[0];
        EXPECT_EQ(p[0], static_cast<Word>(expected));
        EXPECT_EQ(p[1], static_cast<Word>(expected >> 32));
    }
    // (x + y) * z = x * z + y * z
    for (int round = 0; round < 100; ++round) {
        const Number x = edgyNumber(8), y = edgyNumber(8), z = edgyNumber(1 + qh::test::randomBelow(16));
        Number s(9);
        s[8] = bn::add(s.data(), x.data(), 8, y.data(), 8);
        const Number left = multiplied(s, z);
        const Number xz = multiplied(x, z), yz = multiplied(y, z);
        Number right(left.size());
        // The carry goes into the last word: the two products have 8 + z.size() words, and right
        // has one more, as many as (x + y) * z.
        right[xz.size()] = bn::add(right.data(), xz.data(), static_cast<unsigned int>(xz.size()), yz.data(),
                                   static_cast<unsigned int>(yz.size()));
        EXPECT_EQ(bn::compare(left.data(), static_cast<unsigned int>(left.size()), right.data(),
                              static_cast<unsigned int>(right.size())),
                  bn::EQUAL);
    }
}

TEST(BigNum, DivisionIdentityOnRandomAndEdgeOperands) {
    // A case where the quotient estimate is one too large and the divisor is
    // added back.
    expectDivision({0, 0, 0x80000000u, 0x7FFFFFFFu}, {1, 0, 0x80000000u});
    // The dividend is the divisor times 2^32 less 2^32, so the quotient is 0xFFFFFFFF and the
    // remainder 0x7FFFFFFFFFFFFFFF. Both leading words are equal, which puts a quotient digit
    // estimated from them at the edge of a word.
    expectDivision({0, 0xFFFFFFFEu, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u});
    for (int round = 0; round < 500; ++round) {
        const Number a = edgyNumber(1 + qh::test::randomBelow(33));
        Number d = edgyNumber(1 + qh::test::randomBelow(17));
        if (bn::isZero(d.data(), static_cast<unsigned int>(d.size()))) d[0] = 1;
        expectDivision(a, d);
        // An ASSERT in the helper returns only from the helper; without this line the loop would
        // go on after the first bad pair.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(BigNum, DivisorLongerThanDividendGivesDividendAsRemainder) {
    const Word a[] = {12345, 6};
    const Word d[] = {1, 2, 3};
    // The 99s make sure that divide itself writes the zero quotient.
    Word q[2] = {99, 99}, r[3];
    bn::divide(q, r, a, 2, d, 3);
    EXPECT_TRUE(bn::isZero(q, 2));
    const Word expected[] = {12345, 6, 0};
    EXPECT_EQ(bn::compare(r, 3, expected, 3), bn::EQUAL);
}

TEST(BigNum, DivideWordAndShifts) {
    for (int round = 0; round < 200; ++round) {
        const Number a = edgyNumber(2);
        Word w = edgyNumber(1)[0];
        if (w == 0) w = 3;
        Word q[2];
        const Word rem = bn::divideWord(q, a.data(), 2, w);
        const std::uint64_t value = (static_cast<std::uint64_t>(a[1]) << 32) | a[0];
        EXPECT_EQ(rem, value % w);
        EXPECT_EQ((static_cast<std::uint64_t>(q[1]) << 32) | q[0], value / w);
        const unsigned int bits = qh::test::randomBelow(32);
        Word shifted[2];
        const Word out = bn::shiftLeft(shifted, a.data(), 2, bits);
        EXPECT_EQ((static_cast<std::uint64_t>(shifted[1]) << 32) | shifted[0], value << bits);
        // Shifting a 64-bit value by 64 is undefined, so bits = 0 is set apart. With bits = 4 the
        // word shifted out is value >> 60, the top four bits.
        EXPECT_EQ(out, bits ? static_cast<Word>(value >> (64 - bits)) : 0u);
        bn::shiftRight(shifted, a.data(), 2, bits);
        EXPECT_EQ((static_cast<std::uint64_t>(shifted[1]) << 32) | shifted[0], value >> bits);
    }
}

TEST(BigNum, MontgomeryConstantAndProduct) {
    for (int round = 0; round < 100; ++round) {
        // Only an odd word has an inverse modulo 2^32. The constant is the negated inverse: for w
        // = 3 it is 0x55555555, as 3 * 0x55555555 = 0xFFFFFFFF.
        const Word w = edgyNumber(1)[0] | 1;
        EXPECT_EQ(static_cast<Word>(w * bn::montgomeryConstant(w)), 0xFFFFFFFFu) << w;
    }
    // montgomeryProduct(montgomeryProduct(a, b), R^2) = a * b mod n.
    for (int round = 0; round < 100; ++round) {
        const unsigned int k = qh::test::randomBelow(2) ? 16 : 8;
        Number n = edgyNumber(k), a = randomNumber(k), b = randomNumber(k);
        // Montgomery reduction needs an odd modulus. The next line keeps the top word nonzero, so
        // n really has k words.
        n[0] |= 1;
        if (n[k - 1] == 0) n[k - 1] = 1;
        Number bReduced(k), r2(k), t(k), r(k), expected(k), square(k), squareExpected(k);
        // b is brought below n while a is left as drawn, so the product is tested with one operand
        // that may exceed n. The null quotient leaves only the remainder.
        bn::divide(nullptr, bReduced.data(), b.data(), k, n.data(), k);
        const Word nPrime = bn::montgomeryConstant(n[0]);
        bn::montgomeryR2(r2.data(), n.data(), k);
        bn::montgomeryProduct(t.data(), a.data(), bReduced.data(), n.data(), k, nPrime);
        // With R = 2^(32 * k), the first call leaves a * b / R mod n; multiplying by R^2 and
        // dividing by R again restores a * b mod n.
        bn::montgomeryProduct(r.data(), t.data(), r2.data(), n.data(), k, nPrime);
        const Number product = multiplied(a, bReduced);
        bn::divide(nullptr, expected.data(), product.data(), 2 * k, n.data(), k);
        // Compares the vectors word for word, so a result that is right modulo n but not reduced
        // below it fails.
        EXPECT_EQ(r, expected);
        bn::montgomerySquare(t.data(), bReduced.data(), n.data(), k, nPrime);
        bn::montgomeryProduct(square.data(), t.data(), r2.data(), n.data(), k, nPrime);
        const Number sq = multiplied(bReduced, bReduced);
        bn::divide(nullptr, squareExpected.data(), sq.data(), 2 * k, n.data(), k);
        EXPECT_EQ(square, squareExpected);
    }
}

TEST(BigNum, ModExpAgreesWith64BitArithmetic) {
    for (int round = 0; round < 300; ++round) {
        const Word n = (edgyNumber(1)[0] | 1);
        const Word x = edgyNumber(1)[0];
        const Number e = edgyNumber(1 + qh::test::randomBelow(2));
        const std::uint64_t e64 = e.size() == 1 ? e[0] : (static_cast<std::uint64_t>(e[1]) << 32) | e[0];
        // 64-bit products of two values below n < 2^32 do not overflow.
        std::uint64_t expected = 1 % n;
        // Goes from bit 63 down, the opposite way to powMod64. Leading zero bits only square 1 %
        // n, which leaves it unchanged, so short exponents need no special start.
        for (std::uint64_t bit = std::uint64_t(1) << 63; bit; bit >>= 1) {
            expected = expected * expected % n;
            if (e64 & bit) expected = expected * (x % n) % n;
        }
        Word r;
        bn::modExp(&r, &x, e.data(), static_cast<unsigned int>(e.size()), &n, 1);
        EXPECT_EQ(r, expected) << x << "^" << e64 << " mod " << n;
        if (e.size() == 1) {
            EXPECT_EQ(r, powMod64(x, e[0], n));
        }
    }
}

TEST(BigNum, ModInverseOrCoprimality) {
    for (int round = 0; round < 100; ++round) {
        const unsigned int k = 1 + qh::test::randomBelow(16);
        Number m = edgyNumber(k), a = randomNumber(1 + qh::test::randomBelow(16));
        if (bn::isZero(m.data(), k)) m[0] = 7;
        Number inverse(k);
        // Random operands may share a factor; a false result is accepted here without a check, and
        // a fixed case below covers it.
        if (bn::modInverse(inverse.data(), a.data(), static_cast<unsigned int>(a.size()), m.data(), k)) {
            const Number product = multiplied(a, inverse);
            Number r(k);
            bn::divide(nullptr, r.data(), product.data(), static_cast<unsigned int>(product.size()), m.data(), k);
            const Word one[] = {1};
            // Modulo 1 every remainder is 0, which compares as LESS than one, while for a larger m
            // the remainder must be exactly 1.
            Word mIsOne = bn::compare(m.data(), k, one, 1) == bn::EQUAL;
            EXPECT_EQ(bn::compare(r.data(), k, one, 1), mIsOne ? bn::LESS : bn::EQUAL);
            EXPECT_EQ(bn::compare(inverse.data(), k, m.data(), k), bn::LESS);
        }
    }
    const Word six[] = {6}, nine[] = {9}, two[] = {2}, seven[] = {7};
    Word inverse = 0;
    // 6 and 9 share the factor 3, so there is no inverse. For the next pair, 2 * 4 = 8 leaves 1
    // modulo 7.
    EXPECT_FALSE(bn::modInverse(&inverse, six, 1, nine, 1));
    ASSERT_TRUE(bn::modInverse(&inverse, two, 1, seven, 1));
    EXPECT_EQ(inverse, 4u);
}
