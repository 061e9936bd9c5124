// The classic cookie service against simulated classic drives: settings
// cookies through the classic store, tokens stored encrypted under the key of
// the drive's serial number (checked with the system's cryptographic
// provider), replaced, verified, deleted, and refused below their firmware.

#include "SessionTestSupport.h"
#include "vex/CookieImplVex.h"

#include <gtest/gtest.h>
#include <wincrypt.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sstest::Bytes;

// The word expected at offset 4 of a page after its token was deleted: 0x10000000 | 0x1FC =
// 0x100001FC. The length 508 is a 512-byte page less the four bytes before this word.
const uint32_t kEmptyChunk508 = (1u << 28) | 508;

// Repeatable test tokens of 48 bytes, which is three AES blocks, so encryption needs no padding.
// Seed 1 begins 42, 55, 68 and seed 2 begins 83. The seeds used here differ in each byte, so a
// mix-up cannot go unnoticed.
Bytes token(unsigned int seed) {
    Bytes t(48);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(i * 13 + seed * 41 + 1);
    return t;
}

// MD5 through the system's provider.
Bytes md5(const void* data, DWORD length) {
    // Stays empty when the provider fails; field() turns that into a test failure by checking for
    // 16 bytes.
    Bytes digest;
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT asks for a temporary context, so hashing needs no key container of the
    // user.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return digest;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        DWORD size = 16;
        digest.resize(16);
        // The order is fixed: reading the hash value finishes the hash, after which no more data
        // can be added. A failure in either call discards the buffer, so a row of zeros is not
        // taken for a digest.
        if (!CryptHashData(hash, static_cast<const BYTE*>(data), length, 0) ||
            !CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &size, 0))
            digest.clear();
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return digest;
}

uint32_t word(const Bytes& b, size_t at) {
    // Little-endian: the bytes 34 12 00 00 give 0x1234. The top byte is cast before its shift
    // because a value of 0x80 or more would overflow a signed int. There is no bounds check, so at
    // + 3 must lie inside the buffer.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Works on a type 2 drive. The tests act through m_cookie, which is borrowed from m_drive, and
// then read the simulator's pages directly to see what was really stored.
class CookieVexTest : public sstest::SessionTest {
protected:
    void plug(const wchar_t* id, const char* firmware) {
        m_id = id;
        m_drive = classicDrive(id, firmware, 2);
        ASSERT_TRUE(m_drive);
        m_drive->setStatus(vorn::kStatusOk);
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        m_cookie = dynamic_cast<vex::CCookieImplVex*>(m_drive->getService("Cookie API"));
        ASSERT_NE(m_cookie, nullptr);
    }
    // The expected 64-byte field: AES-128-ECB under MD5 of the serial's
    // UTF-16LE text, then 16 zeros.
    Bytes field(const Bytes& plain) {
        const std::wstring serial = m_drive->serialNumber();
        // A wchar_t is two bytes on Windows and the terminator is left out: a serial of 16
        // characters hashes 32 bytes.
        const Bytes key = md5(serial.c_str(), static_cast<DWORD>(serial.size() * 2));
        EXPECT_EQ(key.size(), 16u);
        Bytes out = sstest::aesEcbEncrypt(key, plain);
        // The 48 encrypted bytes are extended to 64.
        out.resize(64, 0);
        return out;
    }
    // The page whose data area starts with the id, or -1.
    int tokenPage(unsigned int id, Bytes& image) {
        // Searches pages 1 to 249 and returns the lowest match. The callers take a result above 0
        // as found, which fits because page 0 is not searched.
        for (uint16_t p = 1; p < 250; ++p) {
            Bytes page;
            if (!m_sim->readPage(m_id, p, page) || page.size() != 512) continue;
            // The first word must be 2 as well, so that a page of another kind whose second word
            // happens to equal the id is not mistaken for a token. The caller's image changes only
            // on a match.
            if (word(page, 0) == 2 && word(page, 4) == id) {
                image = page;
                return p;
            }
        }
        return -1;
    }

    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    vex::CCookieImplVex* m_cookie = nullptr;
};

TEST_F(CookieVexTest, SettingsCookiesSetGetRemove) {
    plug(L"ck1", "4.300");
    ASSERT_EQ(m_cookie->setString("Brimsel", "Lang", "1031"), vorn::kStatusOk);
    ASSERT_EQ(m_cookie->setInt("Brimsel", "LoginConfirmation", 1), vorn::kStatusOk);
    char text[8];
    unsigned long length = sizeof text;
    ASSERT_EQ(m_cookie->getString("Brimsel", "Lang", text, length), vorn::kStatusOk);
    EXPECT_STREQ(text, "1031");
    int value = 0;
    ASSERT_EQ(m_cookie->getInt("Brimsel", "LoginConfirmation", value), vorn::kStatusOk);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(m_cookie->getInt("Brimsel", "LogoutConfirmation", value), vorn::kStatusDataNotFound);
    ASSERT_EQ(m_cookie->remove("Brimsel", "Lang"), vorn::kStatusOk);
    // getString takes the length by reference, so it is restored before the buffer is used again.
    length = sizeof text;
    EXPECT_EQ(m_cookie->getString("Brimsel", "Lang", text, length), vorn::kStatusDataNotFound);
    // The classic page commands carried it.
    bool classicPages = false;
    // One 0x131 among the commands is enough; the others may be anything.
    for (const auto& r : vendorRecords(L"ck1")) classicPages |= sstest::vendorOpcodeOf(r) == 0x131;
    EXPECT_TRUE(classicPages);
}

TEST_F(CookieVexTest, ATokenIsStoredEncryptedAndVerified) {
    plug(L"ck2", "4.300");
    const Bytes t = token(1);
    ASSERT_EQ(m_cookie->storeTokenChecked(t.data(), 0x1234), vorn::kStatusOk);
    Bytes image;
    ASSERT_GT(tokenPage(0x1234, image), 0);
    // Page layout: the word 2 at offset 0, the id at 4, the 64-byte field from 8 to 71, then 440
    // zero bytes up to 512.
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 72), field(t));
    EXPECT_EQ(Bytes(image.begin() + 72, image.end()), Bytes(512 - 72, 0));
    // Neither the token nor its key appear in clear.
    EXPECT_EQ(std::search(image.begin(), image.end(), t.begin(), t.begin() + 16), image.end());

    EXPECT_EQ(m_cookie->verifyTokenChecked(t.data(), 0x1234), vorn::kStatusOk);
    const Bytes other = token(2);
    // A wrong token under a known id and an unknown id give different statuses, so a caller can
    // tell a mismatch from a missing entry.
    EXPECT_EQ(m_cookie->verifyTokenChecked(other.data(), 0x1234), vorn::kStatusAuthenticationFailure);
    EXPECT_EQ(m_cookie->verifyTokenChecked(t.data(), 0x9999), vorn::kStatusDataNotFound);
    // A second service object (another host's view) finds the same key.
    vex::CCookieImplVex second;
    // This object did not store the token and gets just the drive, so verification works from what
    // the drive itself supplies.
    second.load(m_drive.get());
    EXPECT_EQ(second.verifyToken(t.data(), 0x1234), vorn::kStatusOk);
}

