#pragma once
// Helpers of the crypto tests: hexadecimal byte strings, random bytes and the
// system's CryptoAPI as a second implementation of AES-128 and MD5.

#include <string>
#include <vector>

namespace qh::test {

typedef std::vector<unsigned char> Bytes;

// "00ff..." to bytes; an odd length or a bad digit gives an empty vector.
Bytes fromHex(const std::string& hex);
std::string toHex(const unsigned char* data, size_t length);
inline std::string toHex(const Bytes& data) {
    return toHex(data.data(), data.size());
}

// Random bytes for test inputs (not for keys of the product).
Bytes randomBytes(size_t length);
unsigned int randomBelow(unsigned int limit);

// AES-128 ECB without padding through CryptoAPI (PROV_RSA_AES, plaintext key
// blob); false when the provider refuses.
bool cryptoApiAes(const Bytes& key, const Bytes& input, bool encrypt, Bytes& output);
// MD5 through CryptoAPI (CALG_MD5).
bool cryptoApiMd5(const Bytes& data, Bytes& digest);

}  // namespace qh::test
