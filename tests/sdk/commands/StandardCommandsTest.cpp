// The standard SCSI commands: command blocks, data phases and reply parsing.

#include "SCSICommands.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vorn;

namespace {

// Copies the block together with its length, so one vector comparison checks both: a 6-byte block
// never equals a 10-byte one, even when their first bytes agree.
std::vector<unsigned char> blockOf(CSCSICommand& command) {
    return std::vector<unsigned char>(command.getCdb(), command.getCdb() + command.getCdbSize());
}

// The expected outcome of building one command. It holds a factory rather than an object, so that
// each row's command is created inside the loop and destroyed before the next row.
struct BlockCase {
    const char* name;
    std::function<CSCSICommand*()> make;
    std::vector<unsigned char> block;
    unsigned long dataLength;
    unsigned char direction;
    unsigned char unitByte;
};

// Room for the largest sector transfer used here, 255 sectors of 512 bytes. The sector commands
// keep this pointer instead of copying, so the buffer has to outlive them.
unsigned char g_sectors[255 * 512];

TEST(StandardCommandsTest, CommandBlocksAndDataPhases) {
    // Addresses and lengths stand in the block most significant byte first. Sector 258 is 0x0102,
    // so bytes 2 to 5 of the READ(10) block are 00 00 01 02, and its 8 sectors of 512 bytes give
    // 4096. WRITE BUFFER counts larger units: 16 blocks give 32768 bytes, which is 2048 per block.
    const BlockCase cases[] = {
        {"INQUIRY", [] { return new CSCSIInquiryCommand(); }, {0x12, 0, 0, 0, 96, 0}, 96, 1, 0xFF},
        {"REQUEST SENSE", [] { return new CSCSIGetReadyCommand(); }, {0x03, 0, 0, 0, 18, 0}, 18, 1, 0xFF},
        {"TEST UNIT READY", [] { return new CSCSITestUnitReady(); }, {0x00, 0, 0, 0, 0, 0}, 0, 1, 0xFF},
        {"READ CAPACITY", [] { return new CSCSIReadCapacityCommand(); }, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 1, 0xFF},
        {"MODE SENSE page 5",
         [] { return new CSCSIModeSense10Command(); },
         {0x5A, 0, 5, 0, 0, 0, 0, 0, 38, 0},
         38,
         1,
         0xFF},
        {"REPORT IDENTIFYING INFORMATION",
         [] { return new CSCSIReportIdCommand(); },
         {0xA3, 5, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0},
         255,
         1,
         0xFF},
        {"READ(10) of sector 258, 8 sectors",
         [] { return new CSCSIReadSectorCommand(g_sectors, 258, 8); },
         {0x28, 0, 0x00, 0x00, 0x01, 0x02, 0, 0, 8, 0},
         4096,
         1,
         0xFF},
        {"WRITE(10) of sector 0x01020304, 255 sectors",
         [] { return new CSCSIWriteSectorCommand(g_sectors, 0x01020304, 255); },
         {0x2A, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 255, 0},
         255 * 512,
         0,
         0xFF},
        {"WRITE BUFFER at 65536, 16 blocks",
         [] { return new CSCSIWriteBufferCommand(65536, 16); },
         {0x3B, 0, 0x00, 0x01, 0x00, 0x00, 0, 0, 0x10, 0},
         32768,
         0,
         0},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The command is deleted through its base class, so CSCSICommand needs a virtual
        // destructor.
        std::unique_ptr<CSCSICommand> command(c.make());
        EXPECT_EQ(blockOf(*command), c.block);
        EXPECT_EQ(command->getDataLength(), c.dataLength);
        EXPECT_EQ(command->getDirection(), c.direction);
        EXPECT_EQ(command->getUnitByte(), c.unitByte);
        EXPECT_TRUE(command->isValid());
        // Sense data has to start as zeros, because the status accessors read it directly: a
        // leftover 2 in byte 2 would make a command that was never sent look like a drive that is
        // not ready.
        for (int i = 0; i < CSCSICommand::SENSE_SIZE; ++i) EXPECT_EQ(command->getSenseData()[i], 0);
    }
}

TEST(StandardCommandsTest, SectorCommandsUseTheCallersBuffer) {
    CSCSIReadSectorCommand read(g_sectors, 0, 1);
    EXPECT_EQ(read.getData(), g_sectors);
    CSCSIWriteSectorCommand write(g_sectors, 0, 2);
    EXPECT_EQ(write.getData(), g_sectors);
    CSCSIWriteBufferCommand buffer(0, 1);
    EXPECT_NE(buffer.getData(), nullptr);
    // Unlike the sector commands, this one supplies its own buffer, and a single block of it is
    // 2048 zero bytes. ASSERT stops at the first wrong byte instead of reporting up to 2048
    // failures.
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(buffer.getData()[i], 0);
}

TEST(StandardCommandsTest, SetLbaAndCountMovesTheWriteBufferThroughTheImage) {
    CSCSIWriteBufferCommand command(0, 1);
    // Only the address in bytes 2 to 5 moves, to 00 AB CD EF. The block count in byte 8 stays at
    // the 1 given to the constructor, so one command object can be used for successive positions.
    command.setLbaAndCount(0x00ABCDEF);
    const std::vector<unsigned char> expected = {0x3B, 0, 0x00, 0xAB, 0xCD, 0xEF, 0, 0, 1, 0};
    EXPECT_EQ(blockOf(command), expected);
}

TEST(StandardCommandsTest, SectorCountZeroIsAnAssertion) {
    // The capture is shared by the whole process, so older lines have to go before the constructor
    // runs. The first call of instance() also registers the capture with the logger, without which
    // the assertion would go unseen.
    qh::test::LogCapture::instance().clear();
    CSCSIReadSectorCommand read(g_sectors, 1, 0);
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"bCount>0"));
    qh::test::LogCapture::instance().clear();
    CSCSIWriteSectorCommand zero(g_sectors, 1, 0);
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"fResult && pData && bCount>0"));
    // A zero count and a null buffer fail the same condition and log the same text. Without this
    // clear, the line from the previous constructor would satisfy the next check.
    qh::test::LogCapture::instance().clear();
    CSCSIWriteSectorCommand null(nullptr, 1, 1);
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"fResult && pData && bCount>0"));
}

