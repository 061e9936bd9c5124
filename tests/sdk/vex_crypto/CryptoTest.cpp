// The classic crypto service against simulated classic drives: registration
// by firmware, the token type from the hardware configuration or the
// configuration, the token in pieces of 512 bytes, the drive's key with its
// answer to a challenge, random numbers and host key pairs.

#include "RSA.h"
#include "SessionTestSupport.h"
#include "UFDImpl.h"
#include "vex/CryptoImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using sstest::Bytes;

// Runs token encryption, challenge answers, random numbers and key pairs through CCryptoImpl and
// compares the results with the vendor opcodes in the drive's log. plug attaches a drive and makes
// it the one that setTokenType and count work on. setTokenType changes the simulated drive
// underneath an existing service, so one service object meets several token types. count covers
// the log since the last clearLog, so tests clear it just before the call they measure.
class CryptoTest : public sstest::SessionTest {
protected:
    vex::CCryptoImpl* plug(const char* firmware, uint32_t type = 2, const wchar_t* id = L"cr") {
        m_id = id;
        m_drives.push_back(classicDrive(id, firmware, type));
        vorn::CUFDImpl* drive = m_drives.back().get();
        EXPECT_TRUE(drive != nullptr && sdktest::families().vex.registerAPIs(drive));
        // Null is a regular result here: the registration test expects it for firmware below 3.00,
        // although registerAPIs itself succeeds. Other tests assert on the pointer first.
        return drive != nullptr ? dynamic_cast<vex::CCryptoImpl*>(drive->getService("Crypto API")) : nullptr;
    }
    // Reads the whole state and writes it back with one field changed, so the rest of the drive
    // stays as it was. A failing ASSERT leaves only this helper, not the calling test.
    void setTokenType(uint32_t type) {
        sim::DriveState s;
        ASSERT_TRUE(m_sim->state(m_id, s));
        s.classic.cryptoType = type;
        ASSERT_TRUE(m_sim->setState(m_id, s));
    }
    int count(int opcode) {
        int n = 0;
        for (int op : vendorOpcodes(m_id.c_str())) n += op == opcode;
        return n;
    }

    std::wstring m_id;
    std::vector<std::unique_ptr<vorn::CUFDImpl>> m_drives;
};

