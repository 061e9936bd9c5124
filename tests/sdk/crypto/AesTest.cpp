// AES-128 block cipher, ECB buffers and the process-wide key holder.

#include "../common/LogCapture.h"
#include "CryptoTestSupport.h"
#include "Rijndeal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

using qh::test::Bytes;
using qh::test::fromHex;
using qh::test::LogCapture;
using qh::test::toHex;

namespace {

struct BlockVector {
    const char* source;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Other tests pick entries by index. Entries 0 and 1 supply the keys of the holder tests, entry 2
// the partial-block case, and entries 2 to 5 are joined into one buffer under kSpKey, so a new
// vector belongs at the end.
const BlockVector kBlockVectors[] = {
    {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"SP 800-38A F.1.1 #1", "2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a",
     "3ad77bb40d7a3660a89ecaf32466ef97"},
    {"SP 800-38A F.1.1 #2", "2b7e151628aed2a6abf7158809cf4f3c", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "f5d3d58503b9699de785895a96fdbaaf"},
    {"SP 800-38A F.1.1 #3", "2b7e151628aed2a6abf7158809cf4f3c", "30c81c46a35ce411e5fbc1191a0a52ef",
     "43b1cd7f598ece23881b00e3ed030688"},
    {"SP 800-38A F.1.1 #4", "2b7e151628aed2a6abf7158809cf4f3c", "f69f2445df4f9b17ad2b417be66c3710",
     "7b0c785e27e8ad3f8223207104725dd4"},
};

const char kSpKey[] = "2b7e151628aed2a6abf7158809cf4f3c";

// Takes no key: the result depends on whichever CRijndealKey is loaded in the process at the
// moment of the call. The block must hold at least 16 bytes.
Bytes encryptBlockUnderLoadedKey(const Bytes& block) {
    Bytes out(16);
    vorn::aesEncryptBlock(block.data(), out.data());
    return out;
}

}  // namespace

TEST(AesBlock, KnownVectorsEncryptAndDecrypt) {
    for (const BlockVector& v : kBlockVectors) {
        SCOPED_TRACE(v.source);
        const Bytes key = fromHex(v.key);
        const Bytes plain = fromHex(v.plain);
        // The holder lives for one pass of the loop, so its key is released before the next
        // vector's holder is built. Two alive at once on this thread would trip the assertion that
        // the nested-holder test expects.
        vorn::CRijndealKey holder(key.data());
        unsigned char out[16];
        vorn::aesEncryptBlock(plain.data(), out);
        EXPECT_EQ(toHex(out, 16), v.cipher);
        unsigned char back[16];
        vorn::aesDecryptBlock(out, back);
        EXPECT_EQ(toHex(back, 16), v.plain);
        // The same block as input and output.
        vorn::aesEncryptBlock(back, back);
        EXPECT_EQ(toHex(back, 16), v.cipher);
        vorn::aesDecryptBlock(back, back);
        EXPECT_EQ(toHex(back, 16), v.plain);
    }
}

TEST(AesEcb, Sp80038aBufferInPlace) {
    std::string plainHex, cipherHex;
    for (int i = 2; i < 6; ++i) {
        plainHex += kBlockVectors[i].plain;
        cipherHex += kBlockVectors[i].cipher;
    }
    Bytes data = fromHex(plainHex);
    const Bytes key = fromHex(kSpKey);
    vorn::CRijndealKey holder(key.data());
    vorn::CRijndeal::encrypt(data.data(), data.data(), 64);
    EXPECT_EQ(toHex(data), cipherHex);
    vorn::CRijndeal::decrypt(data.data(), data.data(), 64);
    EXPECT_EQ(toHex(data), plainHex);
}

TEST(AesEcb, BufferEqualsSeparateBlocksAndSeparateOutput) {
    const Bytes key = qh::test::randomBytes(16);
    const Bytes plain = qh::test::randomBytes(64);
    vorn::CRijndealKey holder(key.data());
    Bytes inPlace = plain;
    vorn::CRijndeal::encrypt(inPlace.data(), inPlace.data(), 64);
    Bytes separate(64);
    vorn::CRijndeal::encrypt(plain.data(), separate.data(), 64);
    EXPECT_EQ(inPlace, separate);
    // ECB has no chaining, so a 16-byte piece of the buffer must equal the block function's result
    // for that piece alone; for k = 3 that compares bytes 48 to 63.
    for (int k = 0; k < 4; ++k) {
        unsigned char block[16];
        vorn::aesEncryptBlock(plain.data() + 16 * k, block);
        EXPECT_EQ(0, std::memcmp(block, inPlace.data() + 16 * k, 16)) << "block " << k;
    }
    Bytes decrypted(64);
    vorn::CRijndeal::decrypt(separate.data(), decrypted.data(), 64);
    EXPECT_EQ(decrypted, plain);
}

TEST(AesEcb, LengthZeroLeavesBufferAndLogsNothing) {
    const Bytes key = fromHex(kSpKey);
    Bytes data = qh::test::randomBytes(32);
    const Bytes before = data;
    LogCapture::instance().clear();
    {
        vorn::CRijndealKey holder(key.data());
        vorn::CRijndeal::encrypt(data.data(), data.data(), 0);
        vorn::CRijndeal::decrypt(data.data(), data.data(), 0);
    }
    // Checked after the inner scope, so lines logged while the holder is destroyed would count
    // too.
    EXPECT_EQ(data, before);
    EXPECT_TRUE(LogCapture::instance().lines().empty());
}

TEST(AesEcb, PartialBlockLogsAssertionAndKeepsTail) {
    const Bytes key = fromHex(kSpKey);
    // One whole block plus five tail bytes gives 21 bytes, and 21 % 16 = 5 breaks the whole-block
    // condition.
    Bytes data = fromHex(std::string(kBlockVectors[2].plain) + "a1a2a3a4a5");
    LogCapture::instance().clear();
    {
        vorn::CRijndealKey holder(key.data());
        vorn::CRijndeal::encrypt(data.data(), data.data(), 21);
    }
    // The failed condition does not stop the call: the whole block is still encrypted and the last
    // five bytes stay as they were.
    EXPECT_EQ(toHex(data), std::string(kBlockVectors[2].cipher) + "a1a2a3a4a5");
    EXPECT_EQ(LogCapture::instance().count(L"vex_assert --- [size%16 == 0]"), 1);
    EXPECT_EQ(LogCapture::instance().levelsSeen(), static_cast<unsigned int>(vorn::LEVEL_ALERT));
}

TEST(AesEcb, AgreesWithCryptoApi) {
    for (int round = 0; round < 20; ++round) {
        const Bytes key = qh::test::randomBytes(16);
        // 1 to 64 blocks, that is 16 to 1024 bytes, since neither side pads.
        const Bytes data = qh::test::randomBytes(16 * (1 + qh::test::randomBelow(64)));
        SCOPED_TRACE("key " + toHex(key) + ", " + std::to_string(data.size()) + " bytes");
        Bytes expected, expectedDecryption;
        ASSERT_TRUE(qh::test::cryptoApiAes(key, data, true, expected));
        // Raw ECB decryption accepts any whole blocks, so random data serves here as cipher text.
        // Decryption is thereby compared with CryptoAPI directly, not only as the reverse of
        // encryption.
        ASSERT_TRUE(qh::test::cryptoApiAes(key, data, false, expectedDecryption));
        vorn::CRijndealKey holder(key.data());
        Bytes encrypted = data;
        vorn::CRijndeal::encrypt(encrypted.data(), encrypted.data(), static_cast<unsigned int>(encrypted.size()));
        EXPECT_EQ(encrypted, expected);
        Bytes decrypted = data;
        vorn::CRijndeal::decrypt(decrypted.data(), decrypted.data(), static_cast<unsigned int>(decrypted.size()));
        EXPECT_EQ(decrypted, expectedDecryption);
    }
}

TEST(AesKeyHolder, LoadsKeyForItsLifetimeOnly) {
    const Bytes key = fromHex(kBlockVectors[0].key);
    const Bytes plain = fromHex(kBlockVectors[0].plain);
    EXPECT_EQ(vorn::CRijndealKey::holderCount(), 0);
    {
        vorn::CRijndealKey holder(key.data());
        EXPECT_EQ(vorn::CRijndealKey::holderCount(), 1);
        EXPECT_EQ(toHex(encryptBlockUnderLoadedKey(plain)), kBlockVectors[0].cipher);
    }
    EXPECT_EQ(vorn::CRijndealKey::holderCount(), 0);
    // No key is loaded any more: the block comes out zeroed, not in clear.
    LogCapture::instance().clear();
    unsigned char out[16];
    // The output buffer starts as the plain text; a call that returned without writing would leave
    // it there and fail the check for zeros.
    std::memcpy(out, plain.data(), 16);
    vorn::aesEncryptBlock(out, out);
    EXPECT_EQ(toHex(out, 16), std::string(32, '0'));
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [g_encryptKeys != NULL]"));
}

TEST(AesKeyHolder, NestedHolderOnSameThreadAssertsAndRestoresOuterKey) {
    const Bytes outerKey = fromHex(kBlockVectors[0].key);
    const Bytes innerKey = fromHex(kBlockVectors[1].key);
    const Bytes block = fromHex(kBlockVectors[0].plain);
    LogCapture::instance().clear();
    vorn::CRijndealKey outer(outerKey.data());
    // A lone holder brings the count to 1 and satisfies the condition, so nothing about it is
    // logged yet.
    EXPECT_FALSE(LogCapture::instance().contains(L"m_nCount == 1"));
    {
        // A second holder on the owning thread is let through without waiting, but it raises the
        // count to 2 and fails the condition once. Its key replaces the outer one until the scope
        // ends.
        vorn::CRijndealKey inner(innerKey.data());
        EXPECT_EQ(LogCapture::instance().count(L"vex_assert --- [m_nCount == 1]"), 1);
        EXPECT_EQ(vorn::CRijndealKey::holderCount(), 2);
        // Under the inner key: the block as CryptoAPI encrypts it with that key.
        Bytes reference;
        ASSERT_TRUE(qh::test::cryptoApiAes(innerKey, block, true, reference));
        EXPECT_EQ(encryptBlockUnderLoadedKey(block), reference);
    }
    EXPECT_EQ(toHex(encryptBlockUnderLoadedKey(block)), kBlockVectors[0].cipher);
}

namespace {

// Shared between the test and its second thread, and kept in the test's stack frame, so the frame
// must outlast the thread. The test reads result only after the thread has ended.
struct WaitingHolder {
    Bytes key;
    Bytes block;
    Bytes result;
    HANDLE constructed;
};

DWORD WINAPI holdOnOtherThread(void* parameter) {
    WaitingHolder* w = static_cast<WaitingHolder*>(parameter);
    vorn::CRijndealKey holder(w->key.data());
    // Reached only once the constructor has returned, so the event tells that this thread has the
    // key. The result is written afterwards, so the event alone does not make it ready.
    SetEvent(w->constructed);
    w->result = encryptBlockUnderLoadedKey(w->block);
    return 0;
}

}  // namespace

TEST(AesKeyHolder, HolderOnAnotherThreadWaitsForTheFirst) {
    const Bytes firstKey = fromHex(kBlockVectors[0].key);
    const Bytes block = fromHex(kBlockVectors[0].plain);
    WaitingHolder second{fromHex(kBlockVectors[1].key), block, Bytes(), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ASSERT_NE(second.constructed, nullptr);
    LogCapture::instance().clear();
    HANDLE thread = nullptr;
    {
        vorn::CRijndealKey first(firstKey.data());
        thread = CreateThread(nullptr, 0, holdOnOtherThread, &second, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The second holder exists (counted) but does not get the schedule.
        EXPECT_EQ(WaitForSingleObject(second.constructed, 300), static_cast<DWORD>(WAIT_TIMEOUT));
        // The waiting holder is already counted, so the count cannot tell which holder has the
        // key; the next check does that.
        EXPECT_EQ(vorn::CRijndealKey::holderCount(), 2);
        EXPECT_EQ(toHex(encryptBlockUnderLoadedKey(block)), kBlockVectors[0].cipher);
    }
    // The first holder was destroyed at the brace above, which lets the second proceed. The
    // ten-second limit turns a holder that never wakes into a failure instead of a hang.
    EXPECT_EQ(WaitForSingleObject(second.constructed, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Waits for the thread itself, since second.result is read and the handles are closed
    // afterwards.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
    CloseHandle(second.constructed);
    Bytes expected;
    ASSERT_TRUE(qh::test::cryptoApiAes(second.key, block, true, expected));
    EXPECT_EQ(second.result, expected);
    // Only the second constructor found the count above 1, which gives one line even though it
    // waited its turn.
    EXPECT_EQ(LogCapture::instance().count(L"vex_assert --- [m_nCount == 1]"), 1);
    EXPECT_EQ(vorn::CRijndealKey::holderCount(), 0);
}