TEST(StandardCommandsTest, InquiryReply) {
    CSCSIInquiryCommand inquiry;
    unsigned char* d = inquiry.getData();
    d[0] = 0x25;  // qualifier 1, type 5
    // The vendor and product fields touch each other and have no terminator, so the checks below
    // read them with their fixed lengths, 8 and 16.
    std::memcpy(d + 8, "ORVANTIX", 8);
    std::memcpy(d + 16, "CBRUNNER Secure ", 16);
    std::memcpy(d + 32, "4.70", 4);
    // With text directly behind the four revision bytes, productRevision() can give "4.70" only if
    // it ends the string itself.
    std::memcpy(d + 36, "garbage beyond the field", 24);
    // The device type is the low five bits of byte 0: 0x25 & 0x1F is 5, and the qualifier in the
    // upper three bits drops out.
    EXPECT_EQ(inquiry.deviceType(), 5);
    EXPECT_EQ(std::string(inquiry.vendorId(), 8), "ORVANTIX");
    EXPECT_EQ(std::string(inquiry.productId(), 16), "CBRUNNER Secure ");
    EXPECT_STREQ(inquiry.productRevision(), "4.70");

    // A zero inside the field ends the revision early, after three characters.
    std::memcpy(d + 32, "1.1\0", 4);
    EXPECT_STREQ(inquiry.productRevision(), "1.1");
    d[0] = 0x00;
    EXPECT_EQ(inquiry.deviceType(), 0);
}

// The byte is compared whole, without masking out the sense key. 0x86 has 6 in its low four bits
// and still is no unit attention, and 0x02 is neither ready nor attention.
TEST(StandardCommandsTest, RequestSenseReadsTheWholeKeyByte) {
    struct Case {
        unsigned char byte2;
        bool ready, attention;
    } cases[] = {{0x00, true, false}, {0x06, false, true}, {0x86, false, false}, {0x02, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte2);
        CSCSIGetReadyCommand sense;
        sense.getData()[2] = c.byte2;
        EXPECT_EQ(sense.isReady(), c.ready);
        EXPECT_EQ(sense.isUnitAttention(), c.attention);
    }
}

