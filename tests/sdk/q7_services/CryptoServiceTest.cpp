// The smart drive's crypto service against the simulated drive's 3DES
// engine: registration by version, the capability fields, blocks of 488
// bytes, the checks that send nothing, random numbers in 64-byte pieces, and
// the engine's sequence error in the last-error register. The engine's
// output is checked against OpenSSL natively (crosscheck_3des.py).

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "Q7CECommands.h"
#include "q7/CryptoImpl.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7::CCryptoImpl;
using q7::CCryptoImplJ1;
using q7test::Bytes;
using q7test::kId;

namespace {

// Drives the crypto service through its public calls and checks them against the commands in the
// simulated drive's log. The fixture writes a service table whose type 19 record carries a chosen
// version and field bytes: the version decides which class is created, and the fields decide what
// the service says it supports. The log helpers leave out the capability queries, so tests can
// compare the engine's commands as exact sequences. Encryption and decryption work in pairs, one
// command that hands over key and data and one that fetches the result, and the last test sends
// such commands directly to show what the drive refuses.
const Bytes kFields = {0x03, 0x00, 0x01, 0x00, 0, 0, 0, 0};  // algorithms 1 and 2, flag 1

class CryptoServiceTest : public q7test::Q7ServiceTest {
protected:
    std::unique_ptr<CUFDImpl> driveWithCrypto(uint16_t version, const Bytes& fields = kFields) {
        sim::ServiceTable table;
        table.records = {q7test::serviceRecord(4, 1), q7test::serviceRecord(19, version, fields)};
        return driveWithTable(table);
    }
    // Returns the base type, because version 1 has nothing more; tests of encryption cast the
    // result to CCryptoImpl. The pointer is null when the table has no type 19 record.
    CCryptoImplJ1* crypto(CUFDImpl* d) { return service<CCryptoImplJ1>(d, CCryptoImplJ1::SERVICE_TYPE); }
    // The drive's last-error register.
    unsigned long lastError(CUFDImpl* d) {
        CDeviceHandle handle(d);
        CQ7_AUX_GetErrorCode_Cmd command;
        EXPECT_TRUE(executePrivateCommand(handle, command));
        return command.getErrorCode();
    }
    // The drive's commands after the capability queries (0x00).
    std::vector<sim::LogRecord> engineRecords() {
        std::vector<sim::LogRecord> out;
        for (const sim::LogRecord& r : vendorRecords(kId))
            if (sstest::vendorOpcodeOf(r) != 0) out.push_back(r);
        return out;
    }
    std::vector<int> engineOpcodes() {
        std::vector<int> out;
        for (const sim::LogRecord& r : engineRecords()) out.push_back(sstest::vendorOpcodeOf(r));
        return out;
    }
    std::vector<unsigned long> lengthParams(int opcode) {
        std::vector<unsigned long> out;
        // The length sits in two bytes of the command block, low byte first: 488 is 0x01E8, so
        // cdb[3] holds 0xE8 and cdb[4] holds 0x01.
        for (const sim::LogRecord& r : vendorRecords(kId))
            if (sstest::vendorOpcodeOf(r) == opcode) out.push_back(r.cdb[3] | (r.cdb[4] << 8));
        return out;
    }
};

TEST_F(CryptoServiceTest, VersionOneOffersRandomNumbersOnlyAndOtherVersionsTripleDes) {
    for (const uint16_t version : {1, 2, 5}) {
        SCOPED_TRACE(version);
        auto d = driveWithCrypto(version);
        CCryptoImplJ1* service = crypto(d.get());
        ASSERT_NE(service, nullptr);
        unsigned short registered = 0;
        EXPECT_EQ(service->getServiceVersion(registered), kStatusOk);
        EXPECT_EQ(registered, version);
        // The derived class must appear for 2 and 5 alike, so the choice is "version 1 or not" and
        // an unfamiliar higher version still gets Triple DES.
        EXPECT_EQ(dynamic_cast<CCryptoImpl*>(service) != nullptr, version != 1);
    }
    auto d = driveWithCrypto(1);
    const Bytes key(24, 1), input(16, 2);
    Bytes output(16);
    // Version 1 has the encrypt and decrypt calls too, but they answer "not supported" with valid
    // arguments and send nothing, so callers may try them without checking the class first.
    EXPECT_EQ(crypto(d.get())->encrypt(key.data(), input.data(), output.data(), 16, 1), kStatusNotSupported);
    EXPECT_EQ(crypto(d.get())->decrypt(key.data(), input.data(), output.data(), 16, 1), kStatusNotSupported);
    EXPECT_TRUE(sent().empty());

    // No type 19 in the table: no service.
    sim::ServiceTable table;
    table.records = {q7test::serviceRecord(4, 1)};
    auto without = driveWithTable(table);
    EXPECT_EQ(crypto(without.get()), nullptr);
}

TEST_F(CryptoServiceTest, CapabilitiesAreTheFieldsWordsTestedAsMasks) {
    auto d = driveWithCrypto(2);
    CCryptoImplJ1* service = crypto(d.get());
    ASSERT_NE(service, nullptr);
    unsigned short word = 0;
    EXPECT_EQ(service->getAlgorithms(word), kStatusOk);
    // The fields hold 16-bit words, low byte first: 03 00 gives algorithms 3, and the following 01
    // 00 gives flags 1.
    EXPECT_EQ(word, 3);
    EXPECT_EQ(service->getCryptoFlags(word), kStatusOk);
    EXPECT_EQ(word, 1);
    struct Case {
        unsigned short mask;
        bool algorithm;
        bool flag;
    } cases[] = {{1, true, true}, {2, true, false}, {3, true, false}, {4, false, false}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // The result starts as the opposite of what is expected, so a call that returns kStatusOk
        // without writing it cannot pass.
        bool result = !c.algorithm;
        EXPECT_EQ(service->isAlgorithmSupported(c.mask, result), kStatusOk);
        EXPECT_EQ(result, c.algorithm);
        result = !c.flag;
        EXPECT_EQ(service->testCryptoFlags(c.mask, result), kStatusOk);
        EXPECT_EQ(result, c.flag);
    }
    // The good record has 8 field bytes. None at all, too few and one too many are each refused,
    // so the reply length must match exactly.
    for (const size_t length : {0u, 6u, 9u}) {
        SCOPED_TRACE(length);
        auto other = driveWithCrypto(2, Bytes(length, 3));
        EXPECT_EQ(crypto(other.get())->getAlgorithms(word), kStatusWrongReplyLength);
    }
}

TEST_F(CryptoServiceTest, ABufferTravelsInBlocksOf488BytesAndDecryptsBack) {
    auto d = driveWithCrypto(2);
    auto* service = dynamic_cast<CCryptoImpl*>(crypto(d.get()));
    ASSERT_NE(service, nullptr);
    const Bytes key = sdktest::pattern(24, 3);
    const Bytes input = sdktest::pattern(976, 4);
    Bytes encrypted(976, 0), decrypted(976, 0);
    ASSERT_EQ(service->encrypt(key.data(), input.data(), encrypted.data(), 976, 1), kStatusOk);
    EXPECT_EQ(engineOpcodes(), (std::vector<int>{0xE0, 0xE1, 0xE0, 0xE1}));
    // 976 bytes are two blocks of 488. The 24-byte key goes in front of the data in each command,
    // which makes 24 + 488 = 512 bytes out; the result comes back without the key, hence 488.
    EXPECT_EQ(lengthParams(0xE0), (std::vector<unsigned long>{512, 512}));
    EXPECT_EQ(lengthParams(0xE1), (std::vector<unsigned long>{488, 488}));
    const std::vector<sim::LogRecord> records = engineRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].dataOut, q7test::concat(key, Bytes(input.begin(), input.begin() + 488)));
    EXPECT_EQ(records[3].dataIn, Bytes(encrypted.begin() + 488, encrypted.end()));
    EXPECT_NE(encrypted, input);

    m_sim->clearLog(kId);
    // Encryption named algorithm 1 and decryption names 2, yet the data comes back unchanged.
    // Decryption sends 0x123 in place of 0xE0, while the result is fetched with the same 0xE1.
    ASSERT_EQ(service->decrypt(key.data(), encrypted.data(), decrypted.data(), 976, 2), kStatusOk);
    EXPECT_EQ(engineOpcodes(), (std::vector<int>{0x123, 0xE1, 0x123, 0xE1}));
    EXPECT_EQ(decrypted, input);

    // A last short block: 496 = 488 + 8.
    m_sim->clearLog(kId);
    Bytes small(496, 0);
    ASSERT_EQ(service->encrypt(key.data(), input.data(), small.data(), 496, 1), kStatusOk);
    // The last block carries what is left: 24 bytes of key and 8 of data make 32. The first 488
    // bytes must match the earlier run, since key and input are the same and the total length must
    // not affect them.
    EXPECT_EQ(lengthParams(0xE0), (std::vector<unsigned long>{512, 32}));
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 488), Bytes(encrypted.begin(), encrypted.begin() + 488));
}

