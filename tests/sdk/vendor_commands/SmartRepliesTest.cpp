// Reply accessors of the smart-drive family on hand-built replies; the domain
// record and the drive's error word.

#include "CommandExpect.h"
#include "Q7AUXCommands.h"
#include "Q7CfgCommands.h"
#include "Q7PACommands.h"
#include "Q7PSSCommands.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorn;
using namespace qh::test;

namespace {

// Plays the part of the drive by copying a reply into the command's whole block, reached by the
// qualified call. A reply shorter than the block leaves the rest as it was, which is zero in a new
// command.
void fill(CPrivateCommand& command, const Bytes& reply) {
    // Guards the copy against running past the block. A fatal check in a helper leaves just the
    // helper, so the calling test goes on with an unfilled reply.
    ASSERT_LE(reply.size(), command.CPrivateCommand::getDataLength());
    std::memcpy(command.CPrivateCommand::getData(), reply.data(), reply.size());
}

// The upper 16 bits of the word hold the operation code and the lower 16 the error bits:
// 0x00220001 splits into command 0x22 and bits 0x0001. Each row is taken apart and then joined
// again, so the helpers must be exact inverses.
TEST(SmartReplies, ErrorWordNamesCommandAndBits) {
    struct Case {
        unsigned long word;
        unsigned short command;
        unsigned short bits;
    };
    // The last row has an operation code above one byte and the top error bit set, so neither half
    // may be narrowed or spill into the other.
    const Case cases[] = {
        {0x00220001, 0x22, 0x0001},    // set-device-configuration, error bit 1
        {0x00000001, 0x00, 0x0001},    // the service-discovery query
        {0x00640004, 0x64, 0x0004},    // set-write-password
        {0x00000000, 0x00, 0x0000},    // no error
        {0xFFFFFFFF, 0xFFFF, 0xFFFF},  // both halves full
        {0x01238000, 0x0123, 0x8000},  // 3DES decrypt, top error bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        CQ7_AUX_GetErrorCode_Cmd command;
        // The word takes the first four bytes and the details the remaining 508 of the 512-byte
        // reply.
        fill(command, cat({le32(c.word), pattern(508, 0x20)}));
        EXPECT_EQ(command.getErrorCode(), c.word);
        EXPECT_EQ(CQ7_AUX_GetErrorCode_Cmd::errorCommand(command.getErrorCode()), c.command);
        EXPECT_EQ(CQ7_AUX_GetErrorCode_Cmd::errorBits(command.getErrorCode()), c.bits);
        EXPECT_EQ(CQ7_AUX_GetErrorCode_Cmd::makeErrorCode(c.command, c.bits), c.word);
        ASSERT_EQ(command.getErrorDetails(), command.CPrivateCommand::getData() + 4);
        EXPECT_EQ(Bytes(command.getErrorDetails(), command.getErrorDetails() + 508), pattern(508, 0x20));
    }
    CQ7_AUX_GetErrorCode_Cmd detached;
    // Attaching a null block of length 0 leaves the command without a reply; the accessors must
    // then answer null and 0 instead of reading.
    detached.attachData(nullptr, 0);
    EXPECT_EQ(detached.getErrorDetails(), nullptr);
    EXPECT_EQ(detached.getErrorCode(), 0u);
}

// The text ends at the first zero byte or after eight characters, whichever comes first. "4.70E"
// ignores the X and Y behind its zero, and "12.3456789" is cut to "12.34567". An all-zero or
// absent reply gives the default version.
TEST(SmartReplies, FirmwareVersionText) {
    struct Case {
        Bytes reply;
        CVersion version;
    };
    const Case cases[] = {
        {cat({{'3', '.', '1', '0'}, zeros(20)}), CVersion(L"3.10")},
        {cat({{'4', '.', '7', '0', 'E', 0, 'X', 'Y'}, zeros(16)}), CVersion(L"4.70E")},
        {cat({{'1', '2', '.', '3', '4', '5', '6', '7', '8', '9'}, zeros(14)}), CVersion(L"12.34567")},
        {zeros(24), CVersion()},
    };
    for (const Case& c : cases) {
        CQ7_AUX_GetFwVersion_Cmd command;
        fill(command, c.reply);
        EXPECT_EQ(command.getVersion(), c.version);
    }
    CQ7_AUX_GetFwVersion_Cmd detached;
    detached.attachData(nullptr, 0);
    EXPECT_EQ(detached.getVersion(), CVersion());
}

// The key reply is two 64-byte halves, so the exponent starts at offset 64 and is null once the
// block is gone.
TEST(SmartReplies, SessionReplies) {
    CQ7PSSRSAGetDevicePublicKeyCmd key;
    fill(key, cat({pattern(64, 0x01), pattern(64, 0x81)}));
    ASSERT_EQ(key.getExponent(), key.CPrivateCommand::getData() + 64);
    EXPECT_EQ(Bytes(key.getExponent(), key.getExponent() + 64), pattern(64, 0x81));
    key.attachData(nullptr, 0);
    EXPECT_EQ(key.getExponent(), nullptr);

    CQ7PSSGetSecureSessionTypeCmd type;
    // Just the first two bytes count, low byte first: 03 01 gives 0x0103, and the FF bytes behind
    // them must not leak into the result.
    fill(type, {0x03, 0x01, 0xFF, 0xFF});
    EXPECT_EQ(type.getType(), 0x0103);
}

// The area reply is four words, each with the low byte first. isFlagSet looks at the third word
// and not at the one flags() returns, as the later fills show by changing that word alone.
TEST(SmartReplies, PrivateAreaWords) {
    CQ7_PRA_GetAreaParameters_Cmd area(1);
    fill(area, cat({le32(0x00F00000), le32(0x00100000), le32(1), le32(3)}));
    EXPECT_EQ(area.size(), 0x00F00000u);
    EXPECT_EQ(area.flags(), 0x00100000u);
    EXPECT_TRUE(area.isFlagSet());
    EXPECT_EQ(area.getParam3(), 3u);
    // 0x100 has a zero low byte, so the test fails if the word is narrowed to one byte before the
    // comparison.
    fill(area, cat({le32(0), le32(0), le32(0x100), le32(0)}));
    EXPECT_TRUE(area.isFlagSet());  // any non-zero word 2
    fill(area, cat({le32(0), le32(0), le32(0), le32(0)}));
    EXPECT_FALSE(area.isFlagSet());

    CQ7_PRA_GetConfigurationBoundaries_Cmd bounds(1);
    fill(bounds, le32(2048));
    EXPECT_EQ(bounds.getValue(), 2048u);
    CQ7_PRA_CalcClosestValidSize_Cmd closest(1, 1000, 1);
    fill(closest, le32(1024));
    EXPECT_EQ(closest.getSize(), 1024u);
    CQ7CfgCalcValidDomainSizeCmd domainSize(2, 1000, 1);
    fill(domainSize, le32(4096));
    EXPECT_EQ(domainSize.getSize(), 4096u);
}

// Without a block each accessor returns 0 or false and logs its own report, so four calls give
// four reports.
TEST(SmartReplies, AccessorsWithoutDataBlockReportIt) {
    LogCapture& log = LogCapture::instance();
    CQ7_PRA_GetAreaParameters_Cmd area(1);
    area.attachData(nullptr, 0);
    // Cleared after the setup, so that the count covers the accessor calls alone.
    log.clear();
    EXPECT_EQ(area.size(), 0u);
    EXPECT_EQ(area.flags(), 0u);
    EXPECT_FALSE(area.isFlagSet());
    EXPECT_EQ(area.getParam3(), 0u);
    EXPECT_EQ(log.count(L"vex_assert --- [pData] (Q7PACommands"), 4);

    CQ7_PRA_GetConfigurationBoundaries_Cmd bounds(1);
    bounds.attachData(nullptr, 0);
    log.clear();
    EXPECT_EQ(bounds.getValue(), 0u);
    EXPECT_EQ(log.count(L"vex_assert --- [pData]"), 1);

    CQ7CfgCalcValidDomainSizeCmd domainSize(2, 1000, 1);
    domainSize.attachData(nullptr, 0);
    EXPECT_EQ(domainSize.getSize(), 0u);
}

// The reply is a count byte followed by eight-byte records. The count is returned as the drive
// gave it, but record access is also limited by the number asked for: a count of 5 against room
// for 4 still yields just four records. The header is withheld when the count is zero or exceeds
// the number asked for.
TEST(SmartReplies, DomainConfigurationRecords) {
    const Bytes first = cat({{2, 0}, le16(0x0001), le32(0x0001F000)});
    const Bytes second = cat({{3, 1}, le16(0x0008), le32(0x00001000)});
    struct Case {
        const char* name;
        unsigned char asked;
        Bytes reply;  // count byte and records, the rest stays zero
        unsigned char count;
        int domains;  // records getDomain gives
        bool header;
    };
    const Case cases[] = {
        {"two of four", 4, cat({{2}, first, second}), 2, 2, true},
        {"count above the records asked", 4, cat({{5}, first, second, first, second}), 5, 4, false},
        {"count equal to the records asked", 2, cat({{2}, first, second}), 2, 2, true},
        {"none", 4, {0}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQ7CfgGetDeviceCfgCmd command(c.asked);
        EXPECT_EQ(command.getDataLength(), 8u * c.asked + 1);
        fill(command, c.reply);
        EXPECT_EQ(command.getDomainCount(), c.count);
        // Six indexes go beyond the largest request of four, so the null result past the end is
        // tested in every case.
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const unsigned char* record = command.getDomain(i);
            if (i < c.domains) {
                // Record i starts after the count byte at 1 + 8 * i, so index 2 is at offset 17.
                ASSERT_EQ(record, command.getData() + 1 + 8 * i);
                EXPECT_EQ(Bytes(record, record + 8), i % 2 == 0 ? first : second);
            } else {
                EXPECT_EQ(record, nullptr);
            }
        }
        EXPECT_EQ(command.getHeader(), c.header ? command.getData() + 1 : nullptr);
    }
}

// Type and unit take one byte each, flags two and sectors four, both low byte first: 09 80 reads
// as 0x8009 and 78 56 34 12 as 0x12345678.
TEST(SmartReplies, DomainRecordLayout) {
    const Bytes bytes = {0x02, 0x01, 0x09, 0x80, 0x78, 0x56, 0x34, 0x12};
    const Q7DomainRecord record = Q7DomainRecord::read(bytes.data());
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.lun, 1);
    EXPECT_EQ(record.flags, 0x8009);
    EXPECT_EQ(record.sectors, 0x12345678u);

    // The 0xCC filler would show up in the comparison if write skipped any of the eight bytes.
    Bytes written(8, 0xCC);
    record.write(written.data());
    EXPECT_EQ(written, bytes);

    Q7DomainRecord add;
    add.type = 3;
    add.lun = 255;
    add.flags = 0x0008;
    add.sectors = 0x00010000;
    Bytes addBytes(8);
    add.write(addBytes.data());
    // The add command sends the written record unchanged, so the record's layout is also the
    // layout on the wire.
    CQ7CfgDomainAddCmd command(addBytes.data());
    EXPECT_EQ(dataOf(command), Bytes({3, 255, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00}));

    // Reading from null gives a zero record, so a null from getDomain can be passed straight in.
    const Q7DomainRecord none = Q7DomainRecord::read(nullptr);
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.sectors, 0u);
}

}  // namespace
