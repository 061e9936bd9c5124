#pragma once
// Prime tables and the two searches for the 256-bit primes of RSA key pairs.

#include "BigNum.h"

namespace vorn {
namespace rsa {

const unsigned int kPrimeWords = 8;        // 256-bit primes
const unsigned int kSmallPrimeCount = 54;  // the primes below 256
const unsigned int kSievePrimeCount = 6527;
const unsigned int kTestRounds = 10;        // bases: the first 10 primes
const unsigned int kStrongSurvivors = 100;  // candidates tested per strong search
const unsigned int kStrongAttempts = 30;    // strong searches per prime

// The 54 primes 2 to 251.
const unsigned char* smallPrimes();
// The first 6527 primes from 2 on.
const bignum::Word* sievePrimes();

// A 256-bit start from the system's cryptographic generator with its two top
// bits set. False when the generator is not available.
bool randomPrimeStart(bignum::Word start[kPrimeWords]);

// Fermat test with the bases 2 to 29: b^(c-1) mod c = 1 for each. c is odd.
bool fermatTest(const bignum::Word* c, unsigned int k);
// Miller-Rabin test with the bases 2 to 29. c is odd.
bool millerRabinTest(const bignum::Word* c, unsigned int k);

// The first c >= start | 1, advancing by 2, that no small prime divides, for
// which e does not divide c - 1, and that passes the Fermat test. False only
// when the search runs past 2^256.
bool simplePrimeSearch(bignum::Word prime[kPrimeWords], const bignum::Word start[kPrimeWords], bignum::Word e);

// As the simple search with the 6527 sieve primes, the whole multi-word e
// and the Miller-Rabin test; at most kStrongSurvivors sieve survivors are
// tested. False when none of them is prime.
bool strongPrimeSearch(bignum::Word prime[kPrimeWords], const bignum::Word start[kPrimeWords], const bignum::Word* e,
                       unsigned int ne);

}  // namespace rsa
}  // namespace vorn