TEST_F(CookieVexTest, StoringAgainUnderAnIdReplacesTheToken) {
    plug(L"ck3", "5.000");
    const Bytes first = token(3), second = token(4);
    ASSERT_EQ(m_cookie->storeToken(first.data(), 7), vorn::kStatusOk);
    Bytes image;
    const int page = tokenPage(7, image);
    ASSERT_GT(page, 0);
    ASSERT_EQ(m_cookie->storeToken(second.data(), 7), vorn::kStatusOk);
    // The same page number means that the token was overwritten in place and no second entry with
    // id 7 was added on a lower page.
    EXPECT_EQ(tokenPage(7, image), page);
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 72), field(second));
    EXPECT_EQ(m_cookie->verifyToken(first.data(), 7), vorn::kStatusAuthenticationFailure);
    EXPECT_EQ(m_cookie->verifyToken(second.data(), 7), vorn::kStatusOk);
}

TEST_F(CookieVexTest, DeletingATokenLeavesFreeSpaceAndNoEntry) {
    plug(L"ck4", "4.300");
    const Bytes t = token(5);
    ASSERT_EQ(m_cookie->storeToken(t.data(), 42), vorn::kStatusOk);
    // Stored next to the token, to show below that the deletion leaves other cookies intact.
    ASSERT_EQ(m_cookie->setString("S", "K", "kept"), vorn::kStatusOk);
    Bytes image;
    const int page = tokenPage(42, image);
    ASSERT_GT(page, 0);
    ASSERT_EQ(m_cookie->deleteToken(42), vorn::kStatusOk);
    // Read by page number because tokenPage can no longer find the id: the word at offset 4 that
    // held 42 now marks free space.
    ASSERT_TRUE(m_sim->readPage(m_id, static_cast<uint16_t>(page), image));
    EXPECT_EQ(word(image, 4), kEmptyChunk508);
    EXPECT_EQ(m_cookie->verifyToken(t.data(), 42), vorn::kStatusDataNotFound);
    // Deleting an id never stored still flushes: 0.
    EXPECT_EQ(m_cookie->deleteToken(43), vorn::kStatusOk);
    char text[8];
    unsigned long length = sizeof text;
    EXPECT_EQ(m_cookie->getString("S", "K", text, length), vorn::kStatusOk);
    // The freed page takes the next token.
    ASSERT_EQ(m_cookie->storeToken(t.data(), 44), vorn::kStatusOk);
    EXPECT_EQ(tokenPage(44, image), page);
}

TEST_F(CookieVexTest, BelowFirmware30TheCheckedFormsAre501) {
    plug(L"ck5", "2.72");
    const Bytes t = token(6);
    EXPECT_EQ(m_cookie->storeTokenChecked(t.data(), 1), vorn::kStatusNotSupported);
    EXPECT_EQ(m_cookie->verifyTokenChecked(t.data(), 1), vorn::kStatusNotSupported);
    // Opcode 0x130 must not appear among the recorded commands, so the checked forms are refused
    // without it. The settings cookies below still work on this firmware.
    for (const auto& r : vendorRecords(L"ck5")) EXPECT_NE(sstest::vendorOpcodeOf(r), 0x130);
    ASSERT_EQ(m_cookie->setInt("Brimsel", "WelcomeConfirmation", 0), vorn::kStatusOk);
    // Starts at 5 so that the stored 0 has to be read back; a variable starting at 0 would prove
    // nothing.
    int value = 5;
    EXPECT_EQ(m_cookie->getInt("Brimsel", "WelcomeConfirmation", value), vorn::kStatusOk);
    EXPECT_EQ(value, 0);
}

TEST_F(CookieVexTest, AMissingTokenIs100WithNothingSent) {
    plug(L"ck6", "4.300");
    // plug in this fixture does not clear the log, so commands from the setup would otherwise
    // break the check that a null token is refused before any vendor command is sent.
    m_sim->clearLog(m_id);
    EXPECT_EQ(m_cookie->storeToken(nullptr, 1), vorn::kStatusWrongParameters);
    EXPECT_EQ(m_cookie->verifyToken(nullptr, 1), vorn::kStatusWrongParameters);
    EXPECT_TRUE(vendorRecords(L"ck6").empty());
}

}  // namespace