TEST_F(CryptoServiceTest, IllegalBuffersAndAlgorithmsAreRefusedBeforeTheDrive) {
    auto d = driveWithCrypto(2);
    auto* service = dynamic_cast<CCryptoImpl*>(crypto(d.get()));
    ASSERT_NE(service, nullptr);
    // The buffers have 977 bytes, enough for the longest length in the table, so even a call that
    // wrongly went ahead would stay inside them.
    const Bytes key(24, 5), input(977, 6);
    Bytes output(977);
    struct Case {
        const unsigned char* key;
        const unsigned char* input;
        unsigned char* output;
        unsigned long length;
        unsigned short algorithm;
        STATUS expected;
    } cases[] = {
        {key.data(), input.data(), output.data(), 977, 1, kStatusWrongParameters},
        {key.data(), input.data(), output.data(), 12, 2, kStatusWrongParameters},
        {nullptr, input.data(), output.data(), 976, 1, kStatusWrongParameters},
        {key.data(), nullptr, output.data(), 976, 1, kStatusWrongParameters},
        {key.data(), input.data(), nullptr, 976, 1, kStatusWrongParameters},
        {key.data(), input.data(), output.data(), 0, 1, kStatusWrongParameters},
        {key.data(), input.data(), output.data(), 976, 4, kStatusNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, algorithm " << c.algorithm);
        m_sim->clearLog(kId);
        EXPECT_EQ(service->encrypt(c.key, c.input, c.output, c.length, c.algorithm), c.expected);
        // Only the capability query may have gone out.
        EXPECT_TRUE(engineOpcodes().empty());
    }
}

TEST_F(CryptoServiceTest, RandomNumbersCome64BytesPerCommand) {
    auto d = driveWithCrypto(1);
    CCryptoImplJ1* service = crypto(d.get());
    ASSERT_NE(service, nullptr);
    Bytes buffer(100, 0);
    ASSERT_EQ(service->generateRandomNumber(buffer.data(), 100), kStatusOk);
    EXPECT_EQ(sent(), (std::vector<int>{0xE2, 0xE2}));
    const std::vector<sim::LogRecord> records = vendorRecords(kId);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[1].dataIn.size(), 64u);
    Bytes expected = records[0].dataIn;
    // 100 bytes need two commands: the first gives 64, and of the second only 36 are used. The
    // other 28 are dropped and must not be written past the end of the caller's buffer.
    expected.insert(expected.end(), records[1].dataIn.begin(), records[1].dataIn.begin() + 36);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(service->generateRandomNumber(nullptr, 10), kStatusWrongParameters);
    EXPECT_EQ(service->generateRandomNumber(buffer.data(), 0), kStatusWrongParameters);
    // Still the two commands from before: the null buffer and the zero length were refused without
    // asking the drive.
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(CryptoServiceTest, AResultReadOutOfSequenceIsTheDrivesLastError) {
    auto d = driveWithCrypto(2);
    CDeviceHandle handle(d.get());
    EXPECT_EQ(lastError(d.get()), 0u);
    // Nothing held yet.
    CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd early(8);
    EXPECT_FALSE(executePrivateCommand(handle, early));
    EXPECT_EQ(lastError(d.get()), 0xE10001u);
    // A held result of 8 bytes is read with 8 only, once.
    const Bytes key(24, 7), block(8, 8);
    // 32 is the whole transfer, 24 bytes of key and 8 of data, whereas the read commands below
    // take the size of the result alone.
    CQ7_CE_3DESEncryptData_Cmd encrypt(32, key.data(), block.data());
    ASSERT_TRUE(executePrivateCommand(handle, encrypt));
    CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd wrong(16);
    EXPECT_FALSE(executePrivateCommand(handle, wrong));
    // This read succeeds after the one for 16 bytes failed, so a wrong length leaves the held
    // result in place. A successful read uses it up, which is why the next one fails.
    CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd right(8);
    EXPECT_TRUE(executePrivateCommand(handle, right));
    CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd again(8);
    EXPECT_FALSE(executePrivateCommand(handle, again));
    // A block that is not whole 8-byte units is refused by the drive.
    CQ7_CE_3DESEncryptData_Cmd odd(30, key.data(), block.data());
    EXPECT_FALSE(executePrivateCommand(handle, odd));
    EXPECT_EQ(lastError(d.get()), 0xE00000u);
}

}  // namespace
