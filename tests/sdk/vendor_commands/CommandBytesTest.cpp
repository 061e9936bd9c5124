// The shared helpers of the command catalogues: bounded reply reads, bounded
// copies into a command's data, and the wipe of commands that carry secrets.

#include "CommandBytes.h"
#include "CommandExpect.h"
#include "Q7PACommands.h"
#include "TwinVEXCommands.h"

#include <gtest/gtest.h>

using namespace vorn;
using namespace qh::test;

namespace {

TEST(CommandBytes, ReplyReadsStayInsideTheDataLength) {
    CQ7PrivateCommand command(10, 0x10, 1, 255);
    std::copy_n(pattern(10, 0x01).begin(), 10, command.CPrivateCommand::getData());
    EXPECT_TRUE(replyHas(command, 0, 10));
    EXPECT_TRUE(replyHas(command, 6, 4));
    EXPECT_FALSE(replyHas(command, 7, 4));
    EXPECT_FALSE(replyHas(command, 11, 0));
    EXPECT_FALSE(replyHas(command, 0xFFFFFFFF, 2));  // no wrap-around
    EXPECT_EQ(replyLE32(command, 6), 0x0A090807u);
    EXPECT_EQ(replyLE32(command, 7), 0u);
    EXPECT_EQ(replyLE16(command, 8), 0x0A09);
    EXPECT_EQ(replyLE16(command, 9), 0);

    // A shortened data length bounds the reads, not the capacity.
    ASSERT_TRUE(command.setDataLength(8));
    EXPECT_EQ(replyLE16(command, 8), 0);
}

TEST(CommandBytes, CopiesIntoDataAreBounded) {
    CVEXPrivateCommand command(8, 0x10, 0, 255);
    const Bytes source = pattern(16, 0x40);
    copyToData(command, 2, source.data(), 6);
    EXPECT_EQ(dataOf(command), cat({zeros(2), pattern(6, 0x40)}));
    copyToData(command, 4, source.data(), 6);  // would pass the end: refused
    EXPECT_EQ(dataOf(command), cat({zeros(2), pattern(6, 0x40)}));
    copyToData(command, 0, nullptr, 4);
    EXPECT_EQ(dataOf(command), cat({zeros(2), pattern(6, 0x40)}));
}

TEST(CommandBytes, WipeClearsOwnedDataAndParametersOnly) {
    const Bytes digest = pattern(16, 0x99);
    CQ7_PRA_Open_Cmd open(7, digest.data());
    ASSERT_EQ(dataOf(open), digest);
    wipeCommandSecrets(open);
    EXPECT_EQ(dataOf(open), zeros(16));
    EXPECT_EQ(paramsOf(open), zeros(9));

    // The whole owned block is wiped, also past a shortened data length.
    CQ7_PRA_ConfigPrivateArea_Cmd configure(1, 100, digest.data());
    ASSERT_TRUE(configure.setDataLength(4));
    wipeCommandSecrets(configure);
    const unsigned char* block = configure.CPrivateCommand::getData();
    EXPECT_EQ(Bytes(block, block + 20), zeros(20));

    // A caller's buffer is the caller's to wipe.
    Bytes sector = pattern(512, 0x12);
    CVEXTrustedSectorRdCommand read(5, sector.data());
    wipeCommandSecrets(read);
    EXPECT_EQ(sector, pattern(512, 0x12));
    EXPECT_EQ(paramsOf(read), zeros(7));
}

}  // namespace