TEST(StandardCommandsTest, TestUnitReadyReadsTheSenseBytes) {
    CSCSITestUnitReady tur;
    EXPECT_FALSE(tur.isNotReady());
    // This command has no data phase, so its answer comes from the sense buffer and not from
    // getData(). Key 2 is the one that means not ready; 6, unit attention, must not count as such.
    tur.getSenseData()[2] = 2;
    EXPECT_TRUE(tur.isNotReady());
    tur.getSenseData()[2] = 6;
    EXPECT_FALSE(tur.isNotReady());
}

TEST(StandardCommandsTest, ReadCapacityReply) {
    // The reply gives the last sector, most significant byte first, so the sector count is one
    // higher and two sectors make a kilobyte: 0x3FF is 1023, hence 1024 sectors and 512 KB. For
    // 0xFFFFFFFF the added one wraps to 0, and the capacity with it.
    struct Case {
        unsigned char bytes[4];
        unsigned long lastLba, kb;
    } cases[] = {
        {{0x00, 0x00, 0x03, 0xFF}, 1023, 512},
        {{0x00, 0x01, 0xFF, 0xFF}, 0x1FFFF, 0x10000},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0},  // 32-bit arithmetic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastLba);
        CSCSIReadCapacityCommand capacity;
        std::memcpy(capacity.getData(), c.bytes, 4);
        capacity.getData()[6] = 0x02;  // block length, not read
        EXPECT_EQ(capacity.lastLba(), c.lastLba);
        EXPECT_EQ(capacity.capacityKB(), c.kb);
    }
}

TEST(StandardCommandsTest, ModeSensePage5Reply) {
    CSCSIModeSense10Command mode;
    unsigned char* d = mode.getData();
    // The page begins behind an 8-byte header, so all offsets here are 8 higher than within the
    // page. The cylinder count spans bytes 16 and 17, high byte first: 01 02 gives 0x0102.
    d[8] = 0x05;
    d[9] = 0x1E;
    d[12] = 255;
    d[13] = 63;
    d[16] = 0x01;
    d[17] = 0x02;
    EXPECT_EQ(mode.heads(), 255);
    EXPECT_EQ(mode.sectorsPerTrack(), 63);
    EXPECT_EQ(mode.cylinders(), 0x0102);
}

TEST(StandardCommandsTest, ReportIdTextsEndInsideTheirFields) {
    CSCSIReportIdCommand report;
    // A reply without a single zero byte shows where each text is cut. The texts start at bytes 4,
    // 14, 24 and 41, and each stops one byte short of the next field or of the buffer's end, which
    // leaves room for a terminator.
    std::memset(report.getData(), 'A', 255);
    ASSERT_TRUE(report.checkReply());
    EXPECT_EQ(std::string(report.text1()), std::string(9, 'A'));
    EXPECT_EQ(std::string(report.text2()), std::string(9, 'A'));
    EXPECT_EQ(std::string(report.text3()), std::string(16, 'A'));
    // ASSERT is needed because building a std::string from a null pointer is undefined.
    ASSERT_NE(report.text4(), nullptr);
    EXPECT_EQ(std::string(report.text4()), std::string(255 - 41 - 1, 'A'));

    CSCSIReportIdCommand parsed;
    unsigned char* d = parsed.getData();
    std::memcpy(d + 4, "ORVANTIX", 8);
    std::memcpy(d + 14, "CBRUNNER", 8);
    std::memcpy(d + 24, "VX00000000000001", 16);
    std::memcpy(d + 41, "4.70", 4);
    ASSERT_TRUE(parsed.checkReply());
    EXPECT_STREQ(parsed.text1(), "ORVANTIX");
    EXPECT_STREQ(parsed.text2(), "CBRUNNER");
    EXPECT_STREQ(parsed.text3(), "VX00000000000001");
    EXPECT_STREQ(parsed.text4(), "4.70");

    // An all-zero reply still passes checkReply(), but its fourth text is a null pointer and not
    // an empty string, so callers have to test for it.
    CSCSIReportIdCommand noFirmware;
    EXPECT_TRUE(noFirmware.checkReply());
    EXPECT_EQ(noFirmware.text4(), nullptr);
}

}  // namespace
