#pragma once
// Multi-precision unsigned arithmetic on arrays of 32-bit words, least
// significant word first, with explicit lengths, and Montgomery
// multiplication for the RSA operations.
//
// Results may not overlap the operands unless an operation says so. Lengths
// are at most kMaxWords. No operation allocates or keeps state.

#include <cstdint>

namespace vorn {
namespace bignum {

typedef std::uint32_t Word;

const unsigned int kMaxWords = 64;

// Results of compare.
enum { GREATER = 1, EQUAL = 2, LESS = 3, INVALID = -1 };

// Number of words up to and including the highest non-zero one.
unsigned int significantWords(const Word* a, unsigned int n);
bool isZero(const Word* a, unsigned int n);

// a against b ignoring leading zero words: GREATER, EQUAL or LESS; INVALID
// when a length is 0.
int compare(const Word* a, unsigned int na, const Word* b, unsigned int nb);

// r = a + b over max(na, nb) words (r may be a or b); returns the carry out.
Word add(Word* r, const Word* a, unsigned int na, const Word* b, unsigned int nb);
// r = a - b over max(na, nb) words (r may be a or b); returns the borrow out.
Word subtract(Word* r, const Word* a, unsigned int na, const Word* b, unsigned int nb);

// r (na + nb words) = a * b, schoolbook.
void multiply(Word* r, const Word* a, unsigned int na, const Word* b, unsigned int nb);
// r[0..n) += w * a[0..n); returns the carry word for r[n].
Word multiplyAddWord(Word* r, const Word* a, unsigned int n, Word w);
// r[0..n) -= w * a[0..n); returns the borrow word for r[n].
Word multiplySubtractWord(Word* r, const Word* a, unsigned int n, Word w);

// Divides a (n words) by w (not 0): the quotient into q (n words; may be null
// or a) and the remainder returned.
Word divideWord(Word* q, const Word* a, unsigned int n, Word w);
// Knuth's algorithm D: q (na words, may be null) = a / d, r (nd words) =
// a mod d. A divisor with more significant words than the dividend gives a
// zero quotient and the dividend as remainder. A zero divisor gives zeros.
void divide(Word* q, Word* r, const Word* a, unsigned int na, const Word* d, unsigned int nd);

// r (n words, may be a) = a << bits, 0 <= bits < 32; returns the bits shifted
// out of the top word (the extension word).
Word shiftLeft(Word* r, const Word* a, unsigned int n, unsigned int bits);
// r (n words, may be a) = a >> bits, 0 <= bits < 32.
void shiftRight(Word* r, const Word* a, unsigned int n, unsigned int bits);

// r (nr words) = a (na words), truncated or zero-extended.
void copy(Word* r, unsigned int nr, const Word* a, unsigned int na);
void setWord(Word* r, unsigned int n, Word w);

// n' = -w^-1 mod 2^32 for an odd word w.
Word montgomeryConstant(Word w);
// r (k words) = 2^(64k) mod n for a k-word modulus.
void montgomeryR2(Word* r, const Word* n, unsigned int k);
// r = a * b / 2^(32k) mod n (k words each, r may be a or b), for an odd n and
// a * b < n * 2^(32k); the result is below n.
void montgomeryProduct(Word* r, const Word* a, const Word* b, const Word* n, unsigned int k, Word nPrime);
// r = a * a / 2^(32k) mod n, as montgomeryProduct (r may be a).
void montgomerySquare(Word* r, const Word* a, const Word* n, unsigned int k, Word nPrime);

// r (k words) = x^e mod n for an odd modulus n of k words and any x of k
// words (also x >= n). The exponent has ne words; leading zero words are
// ignored, and a zero exponent gives 1 mod n. An even or zero modulus gives 0.
void modExp(Word* r, const Word* x, const Word* e, unsigned int ne, const Word* n, unsigned int k);

// Extended Euclid: true when gcd(a, m) = 1, and then, when inverse is given,
// inverse (nm words) = a^-1 mod m. False for m = 0.
bool modInverse(Word* inverse, const Word* a, unsigned int na, const Word* m, unsigned int nm);

// Little-endian byte buffers (byte 0 least significant) to words and back.
void fromBytes(Word* r, const unsigned char* bytes, unsigned int words);
void toBytes(unsigned char* bytes, const Word* a, unsigned int words);

}  // namespace bignum
}  // namespace vorn
