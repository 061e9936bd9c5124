#pragma once
// Unsigned multi-precision numbers for the drive side of the secure sessions:
// plain schoolbook arithmetic, written for clarity rather than speed, and
// independent of the SDK's own arithmetic. Words are 32 bits, least
// significant first; byte strings are little-endian (byte 0 least
// significant), as the drives carry 512-bit numbers.

#include <cstdint>
#include <vector>

namespace sim {

class BigNum {
public:
    BigNum() = default;
    explicit BigNum(uint32_t value);
    static BigNum fromBytes(const uint8_t* bytes, size_t length);
    // The number in `length` bytes (cut above them).
    void toBytes(uint8_t* bytes, size_t length) const;

    bool isZero() const { return m_words.empty(); }
    bool isOdd() const { return !m_words.empty() && (m_words[0] & 1) != 0; }
    size_t bits() const;
    bool bit(size_t index) const;

    static int compare(const BigNum& a, const BigNum& b);
    static BigNum add(const BigNum& a, const BigNum& b);
    // a - b with a >= b.
    static BigNum sub(const BigNum& a, const BigNum& b);
    static BigNum mul(const BigNum& a, const BigNum& b);
    static BigNum mod(const BigNum& a, const BigNum& m);
    // Quotient by a word; the remainder goes to `remainder`.
    static BigNum divWord(const BigNum& a, uint32_t divisor, uint32_t& remainder);
    static BigNum mulWord(const BigNum& a, uint32_t w);
    static BigNum modExp(const BigNum& base, const BigNum& exponent, const BigNum& m);

    const std::vector<uint32_t>& words() const { return m_words; }
    void wipe();

private:
    void trim();
    std::vector<uint32_t> m_words;
};

}  // namespace sim