TEST_F(CryptoTest, RegisteredFromFirmwareThreeWithTheDrive) {
    const struct {
        const char* firmware;
        bool registered;
    } cases[] = {{"1.11", false}, {"2.51", false}, {"2.72", false}, {"3.00", true}, {"4.300", true}, {"5.000", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        // The drives of earlier rounds stay in m_drives, so each round needs its own id: reg0 to
        // reg5.
        const std::wstring id = L"reg" + std::to_wstring(n++);
        vex::CCryptoImpl* crypto = plug(c.firmware, 3, id.c_str());
        EXPECT_EQ(crypto != nullptr, c.registered);
        if (crypto != nullptr) {
            // The service must lead back to the very drive it was registered on, not to an equal
            // one.
            EXPECT_EQ(crypto->getData(), m_drives.back().get());
        }
    }
}

TEST_F(CryptoTest, TokenTypesAboveTwoCountAsNone) {
    for (const char* firmware : {"3.5", "5.000"}) {
        SCOPED_TRACE(firmware);
        vex::CCryptoImpl* crypto = plug(firmware, 3, firmware[0] == '3' ? L"t35" : L"t50");
        ASSERT_NE(crypto, nullptr);
        // Reported 3 and 5 both become 3. Asking for the type succeeds even then; only the
        // question about support is answered with not supported.
        const struct {
            uint32_t reported;
            unsigned long type;
            vorn::STATUS supported;
        } cases[] = {{0, 0, vorn::kStatusOk},
                     {1, 1, vorn::kStatusOk},
                     {2, 2, vorn::kStatusOk},
                     {3, 3, vorn::kStatusNotSupported},
                     {5, 3, vorn::kStatusNotSupported}};
        for (const auto& c : cases) {
            setTokenType(c.reported);
            m_sim->clearLog(m_id);
            // No row expects 9, so a call that does not set the type is noticed.
            unsigned long type = 9;
            ASSERT_EQ(crypto->getEncryptionTokenType(type), vorn::kStatusOk);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(crypto->isEncryptionTokenSupported(), c.supported);
            // From 4.3 the hardware configuration tells, below the configuration.
            EXPECT_EQ(count(0x114) > 0, firmware[0] == '5');
            // By now both questions are in the log. One opcode must appear and the other stay
            // away: 0x114 for 5.000 and 0x360 for 3.5.
            EXPECT_EQ(count(0x360) > 0, firmware[0] == '3');
        }
    }
}

TEST_F(CryptoTest, TheTokenRunsInPiecesOf512BytesAndDecryptsItsOwnOutput) {
    vex::CCryptoImpl* crypto = plug("5.000");
    ASSERT_NE(crypto, nullptr);
    // The key buffer has 24 bytes for each token type, though type 0 uses just the first 16.
    const Bytes key = sdktest::pattern(24, 7);
    const Bytes input = sdktest::pattern(1024, 3);
    setTokenType(0);
    Bytes out(1024), back(1024);
    m_sim->clearLog(m_id);
    ASSERT_EQ(crypto->encryptWithToken(key.data(), input.data(), out.data(), 1024), vorn::kStatusOk);
    // 1024 bytes are two pieces of 512, and each of the two opcodes appears once per piece.
    EXPECT_EQ(count(0x116), 2);
    EXPECT_EQ(count(0x117), 2);
    EXPECT_NE(out, input);
    // Type 0 is AES-128 under the key's first 16 bytes (checked natively too).
    const Bytes key16(key.begin(), key.begin() + 16);
    // The pieces leave no trace in the result: ECB does not chain blocks, so two pieces of 512
    // bytes equal one run over 1024.
    EXPECT_EQ(out, sstest::aesEcbEncrypt(key16, input));
    ASSERT_EQ(crypto->decryptWithToken(key.data(), out.data(), back.data(), 1024), vorn::kStatusOk);
    EXPECT_EQ(back, input);

    // Lengths by type: type 0 whole pieces, types 1 and 2 whole 8-byte blocks.
    const struct {
        // 1000 leaves 488 bytes over after one piece and 20 leaves 4 over after two blocks, so
        // both are refused. 24 bytes fit one piece, 520 need a second one for the last 8, and a
        // length of 0 is refused too.
        uint32_t type;
        long length;
        vorn::STATUS status;
        int pieces;
    } cases[] = {{0, 1000, vorn::kStatusWrongParameters, 0},
                 {1, 20, vorn::kStatusWrongParameters, 0},
                 {1, 24, vorn::kStatusOk, 1},
                 {2, 520, vorn::kStatusOk, 2},
                 {1, 0, vorn::kStatusWrongParameters, 0},
                 {3, 512, vorn::kStatusNotSupported, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.length << " bytes");
        setTokenType(c.type);
        m_sim->clearLog(m_id);
        EXPECT_EQ(crypto->encryptWithToken(key.data(), input.data(), out.data(), c.length), c.status);
        // A refused length must be noticed before the first piece, so the count is 0 and not 1.
        EXPECT_EQ(count(0x116), c.pieces);
    }
    setTokenType(1);
    // Type 1 with 24 bytes was accepted in the table, so the null pointer is the one reason left
    // for a refusal.
    EXPECT_EQ(crypto->encryptWithToken(nullptr, input.data(), out.data(), 24), vorn::kStatusWrongParameters);
    EXPECT_EQ(crypto->encryptWithToken(key.data(), nullptr, out.data(), 24), vorn::kStatusWrongParameters);
    EXPECT_EQ(crypto->encryptWithToken(key.data(), input.data(), nullptr, 24), vorn::kStatusWrongParameters);
}

TEST_F(CryptoTest, TheDrivesAnswerToAChallengeVerifiesWithItsKey) {
    for (uint32_t type : {1u, 2u}) {
        for (const char* firmware : {"4.300", "5.000"}) {
            SCOPED_TRACE(testing::Message() << firmware << " type " << type);
            const std::wstring id = std::wstring(L"ch") + (firmware[0] == '4' ? L"7" : L"8") + std::to_wstring(type);
            vex::CCryptoImpl* crypto = plug(firmware, type, id.c_str());
            ASSERT_NE(crypto, nullptr);
            unsigned char modulus[64] = {}, answer[64] = {};
            ASSERT_EQ(crypto->getPublicKey(modulus), vorn::kStatusOk);
            // Numbers are stored low byte first, so the top bit of a 512-bit modulus is in byte
            // 63.
            EXPECT_TRUE(modulus[63] & 0x80) << "a 512-bit modulus";
            Bytes challenge = sdktest::pattern(64, 11);
            // RSA needs a value below the modulus. With a zero top byte the challenge is below
            // 2^504, while the modulus is at least 2^511.
            challenge[63] = 0;
            m_sim->clearLog(m_id);
            ASSERT_EQ(crypto->challengeResponse(challenge.data(), answer), vorn::kStatusOk);
            // Comparing the whole list fixes the order of the three commands and rules out extra
            // ones.
            EXPECT_EQ(vendorOpcodes(m_id.c_str()), (std::vector<int>{0x103, 0x104, 0x109}));
            EXPECT_EQ(crypto->verifySignature(answer, challenge.data(), modulus), vorn::kStatusOk);
            // The 64th byte of the expected value is not compared.
            Bytes other = challenge;
            // The byte goes from 0x00 to 0xFF, the largest change possible, and the signature is
            // still accepted.
            other[63] ^= 0xFF;
            EXPECT_EQ(crypto->verifySignature(answer, other.data(), modulus), vorn::kStatusOk);
            // The answer stays damaged from here on, so the checks that accept it have to come
            // before.
            answer[5] ^= 0x10;
            EXPECT_EQ(crypto->verifySignature(answer, challenge.data(), modulus), vorn::kStatusErrorOccured);
            EXPECT_EQ(crypto->verifySignature(nullptr, challenge.data(), modulus), vorn::kStatusWrongParameters);
            EXPECT_EQ(crypto->challengeResponse(nullptr, answer), vorn::kStatusWrongParameters);
        }
    }
}

TEST_F(CryptoTest, RandomNumbersComeInPiecesOf64FromFirmware43) {
    vex::CCryptoImpl* crypto = plug("4.300");
    ASSERT_NE(crypto, nullptr);
    // One byte more than requested, filled with 0xEE, to show a write beyond the end.
    Bytes buffer(101, 0xEE);
    m_sim->clearLog(m_id);
    ASSERT_EQ(crypto->getRandom(buffer.data(), 100), vorn::kStatusOk);
    // 100 bytes take one full piece of 64 and one of 36.
    EXPECT_EQ(count(0x307), 2);
    EXPECT_EQ(buffer[100], 0xEE) << "64 + 36 bytes, nothing beyond";
    // If nothing had been written, the 100 bytes would still be 0xEE.
    EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + 100), Bytes(100, 0xEE));
    EXPECT_EQ(crypto->getRandom(buffer.data(), 0), vorn::kStatusWrongParameters);
    EXPECT_EQ(crypto->getRandom(nullptr, 10), vorn::kStatusWrongParameters);
    vex::CCryptoImpl* old = plug("3.5", 3, L"old");
    ASSERT_NE(old, nullptr);
    m_sim->clearLog(m_id);
    EXPECT_EQ(old->getRandom(buffer.data(), 10), vorn::kStatusNotSupported);
    // Old firmware is refused in the host: the drive does not see a single vendor command.
    EXPECT_TRUE(vendorOpcodes(m_id.c_str()).empty());
}

