// MD5 digest: RFC 1321 suite, password digests, split updates, CryptoAPI.

#include "CryptoTestSupport.h"
#include "MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qh::test::Bytes;
using qh::test::toHex;

namespace {

// Runs one message through a fresh context in a single update, which makes it the yardstick for
// the split updates below.
std::string md5Hex(const unsigned char* data, size_t length) {
    MD5_CTX context;
    unsigned char digest[16];
    MD5Init(&context);
    MD5Update(&context, data, static_cast<unsigned int>(length));
    MD5Final(digest, &context);
    return toHex(digest, 16);
}

std::string md5Hex(const std::string& text) {
    return md5Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The password digest: UTF-16LE bytes including the terminating zero.
std::string passwordDigest(const wchar_t* password) {
    // A wide character has two bytes on Windows, and the + 1 takes in the terminator: a one-letter
    // password gives 2 * 2 = 4 bytes.
    return md5Hex(reinterpret_cast<const unsigned char*>(password), 2 * (std::wcslen(password) + 1));
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* message;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : suite) EXPECT_EQ(md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, PasswordDigestOfUtf16WithTerminatingZero) {
    EXPECT_EQ(passwordDigest(L"a"), "339b7f3aa2f1702a7ac993d65301942c");
    // Only the terminator is hashed, two zero bytes, so this differs from the digest of an empty
    // message.
    EXPECT_EQ(passwordDigest(L""), "c4869e8fc53c28b1e892274b7e087233");
    // Spells out the bytes that the digest covers, low byte first.
    const unsigned char aBytes[] = {0x61, 0x00, 0x00, 0x00};
    EXPECT_EQ(passwordDigest(L"a"), md5Hex(aBytes, sizeof aBytes));
}

TEST(Md5, SplitUpdatesEqualOneUpdate) {
    const Bytes data = qh::test::randomBytes(700);
    // 63 + 2 bytes against 65 at once, then random splits of random lengths.
    {
        MD5_CTX context;
        unsigned char digest[16];
        MD5Init(&context);
        // 63 bytes stop one short of a 64-byte block; the next two complete it and begin another,
        // so the bytes held in the context have to be joined with the new ones.
        MD5Update(&context, data.data(), 63);
        MD5Update(&context, data.data() + 63, 2);
        MD5Final(digest, &context);
        EXPECT_EQ(toHex(digest, 16), md5Hex(data.data(), 65));
    }
    for (int round = 0; round < 50; ++round) {
        const size_t length = qh::test::randomBelow(static_cast<unsigned int>(data.size()) + 1);
        MD5_CTX context;
        MD5Init(&context);
        std::string pieces;
        for (size_t done = 0; done < length;) {
            // A piece has 0 to 129 bytes, capped by what remains. A zero draw makes an empty
            // update and another pass, and pieces of 128 or 129 bytes can cover two whole blocks.
            const size_t piece = std::min<size_t>(length - done, qh::test::randomBelow(130));
            MD5Update(&context, data.data() + done, static_cast<unsigned int>(piece));
            done += piece;
            pieces += std::to_string(piece) + " ";
        }
        unsigned char digest[16];
        MD5Final(digest, &context);
        EXPECT_EQ(toHex(digest, 16), md5Hex(data.data(), length)) << "pieces " << pieces;
    }
}

TEST(Md5, AgreesWithCryptoApi) {
    // The lengths surround the padding limits. Padding takes at least one byte and the message
    // length eight: 55 + 9 = 64 just fits one block, while 56 needs a second, and 119 and 120
    // repeat this a block later.
    const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4097};
    for (size_t length : lengths) {
        const Bytes data = qh::test::randomBytes(length);
        Bytes expected;
        ASSERT_TRUE(qh::test::cryptoApiMd5(data, expected));
        EXPECT_EQ(md5Hex(data.data(), data.size()), toHex(expected)) << length << " bytes";
    }
}

TEST(Md5, FinalWipesTheContext) {
    MD5_CTX context;
    MD5Init(&context);
    const std::string secret = "correct horse battery staple";
    MD5Update(&context, reinterpret_cast<const unsigned char*>(secret.data()),
              static_cast<unsigned int>(secret.size()));
    unsigned char digest[16];
    MD5Final(digest, &context);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&context);
    // Goes over the whole object, any padding bytes included, so the wipe must cover sizeof
    // context.
    for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    // The digest lies outside the context and must survive the wipe.
    EXPECT_EQ(toHex(digest, 16), md5Hex(secret));
}
