// Private commands and the two families' command blocks, byte for byte.

#include "PrivateCommand.h"
#include "Q7SCSICommand.h"
#include "SCSICommand.h"
#include "VendorDeviceTraitsANY.h"
#include "VendorDeviceTraitsQ7.h"
#include "VendorDeviceTraitsVEX.h"
#include "VendorIdentity.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorn;

namespace {

// Builds command blocks through the traits classes or directly, and compares their bytes with
// literal expectations. A private command holds opcode, parameters and data; the traits turn these
// into a block, and the parameters follow in a separate setParams call. Other tests cover the size
// limits of parameters and data, who owns a buffer, and which serial numbers each family accepts.
// Rejected calls are recognised by their false result and, in several tests, by the assertion text
// found in the shared log capture.
std::vector<unsigned char> blockOf(CSCSICommand& command) {
    return std::vector<unsigned char>(command.getCdb(), command.getCdb() + command.getCdbSize());
}

// Pads the head with zeros to 10 bytes and appends the signature, which gives the 14 bytes of a
// classic block. The head must not exceed 10 bytes, since resize would cut off the rest.
std::vector<unsigned char> classicBlock(std::initializer_list<unsigned char> head) {
    std::vector<unsigned char> block(head);
    block.resize(10, 0);
    block.insert(block.end(), VEX_PRIVATE_SIGNATURE, VEX_PRIVATE_SIGNATURE + VEX_PRIVATE_SIGNATURE_LEN);
    return block;
}

class CommandBlockTest : public ::testing::Test {
protected:
    // The log capture is a single shared instance; without clearing it, an assertion logged by an
    // earlier test could satisfy a later check.
    void SetUp() override { qh::test::LogCapture::instance().clear(); }
    bool asserted(const wchar_t* text) { return qh::test::LogCapture::instance().contains(text); }
};

// The opcode is stored low byte first after the leading 0xFF, so 0x0361 becomes 0x61, 0x03, and
// the parameters start at byte 3.
TEST_F(CommandBlockTest, ClassicBlockCarriesOpcodeParametersAndSignature) {
    CVEXPrivateCommand command(0, 0x0361, CPrivateCommand::DIR_TO_DEVICE, 255);
    const unsigned char params[] = {0x01, 0x02};
    ASSERT_TRUE(command.setParams(params, sizeof params));

    CVendorDeviceTraitsVEX traits;
    std::unique_ptr<CSCSICommand> block(traits.createCommand(
        command.getData(), command.getDataLength(), command.getOpcode(), command.getDirection(), command.getByte()));
    ASSERT_NE(block, nullptr);
    // createCommand receives no parameters, so they are copied here. The whole 7-byte area is
    // passed, including the five zeros behind the two bytes that were set.
    ASSERT_TRUE(block->setParams(command.getParams(), command.getParamsSize()));
    EXPECT_EQ(blockOf(*block), classicBlock({0xFF, 0x61, 0x03, 0x01, 0x02}));
    EXPECT_EQ(block->getCdbSize(), 14u);
    EXPECT_EQ(block->getUnitByte(), 255);
    EXPECT_EQ(block->getDirection(), 0);
}

// The smart block is 12 bytes: 0xFF, two opcode bytes and nine parameter bytes. Opcode 0x1234
// shows the byte order, appearing as 0x34, 0x12.
TEST_F(CommandBlockTest, SmartBlockHasNineParameterBytesAndNoSignature) {
    CQ7PrivateCommand command(0, 0x00A3, CPrivateCommand::DIR_NONE, 255);
    CVendorDeviceTraitsQ7 traits;
    std::unique_ptr<CSCSICommand> block(traits.createCommand(
        command.getData(), command.getDataLength(), command.getOpcode(), command.getDirection(), command.getByte()));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->setParams(command.getParams(), command.getParamsSize()));
    const std::vector<unsigned char> expected = {0xFF, 0xA3, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(blockOf(*block), expected);

    const unsigned char params[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CQ7SCSICommand full(0, 0x1234, 2, 255);
    ASSERT_TRUE(full.setParams(params, sizeof params));
    const std::vector<unsigned char> all = {0xFF, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(blockOf(full), all);
}

// The createCommand overload that takes a pointer works directly on the caller's buffer, so a
// write through the block is visible in the private command. The overload that takes only a length
// provides a buffer itself.
TEST_F(CommandBlockTest, BlockOverThePrivateCommandsBufferSharesIt) {
    CVEXPrivateCommand command(20, 0x40, CPrivateCommand::DIR_FROM_DEVICE, 255);
    CVendorDeviceTraitsVEX traits;
    std::unique_ptr<CSCSICommand> block(traits.createCommand(
        command.getData(), command.getDataLength(), command.getOpcode(), command.getDirection(), command.getByte()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getData(), command.getData());
    EXPECT_EQ(block->getDataLength(), 20u);
    block->getData()[3] = 0x5A;
    // Ends the block before the command's buffer is read again, so the next check also covers what
    // the block's destructor does.
    block.reset();  // the block does not free the command's buffer
    EXPECT_EQ(command.getData()[3], 0x5A);

    std::unique_ptr<CSCSICommand> owning(traits.createCommand(32, 0x360, 1, 255));
    ASSERT_NE(owning, nullptr);
    ASSERT_NE(owning->getData(), nullptr);
    EXPECT_EQ(owning->getDataLength(), 32u);
}

// The limits follow from the block sizes: 14 - 1 - 2 - 4 = 7 for classic, 12 - 1 - 2 = 9 for smart
// and 10 - 3 = 7 for the standard block. The source array has 12 bytes, enough for the largest
// attempt of 10.
TEST_F(CommandBlockTest, ParameterCopiesStayInsideTheirArea) {
    const unsigned char many[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    struct Case {
        const char* name;
        std::unique_ptr<CSCSICommand> block;
        unsigned long limit;
        const wchar_t* assertion;
    };
    Case cases[] = {
        {"classic", std::unique_ptr<CSCSICommand>(new CVEXSCSICommand(0, 0x48, 0, 255)), 7,
         L"pParams && nSize>0 && nSize<=VEX_SCSI_CDB_LENGTH - 1 - 2 - VEX_PRIVATE_SIGNATURE_LEN"},
        {"smart", std::unique_ptr<CSCSICommand>(new CQ7SCSICommand(0, 0x101, 0, 255)), 9,
         L"pParams && nSize>0 && nSize<=Q7_SCSI_CDB_LENGTH - 1 - 2"},
        {"standard", std::unique_ptr<CSCSICommand>(new CSCSICommand(0, 10, 0x28, 1, 255)), 7,
         L"pParams && nSize>0 && nSize<=m_nCdbSize - 3"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> before = blockOf(*c.block);
        qh::test::LogCapture::instance().clear();
        EXPECT_FALSE(c.block->setParams(many, c.limit + 1));
        EXPECT_FALSE(c.block->setParams(nullptr, 1));
        EXPECT_FALSE(c.block->setParams(many, 0));
        // One assertion for each of the three refused calls: one byte too many, a null pointer and
        // a size of zero.
        EXPECT_EQ(qh::test::LogCapture::instance().count(c.assertion), 3);
        EXPECT_EQ(blockOf(*c.block), before);
        EXPECT_TRUE(c.block->setParams(many, c.limit));
        std::vector<unsigned char> after = before;
        // Only the parameter area from byte 3 changes; comparing the complete block also proves
        // that the opcode and, for classic, the signature behind the area stay intact.
        for (unsigned long i = 0; i < c.limit; ++i) after[3 + i] = 9;
        EXPECT_EQ(blockOf(*c.block), after);
    }
}

TEST_F(CommandBlockTest, PrivateCommandParameterCopies) {
    CVEXPrivateCommand classic(0, 0x10, 2, 255);
    EXPECT_EQ(classic.getParamsSize(), 7u);
    EXPECT_EQ(classic.getData(), nullptr);
    for (unsigned long i = 0; i < classic.getParamsSize(); ++i) EXPECT_EQ(classic.getParams()[i], 0);

    const unsigned char first[] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(classic.setParams(first, 7));
    const unsigned char second[] = {0xA, 0xB};
    ASSERT_TRUE(classic.setParams(second, 2));
    // A shorter copy replaces only the leading bytes and does not clear the rest, so 3 to 7 remain
    // from the first call. Code that reuses a command has to overwrite old parameters itself.
    const std::vector<unsigned char> expected = {0xA, 0xB, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::vector<unsigned char>(classic.getParams(), classic.getParams() + 7), expected);

    // The array has just 7 bytes, so the size has to be refused before anything is copied.
    EXPECT_FALSE(classic.setParams(first, 8));
    EXPECT_FALSE(classic.setParams(nullptr, 2));
    EXPECT_TRUE(asserted(L"pParams && nSize>0 && nSize<=m_paramsSize"));
    EXPECT_EQ(std::vector<unsigned char>(classic.getParams(), classic.getParams() + 7), expected);

    CQ7PrivateCommand smart(0, 0x10, 2, 255);
    EXPECT_EQ(smart.getParamsSize(), 9u);
    const unsigned char nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(smart.setParams(nine, 9));
    const unsigned char ten[10] = {};
    EXPECT_FALSE(smart.setParams(ten, 10));
}

// Copying depends on ownership. A command that allocated its own data gets a second buffer with
// the same content, along with its parameters and flag, while a command over a caller's buffer
// copies only the pointer and never frees it.
TEST_F(CommandBlockTest, OwnedAndCallerBuffers) {
    CVEXPrivateCommand owning(16, 0x4A, CPrivateCommand::DIR_FROM_DEVICE, 255);
    ASSERT_NE(owning.getData(), nullptr);
    EXPECT_TRUE(owning.ownsData());
    for (unsigned long i = 0; i < 16; ++i) EXPECT_EQ(owning.getData()[i], 0);
    owning.getData()[0] = 0x11;
    const unsigned char params[] = {7};
    owning.setParams(params, 1);
    owning.setFlag(1);

    CVEXPrivateCommand ownCopy(owning);
    ASSERT_NE(ownCopy.getData(), nullptr);
    EXPECT_NE(ownCopy.getData(), owning.getData());
    EXPECT_EQ(ownCopy.getData()[0], 0x11);
    EXPECT_EQ(ownCopy.getParams()[0], 7);
    EXPECT_EQ(ownCopy.getFlag(), 1);
    EXPECT_EQ(ownCopy.getCapacity(), 16u);

    unsigned char buffer[512] = {};
    {
        CVEXPrivateCommand caller(buffer, sizeof buffer, 0x305, CPrivateCommand::DIR_FROM_DEVICE, 255);
        EXPECT_FALSE(caller.ownsData());
        CVEXPrivateCommand shared(caller);
        EXPECT_EQ(shared.getData(), buffer);
    }
    buffer[0] = 1;  // both copies are gone; the buffer is still the caller's
    EXPECT_EQ(buffer[0], 1);
}

// The capacity stays at the 32 given to the constructor, even though the attached buffer and the
// reported length are 64. Later length changes are measured against 32: 33 is refused and leaves
// 64 in place, 20 is accepted.
TEST_F(CommandBlockTest, AttachDataKeepsTheCapacity) {
    CVEXPrivateCommand command(32, 0x41, CPrivateCommand::DIR_TO_DEVICE, 255);
    unsigned char other[64] = {};
    command.attachData(other, 64);
    EXPECT_EQ(command.getData(), other);
    EXPECT_EQ(command.getDataLength(), 64u);
    EXPECT_FALSE(command.ownsData());
    EXPECT_EQ(command.getCapacity(), 32u);
    EXPECT_FALSE(command.setDataLength(33));
    EXPECT_EQ(command.getDataLength(), 64u);
    EXPECT_TRUE(command.setDataLength(20));
    EXPECT_EQ(command.getDataLength(), 20u);
}

TEST_F(CommandBlockTest, DataLengthIsBoundedByTheCapacity) {
    CSCSICommand command(48, 14, 0xFF, 0, 255);
    EXPECT_FALSE(command.setDataLength(49));
    EXPECT_EQ(command.getDataLength(), 48u);
    EXPECT_TRUE(command.setDataLength(40));
    EXPECT_EQ(command.getDataLength(), 40u);
    // Growing back from 40 to 48 works because the bound is the capacity, not the current length.
    EXPECT_TRUE(command.setDataLength(48));
}

// The constructor logs the assertion but still yields an object, so callers learn of the problem
// from isValid; such a command refuses even a single parameter byte.
TEST_F(CommandBlockTest, EmptyCommandBlockIsAnAssertion) {
    CSCSICommand command(0, 0, 0x00, 2, 255);
    EXPECT_TRUE(asserted(L"m_nCdbSize>0"));
    EXPECT_FALSE(command.isValid());
    const unsigned char one[] = {1};
    EXPECT_FALSE(command.setParams(one, 1));
}

TEST_F(CommandBlockTest, FamilyNamesAndSerialNumbers) {
    CVendorDeviceTraitsVEX vex;
    CVendorDeviceTraitsQ7 q7;
    CVendorDeviceTraitsANY any;
    EXPECT_STREQ(vex.getName(), L"VEX");
    EXPECT_STREQ(q7.getName(), L"Q7");
    EXPECT_STREQ(any.getName(), L"ANY Device");

    // The lengths around 16 matter: VEX accepts the 16-character serial but neither 15 nor 17
    // characters. Q7 refuses only the null pointer here and accepts the empty string, which ANY
    // refuses as well.
    struct Case {
        const wchar_t* serial;
        bool vex, q7, any;
    } cases[] = {
        {nullptr, false, false, false},
        {L"", false, true, false},
        {L"0123456789ABCDE", false, true, true},
        {L"0123456789ABCDEF", true, true, true},
        {L"0123456789ABCDEF0", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial ? c.serial : L"(null)");
        EXPECT_EQ(vex.checkSerialNumber(c.serial), c.vex);
        EXPECT_EQ(q7.checkSerialNumber(c.serial), c.q7);
        EXPECT_EQ(any.checkSerialNumber(c.serial), c.any);
    }
}

// Both overloads return null for this family, so code working with arbitrary traits has to check
// the result before using the block.
TEST_F(CommandBlockTest, AnyDriveHasNoCommandBlock) {
    CVendorDeviceTraitsANY any;
    unsigned char data[8] = {};
    EXPECT_EQ(any.createCommand(data, 8, 0x40, 1, 255), nullptr);
    EXPECT_EQ(any.createCommand(8, 0x40, 1, 255), nullptr);
}

}  // namespace