TEST_F(CryptoTest, GeneratedKeyPairsEncryptAndDecrypt) {
    for (const char* firmware : {"3.5", "5.000"}) {
        SCOPED_TRACE(firmware);
        vex::CCryptoImpl* crypto = plug(firmware, 3, firmware[0] == '3' ? L"k35" : L"k50");
        ASSERT_NE(crypto, nullptr);
        unsigned char modulus[64] = {}, privateKey[64] = {};
        ASSERT_EQ(crypto->generateKeyPair(modulus, privateKey), vorn::kStatusOk);
        EXPECT_TRUE(modulus[63] & 0x80);
        // e = 3 from 4.3, 65537 below.
        const unsigned char e[4] = {static_cast<unsigned char>(firmware[0] == '5' ? 3 : 1), 0,
                                    static_cast<unsigned char>(firmware[0] == '5' ? 0 : 1), 0};
        Bytes value = sdktest::pattern(64, 5);
        // As with the challenge, a small top byte keeps the value below the modulus, whose top bit
        // was just checked. Otherwise decryption would return the value reduced and not the value
        // itself.
        value[63] = 0x01;
        unsigned char sealed[64] = {}, opened[64] = {};
        // The exponent is stored low byte first: 3 is 3, 0, 0, 0 and 65537, or 0x10001, is 1, 0,
        // 1, 0.
        vorn::rsaModExp(value.data(), modulus, e, 1, sealed);
        EXPECT_NE(Bytes(sealed, sealed + 64), value);
        // The private key must undo the public operation above, which shows that modulus, key and
        // exponent belong together.
        ASSERT_TRUE(vorn::rsaProcess(sealed, privateKey, 64, modulus, false, opened));
        EXPECT_EQ(Bytes(opened, opened + 64), value);
    }
}

}  // namespace
