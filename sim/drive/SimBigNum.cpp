/*
 * Implements unsigned numbers of any length over a vector of 32-bit words, up to the modular
 * exponentiation RSA needs. Results are trimmed so that the top word is nonzero and zero is an
 * empty vector; compare, bits and isZero depend on that form. modExp is built from mul and mod,
 * and mod from compare and an in-place subtraction.
 */
#include "SimBigNum.h"

#include <windows.h>

namespace sim {

BigNum::BigNum(uint32_t value) {
    if (value) m_words.push_back(value);
}

BigNum BigNum::fromBytes(const uint8_t* bytes, size_t length) {
    BigNum n;
    // Rounds up to whole words: 5 bytes take 2 words, and the unused upper bytes stay zero.
    n.m_words.assign((length + 3) / 4, 0);
    for (size_t i = 0; i < length; ++i) n.m_words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    n.trim();
    return n;
}

void BigNum::toBytes(uint8_t* bytes, size_t length) const {
    for (size_t i = 0; i < length; ++i) {
        size_t w = i / 4;
        // Bytes above the stored words are written as zero, so a short number fills the whole
        // buffer.
        bytes[i] = w < m_words.size() ? uint8_t(m_words[w] >> (8 * (i % 4))) : 0;
    }
}

size_t BigNum::bits() const {
    if (m_words.empty()) return 0;
    // Full words below the top count 32 each, then the top word adds its used bits: words {0, 5}
    // give 32 + 3 = 35.
    size_t n = (m_words.size() - 1) * 32;
    for (uint32_t top = m_words.back(); top; top >>= 1) ++n;
    return n;
}

bool BigNum::bit(size_t index) const {
    size_t w = index / 32;
    return w < m_words.size() && ((m_words[w] >> (index % 32)) & 1) != 0;
}

void BigNum::trim() {
    while (!m_words.empty() && m_words.back() == 0) m_words.pop_back();
}

void BigNum::wipe() {
    if (!m_words.empty()) SecureZeroMemory(m_words.data(), m_words.size() * sizeof(uint32_t));
    m_words.clear();
}

int BigNum::compare(const BigNum& a, const BigNum& b) {
    // With both numbers trimmed, the one with more words is larger, so words are compared only at
    // equal length.
    if (a.m_words.size() != b.m_words.size()) return a.m_words.size() < b.m_words.size() ? -1 : 1;
    for (size_t i = a.m_words.size(); i-- > 0;)
        if (a.m_words[i] != b.m_words[i]) return a.m_words[i] < b.m_words[i] ? -1 : 1;
    return 0;
}

BigNum BigNum::add(const BigNum& a, const BigNum& b) {
    BigNum r;
    size_t n = a.m_words.size() > b.m_words.size() ? a.m_words.size() : b.m_words.size();
    // One extra word holds the final carry; trim removes it when it stays zero.
    r.m_words.assign(n + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t s = carry;
        if (i < a.m_words.size()) s += a.m_words[i];
        if (i < b.m_words.size()) s += b.m_words[i];
        r.m_words[i] = uint32_t(s);
        carry = s >> 32;
    }
    r.m_words[n] = uint32_t(carry);
    r.trim();
    return r;
}

BigNum BigNum::sub(const BigNum& a, const BigNum& b) {
    BigNum r = a;
    int64_t borrow = 0;
    for (size_t i = 0; i < r.m_words.size(); ++i) {
        // A negative difference borrows 2^32 from the next word: 0 - 1 gives -1, stored as
        // 0xFFFFFFFF with borrow 1. A borrow left after the top word is dropped, hence the need
        // for a >= b.
        int64_t d = int64_t(r.m_words[i]) - borrow - (i < b.m_words.size() ? int64_t(b.m_words[i]) : 0);
        borrow = d < 0 ? 1 : 0;
        r.m_words[i] = uint32_t(d + (borrow << 32));
    }
    r.trim();
    return r;
}

BigNum BigNum::mul(const BigNum& a, const BigNum& b) {
    BigNum r;
    if (a.isZero() || b.isZero()) return r;
    r.m_words.assign(a.m_words.size() + b.m_words.size(), 0);
    for (size_t i = 0; i < a.m_words.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.m_words.size(); ++j) {
            // This cannot overflow 64 bits: (2^32 - 1)^2 plus two further values of 2^32 - 1 is
            // exactly 2^64 - 1.
            uint64_t t = uint64_t(a.m_words[i]) * b.m_words[j] + r.m_words[i + j] + carry;
            r.m_words[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        r.m_words[i + b.m_words.size()] = uint32_t(carry);
    }
    r.trim();
    return r;
}

// Bit by bit: the remainder is shifted in from the top of a.
BigNum BigNum::mod(const BigNum& a, const BigNum& m) {
    if (compare(a, m) < 0) return a;
    BigNum r;
    // r stays below m between rounds, so 2r + bit is below 2m and one subtraction is enough. For
    // 13 mod 5 the bits 1101 take r through 1, 3, 6 - 5 = 1 and 3.
    for (size_t i = a.bits(); i-- > 0;) {
        // r = 2r + bit
        uint32_t carry = a.bit(i) ? 1 : 0;
        for (auto& w : r.m_words) {
            uint32_t next = w >> 31;
            w = (w << 1) | carry;
            carry = next;
        }
        // A bit shifted out of the top word needs a new word; appending only a nonzero carry keeps
        // r trimmed for compare.
        if (carry) r.m_words.push_back(carry);
        if (compare(r, m) >= 0) {
            int64_t borrow = 0;
            for (size_t k = 0; k < r.m_words.size(); ++k) {
                int64_t d = int64_t(r.m_words[k]) - borrow - (k < m.m_words.size() ? int64_t(m.m_words[k]) : 0);
                borrow = d < 0 ? 1 : 0;
                r.m_words[k] = uint32_t(d + (borrow << 32));
            }
            r.trim();
        }
    }
    return r;
}

BigNum BigNum::divWord(const BigNum& a, uint32_t divisor, uint32_t& remainder) {
    BigNum q = a;
    uint64_t rest = 0;
    for (size_t i = q.m_words.size(); i-- > 0;) {
        // rest is below the divisor, so the quotient of each step fits in 32 bits. The divisor
        // must not be zero.
        uint64_t cur = (rest << 32) | q.m_words[i];
        q.m_words[i] = uint32_t(cur / divisor);
        rest = cur % divisor;
    }
    q.trim();
    remainder = uint32_t(rest);
    return q;
}

BigNum BigNum::mulWord(const BigNum& a, uint32_t w) {
    return mul(a, BigNum(w));
}

BigNum BigNum::modExp(const BigNum& base, const BigNum& exponent, const BigNum& m) {
    // Reducing 1 as well gives the right answer, 0, for a modulus of 1.
    BigNum result = mod(BigNum(1), m);
    BigNum b = mod(base, m);
    // Square and multiply from the top exponent bit: 3^5 mod 7 has bits 101, so result goes 3,
    // then 9 mod 7 = 2, then 4 * 3 mod 7 = 5.
    for (size_t i = exponent.bits(); i-- > 0;) {
        result = mod(mul(result, result), m);
        if (exponent.bit(i)) result = mod(mul(result, b), m);
    }
    b.wipe();
    return result;
}

}  // namespace sim
