// Reply accessors of the classic family on hand-built replies.

#include "CDVEXCommands.h"
#include "CommandExpect.h"
#include "CryptoVEXCommands.h"
#include "DepositVEXCommands.h"
#include "VEXCommands.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorn;
using namespace qh::test;

namespace {

// Takes the place of the device: fill copies a hand-built little-endian reply into a command's
// data block, and the tests compare what the accessors return with the words put in. Replies built
// by distinctWords are checked against distinctWord, which gives the expected value of a single
// word. The last test skips fill to show what accessors return before a reply has arrived.
void fill(CPrivateCommand& command, const Bytes& reply) {
    // A reply has to fill the block exactly. On a mismatch the ASSERT leaves only this function,
    // so the test goes on with the block as it was.
    ASSERT_EQ(reply.size(), command.getDataLength());
    std::memcpy(command.getData(), reply.data(), reply.size());
}

// count words, each distinct from the others and from its neighbours.
Bytes distinctWords(unsigned int count) {
    Bytes b;
    for (unsigned int n = 0; n < count; ++n) {
        // Gives 0x01010101, 0x12020202, 0x23030303 and so on. The top byte differs from the other
        // three, so a read that starts a byte off returns a wrong value too.
        const Bytes w = le32(0x01010101ul * (n + 1) + 0x10000000ul * n);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

unsigned long distinctWord(unsigned int n) {
    // Must stay the same formula as in distinctWords, or every comparison against it fails.
    return 0x01010101ul * (n + 1) + 0x10000000ul * n;
}

// The number in each accessor's name is the index of its word, so getParam1 reads bytes 4 to 7,
// not the first word.
TEST(ClassicReplies, DepositParameters) {
    CVEXGetDepositParamsCommand deposit;
    fill(deposit, distinctWords(5));
    EXPECT_EQ(deposit.getParam1(), distinctWord(1));
    EXPECT_EQ(deposit.getParam2(), distinctWord(2));
    EXPECT_EQ(deposit.getParam3(), distinctWord(3));
    EXPECT_EQ(deposit.getWord4(), distinctWord(4));
}

TEST(ClassicReplies, ConfigurationFields) {
    CVEXGetConfigurationCommand configuration;
    // Word 1 is given as single bytes because its accessors split it: byte 5 is set here while
    // byte 6 stays 0.
    fill(configuration,
         cat({le32(3), {0x00, 0x01, 0x00, 0x00}, le32(2), le32(0xA5A5), le32(0), le32(4), le32(10), le32(6)}));
    EXPECT_EQ(configuration.getType(), 3u);
    EXPECT_EQ(configuration.getWord1High() & 0xFF, 1u);  // byte 5
    EXPECT_EQ(configuration.getByte6(), 0);
    EXPECT_EQ(configuration.getParam2(), 2u);       // device crypto type
    EXPECT_EQ(configuration.getParam3(), 0xA5A5u);  // configuration value
    EXPECT_TRUE(configuration.isWord4Zero());
    EXPECT_EQ(configuration.getWord5(), 4u);   // failed attempts
    EXPECT_EQ(configuration.getWord6(), 10u);  // maximum attempts
    EXPECT_EQ(configuration.getWord7(), 6u);   // granularity shift

    // Changes the reply in place, so the accessors must read the block on each call. Byte 16 is
    // the low byte of word 4.
    configuration.getData()[6] = 1;
    configuration.getData()[16] = 1;
    EXPECT_EQ(configuration.getByte6(), 1);
    EXPECT_FALSE(configuration.isWord4Zero());
    // Bits 8 to 31 of word 1: bytes 5, 6 and 7.
    configuration.getData()[7] = 0x80;
    // Bytes 5, 6 and 7 are now 01, 01 and 80, with byte 5 lowest: 0x01 + 0x0100 + 0x800000.
    EXPECT_EQ(configuration.getWord1High(), 0x800101u);
}

TEST(ClassicReplies, GeometryWords) {
    CVEXGetDeviceGeometryCommand geometry;
    fill(geometry, distinctWords(7));
    EXPECT_EQ(geometry.getParam3(), distinctWord(3));
    EXPECT_EQ(geometry.getWord4(), distinctWord(4));
    EXPECT_EQ(geometry.getWord5(), distinctWord(5));
    EXPECT_EQ(geometry.getWord6(), distinctWord(6));
}

// The flag is bit 1 of a unit's word, returned as 0 or 1 and not as 2. 0xFFFFFFFD has every bit
// but that one and must give 0. getFlag1 answers for unit 0.
TEST(ClassicReplies, FixedConfigurationUnitFlags) {
    struct Case {
        unsigned long unit0;
        unsigned long unit1;
        unsigned long flag0;
        unsigned long flag1;
    };
    const Case cases[] = {{0, 0, 0, 0}, {2, 0, 1, 0}, {0xFFFFFFFD, 2, 0, 1}, {3, 0xFFFFFFFF, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.unit0 << " " << c.unit1);
        CVEXGetCurrFixConfigCommand fixed;
        fill(fixed, cat({le32(0x12345678), le32(0x9ABCDEF0), le32(c.unit0), le32(c.unit1)}));
        EXPECT_EQ(fixed.getLunWord(0), c.unit0);
        EXPECT_EQ(fixed.getLunWord(1), c.unit1);
        EXPECT_EQ(fixed.getLunFlag1(0), c.flag0);
        EXPECT_EQ(fixed.getLunFlag1(1), c.flag1);
        EXPECT_EQ(fixed.getFlag1(), c.flag0);
        EXPECT_EQ(fixed.getLunWord(2), 0u);  // beyond the 16 bytes
    }
}

// Either bit 8 or bit 16 of word 1 sets the flag. 0xFEFEFF has every lower bit except those two,
// and 0x200 and 0x20000 are their neighbours, so a test for a non-zero byte would fail.
TEST(ClassicReplies, HardwareFlag) {
    struct Case {
        unsigned long word1;
        bool set;
    };
    const Case cases[] = {{0, false},        {0x100, true},  {0x10000, true}, {0x10100, true},
                          {0xFEFEFF, false}, {0x200, false}, {0x20000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word1);
        vex::CVEXGetHwConfigCommand hw;
        fill(hw, cat({le32(2), le32(c.word1)}));
        EXPECT_EQ(hw.isFlagSet(), c.set);
        EXPECT_EQ(vexReplyWord(hw, 0), 2u);
    }
}

TEST(ClassicReplies, SerialTextFromByte24) {
    CVEXGetParamsCommand params;
    fill(params,
         cat({pattern(24, 0xF0), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}}));
    ASSERT_EQ(params.getBlock24(), params.getData() + 24);
    // The 16 characters run to the end of the 40-byte reply with no terminator, so they must be
    // compared by length and not as a C string.
    EXPECT_EQ(std::memcmp(params.getBlock24(), "0123456789ABCDEF", 16), 0);
}

TEST(ClassicReplies, RepliesReadDirectly) {
    CVexGetDeviceInfoCommand info;
    // The outer words are equal and differ from the middle one, so a wrong index shows.
    fill(info, cat({le32(0xFF), le32(7), le32(0xFF)}));
    EXPECT_EQ(vexReplyWord(info, 1), 7u);

    CVEXCalcValidDepositSizeCommand deposit(1000, 1);
    fill(deposit, le32(1024));
    EXPECT_EQ(vexReplyWord(deposit, 0), 1024u);
    EXPECT_EQ(vexReplyWord(deposit, 1), 0u);  // the reply has one word

    CVEXCalcValidCdSizeCommand cd(1000, 1);
    fill(cd, cat({le32(2048), le32(1500)}));
    EXPECT_EQ(vexReplyWord(cd, 0), 2048u);
    EXPECT_EQ(vexReplyWord(cd, 1), 1500u);

    CVEXGetNextNoaDelayCommand delay;
    fill(delay, le32(30000));
    EXPECT_EQ(vexReplyWord(delay, 0), 30000u);
}

// An unanswered command can't be told from a reply of zeros: isWord4Zero is true here as well, so
// callers need to know that the transfer succeeded before relying on it.
TEST(ClassicReplies, UnansweredRepliesReadAsZero) {
    CVEXGetDepositParamsCommand deposit;
    CVEXGetConfigurationCommand configuration;
    // The OR is zero only if all four words are.
    EXPECT_EQ(deposit.getParam1() | deposit.getParam2() | deposit.getParam3() | deposit.getWord4(), 0u);
    EXPECT_EQ(configuration.getType(), 0u);
    EXPECT_TRUE(configuration.isWord4Zero());
}

}  // namespace
