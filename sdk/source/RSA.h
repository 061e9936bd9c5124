#pragma once
// Textbook RSA (no padding) on 512-bit numbers.
//
// Numbers are 64-byte buffers holding the little-endian byte string of the
// number (byte 0 least significant); primes and CRT parts are 32 bytes.
// Exponents are buffers of 1 to 16 little-endian 32-bit words; leading zero
// words are ignored.
//
// Private keys: plain form, 64 bytes, the private exponent d (used with the
// modulus); CRT form, 160 bytes: p, q, qinv = q^-1 mod p, dp = e^-1 mod (p-1),
// dq = e^-1 mod (q-1), 32 bytes each, in this order, with p > q.
//
// Everything runs on the caller's thread without shared state. Key material
// comes from the system's cryptographic generator.

namespace vorn {

const unsigned int kRsaNumberSize = 64;
const unsigned int kRsaPrimeSize = 32;
const unsigned int kRsaPlainKeySize = 64;
const unsigned int kRsaCrtKeySize = 160;
const unsigned int kRsaMaxExponentWords = 16;

// A new key pair for the exponent. Plain form (crtForm false): e is the
// exponent's first word and must be an odd prime (3 in every use); the private
// key receives d. CRT form: e is the whole multi-word exponent (odd, above 1);
// the private key receives the 160-byte CRT key. The modulus (bit 511 set)
// goes to modulus in both forms. False when no key could be made; both
// outputs are then zeroed.
bool rsaGenerateKey(unsigned char* modulus, unsigned char* privateKey, const unsigned char* exponent,
                    unsigned int exponentWords, bool crtForm);

// output = input^e mod modulus (any 64-byte input, also at or above the
// modulus). An even or zero modulus, or an exponent length outside 1 to 16,
// gives a zero output and logs the failed assertion.
void rsaModExp(const unsigned char* input, const unsigned char* modulus, const unsigned char* exponent,
               unsigned int exponentWords, unsigned char* output);
// The same operation, in the form the secure sessions call.
void rsaModExpThunk(const unsigned char* input, const unsigned char* modulus, const unsigned char* exponent,
                    unsigned int exponentWords, unsigned char* output);

// output = input^d mod n with a private key of privateKeyLength bytes: in CRT
// form (160 bytes) the key alone defines the operation and modulus is not
// used; in plain form (64 bytes) d and the modulus are used. False, with a
// zero output, when the key length does not fit the form.
bool rsaProcess(const unsigned char* input, const unsigned char* privateKey, unsigned int privateKeyLength,
                const unsigned char* modulus, bool crtForm, unsigned char* output);

// output = input^3 mod modulus.
void rsaPublicExp3(const unsigned char* input, const unsigned char* modulus, unsigned char* output);

}  // namespace vorn
