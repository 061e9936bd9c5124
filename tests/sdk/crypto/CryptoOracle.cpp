// Runs the SDK's crypto primitives on cases read from standard input, one per
// line, and prints one result line per case, for the cross-checks against
// OpenSSL and Python. Numbers and data are hexadecimal byte strings in buffer
// order (for RSA numbers: least significant byte first); "-" is empty.
//
//   aes-enc KEY DATA            -> DATA'
//   aes-dec KEY DATA            -> DATA'
//   md5 DATA                    -> DIGEST
//   modexp X N E                -> Y      (E: 4 * words bytes)
//   exp3 X N                    -> Y
//   process-plain X D N         -> Y
//   process-crt X KEY           -> Y
//   genkey-plain E              -> N D
//   genkey-crt E                -> N KEY
//   simple-search START E       -> P      (E: one word, 4 bytes)
//   strong-search START E       -> P | fail
// An unknown or malformed case prints "error".

#include "MD5.h"
#include "RSA.h"
#include "RSAPrimes.h"
#include "Rijndeal.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

bool fromHex(const std::string& text, Bytes& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned int value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::string toHex(const unsigned char* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text.empty() ? "-" : text;
}

std::string toHex(const Bytes& data) {
    return toHex(data.data(), data.size());
}

std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    std::vector<Bytes> args;
    for (std::string word; in >> word;) {
        Bytes bytes;
        if (!fromHex(word, bytes)) return "error";
        args.push_back(bytes);
    }
    auto sized = [&](size_t count, std::initializer_list<size_t> sizes) {
        if (args.size() != count) return false;
        size_t i = 0;
        for (size_t size : sizes) {
            if (size != 0 && args[i].size() != size) return false;
            ++i;
        }
        return true;
    };
    unsigned char out[vorn::kRsaNumberSize];
    if (op == "aes-enc" || op == "aes-dec") {
        if (!sized(2, {16, 0})) return "error";
        Bytes data = args[1];
        vorn::CRijndealKey key(args[0].data());
        if (op == "aes-enc")
            vorn::CRijndeal::encrypt(data.data(), data.data(), static_cast<unsigned int>(data.size()));
        else
            vorn::CRijndeal::decrypt(data.data(), data.data(), static_cast<unsigned int>(data.size()));
        return toHex(data);
    }
    if (op == "md5") {
        if (!sized(1, {0})) return "error";
        MD5_CTX context;
        unsigned char digest[16];
        MD5Init(&context);
        MD5Update(&context, args[0].data(), static_cast<unsigned int>(args[0].size()));
        MD5Final(digest, &context);
        return toHex(digest, 16);
    }
    if (op == "modexp") {
        if (!sized(3, {64, 64, 0}) || args[2].size() % 4 != 0) return "error";
        vorn::rsaModExp(args[0].data(), args[1].data(), args[2].data(), static_cast<unsigned int>(args[2].size() / 4),
                        out);
        return toHex(out, sizeof out);
    }
    if (op == "exp3") {
        if (!sized(2, {64, 64})) return "error";
        vorn::rsaPublicExp3(args[0].data(), args[1].data(), out);
        return toHex(out, sizeof out);
    }
    if (op == "process-plain") {
        if (!sized(3, {64, 64, 64})) return "error";
        if (!vorn::rsaProcess(args[0].data(), args[1].data(), 64, args[2].data(), false, out)) return "fail";
        return toHex(out, sizeof out);
    }
    if (op == "process-crt") {
        if (!sized(2, {64, 160})) return "error";
        if (!vorn::rsaProcess(args[0].data(), args[1].data(), 160, nullptr, true, out)) return "fail";
        return toHex(out, sizeof out);
    }
    if (op == "genkey-plain" || op == "genkey-crt") {
        if (!sized(1, {0}) || args[0].size() % 4 != 0) return "error";
        const bool crt = op == "genkey-crt";
        unsigned char modulus[vorn::kRsaNumberSize];
        unsigned char key[vorn::kRsaCrtKeySize];
        if (!vorn::rsaGenerateKey(modulus, key, args[0].data(), static_cast<unsigned int>(args[0].size() / 4), crt))
            return "fail";
        return toHex(modulus, sizeof modulus) + " " + toHex(key, crt ? vorn::kRsaCrtKeySize : vorn::kRsaPlainKeySize);
    }
    if (op == "simple-search" || op == "strong-search") {
        if (!sized(2, {32, 0}) || args[1].size() % 4 != 0 || args[1].empty()) return "error";
        vorn::bignum::Word start[vorn::rsa::kPrimeWords], prime[vorn::rsa::kPrimeWords];
        std::vector<vorn::bignum::Word> e(args[1].size() / 4);
        vorn::bignum::fromBytes(start, args[0].data(), vorn::rsa::kPrimeWords);
        vorn::bignum::fromBytes(e.data(), args[1].data(), static_cast<unsigned int>(e.size()));
        const bool found = op == "simple-search" ? vorn::rsa::simplePrimeSearch(prime, start, e[0])
                                                 : vorn::rsa::strongPrimeSearch(prime, start, e.data(),
                                                                                static_cast<unsigned int>(e.size()));
        if (!found) return "fail";
        unsigned char bytes[vorn::kRsaPrimeSize];
        vorn::bignum::toBytes(bytes, prime, vorn::rsa::kPrimeWords);
        return toHex(bytes, sizeof bytes);
    }
    return "error";
}

}  // namespace

int main() {
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::cout << run(line) << "\n";
    }
    std::cout.flush();
    return 0;
}
