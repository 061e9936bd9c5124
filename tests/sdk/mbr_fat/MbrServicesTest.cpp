// The master boot record image: entries, validity, the signature, sector-0
// I/O and the file-system kind recorded for a partition.

#include "BootCode.h"
#include "LogCapture.h"
#include "MBRServices.h"
#include "MbrFatSupport.h"
#include "RightsMode.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qh::test;
using vorn::CMBRServices;

namespace {

// The four 16-byte entries start at byte 446, so entry 3 covers bytes 494 to 509. The index is not
// checked; callers pass 0 to 3.
const unsigned char* entryOf(const CMBRServices& mbr, int i) {
    return mbr.image() + 446 + 16 * i;
}

// Puts the little-endian value together byte by byte. The top byte is cast first, because shifting
// it by 24 as a signed int could reach the sign bit.
uint32_t entry32(const CMBRServices& mbr, int i, int at) {
    const unsigned char* p = entryOf(mbr, i) + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

TEST(MbrEntry, DriveOf1000CylindersSpansCylinderZeroToTheLast) {
    CMBRServices mbr;
    const unsigned long total = 63ul * 255 * 1000;
    ASSERT_EQ(total, 16065000u);
    // 63 hidden sectors are given, so the count passed in, 16065000 - 63 = 16064937, is expected
    // unchanged in the entry.
    ASSERT_EQ(vorn::kStatusOk, mbr.setPartition(true, total - 63, total, 63, 255, 63, 0x0B, 1));
    const unsigned char* e = entryOf(mbr, 1);
    EXPECT_EQ(0x80, e[0]);
    EXPECT_EQ(1, e[1]);  // start head
    EXPECT_EQ(1, e[2]);  // start sector, cylinder bits 8-9 clear
    EXPECT_EQ(0, e[3]);
    EXPECT_EQ(0x0B, e[4]);
    EXPECT_EQ(254, e[5]);
    // The last cylinder is 999 = 0x3E7. Its bits 8-9 (3) go into the top two bits of the sector
    // byte, giving 63 | 0xC0, and the low byte 0xE7 follows in e[7].
    EXPECT_EQ(63 | 0xC0, e[6]);
    EXPECT_EQ(0xE7, e[7]);
    EXPECT_EQ(63u, entry32(mbr, 1, 8));
    EXPECT_EQ(16064937u, entry32(mbr, 1, 12));
    // setPartition itself adds the 0x55 0xAA signature; nothing else in this test sets it.
    EXPECT_EQ(0x55, mbr.image()[510]);
    EXPECT_EQ(0xAA, mbr.image()[511]);
    // Only entry 1 was written.
    for (int i : {0, 2, 3})
        for (int b = 0; b < 16; ++b) EXPECT_EQ(0, entryOf(mbr, i)[b]) << i;
}

TEST(MbrEntry, WithoutHiddenSectorsThePartitionStartsAtTheSectorsPerTrack) {
    CMBRServices mbr;
    ASSERT_EQ(vorn::kStatusOk, mbr.setPartition(false, 20000, 20097, 63, 16, 0, 0x04, 0));
    EXPECT_EQ(0x00, entryOf(mbr, 0)[0]);
    EXPECT_EQ(63u, entry32(mbr, 0, 8));
    // With 0 hidden sectors the start falls back to 63, and these come off the count: 20000 - 63 =
    // 19937.
    EXPECT_EQ(20000u - 63, entry32(mbr, 0, 12));
}

TEST(MbrEntry, ZeroHeadsOrSectorsPerTrackOrABadIndexChangeNothing) {
    CMBRServices mbr;
    struct Case {
        unsigned char heads;
        // Passed as the sectors per track, which is also the fallback start of the partition.
        unsigned short start;
        unsigned int index;
    } cases[] = {{0, 63, 0}, {255, 0, 0}, {255, 63, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(vorn::kStatusWrongParameters, mbr.setPartition(true, 1000, 1063, c.start, c.heads, 63, 6, c.index));
        // The whole sector is compared, so a signature written before the parameter check would
        // show up as well.
        for (int b = 0; b < 512; ++b) ASSERT_EQ(0, mbr.image()[b]) << b;
    }
}

TEST(MbrEntry, ValidityNeedsAnEndHeadAndABootFlagOf0x80Or0) {
    struct Case {
        unsigned char flag;
        unsigned char endHead;
        vorn::STATUS expected;
    } cases[] = {
        {0x80, 0, 100}, {0x00, 0, 100}, {0x01, 7, 100}, {0x81, 7, 100}, {0x00, 7, 0}, {0x80, 1, 0}, {0x80, 255, 0},
    };
    for (const Case& c : cases) {
        unsigned char image[512] = {};
        unsigned char* e = image + 446 + 16 * 2;
        // Filler that is neither a valid boot flag nor zero, so a check that looked at the wrong
        // byte would give a different result.
        std::memset(e, 0x3C, 16);  // whatever the other bytes hold
        e[0] = c.flag;
        e[5] = c.endHead;
        // Start sector 0x1234, low byte first.
        e[8] = 0x34;
        e[9] = 0x12;
        e[10] = 0;
        e[11] = 0;
        CMBRServices mbr;
        mbr.setImage(image);
        EXPECT_EQ(c.expected, mbr.isValidEntry(2)) << int(c.flag) << " " << int(c.endHead);
        // A marker value: for an invalid entry getPartitionStart must leave the caller's variable
        // at 77.
        unsigned long first = 77;
        EXPECT_EQ(c.expected, mbr.getPartitionStart(2, first));
        EXPECT_EQ(c.expected == 0 ? 0x1234u : 77u, first);
    }
    CMBRServices mbr;
    EXPECT_EQ(vorn::kStatusWrongParameters, mbr.isValidEntry(4));
}

TEST(MbrImage, BootCodeAndClearingTouchOnlyTheirBytes) {
    unsigned char filled[512];
    std::memset(filled, 0x5A, sizeof filled);
    CMBRServices mbr;
    mbr.setImage(filled);
    mbr.clearEntry(3);
    for (int b = 0; b < 512; ++b) {
        // Entry 3 is bytes 494 to 509. It borders on the signature bytes 510 and 511, which must
        // keep their 0x5A.
        const bool inEntry3 = b >= 446 + 48 && b < 446 + 64;
        ASSERT_EQ(inEntry3 ? 0 : 0x5A, mbr.image()[b]) << b;
    }
    mbr.setBootCode(vorn::mbrBootCode());
    EXPECT_EQ(0, std::memcmp(mbr.image(), vorn::mbrBootCode(), 446));
    // The boot code ends at byte 445, so the first byte of the partition table must survive.
    EXPECT_EQ(0x5A, mbr.image()[446]);
    // Null arguments are ignored; the boot code set above must still be there.
    mbr.setBootCode(nullptr);
    mbr.setImage(nullptr);
    EXPECT_EQ(0, std::memcmp(mbr.image(), vorn::mbrBootCode(), 446));
}

TEST(MbrImage, BuiltInBootCodeCarriesTheLoaderMessagesAndLeavesTheDiskSignatureFree) {
    const unsigned char* code = vorn::mbrBootCode();
    // Built with an explicit length, because the code contains zero bytes that would otherwise end
    // the string. The search below includes each message's terminating zero.
    const std::string bytes(reinterpret_cast<const char*>(code), 446);
    for (const char* message :
         {"Invalid partition table", "Error loading operating system", "Missing operating system"})
        EXPECT_NE(std::string::npos, bytes.find(std::string(message) + '\0')) << message;
    // Bytes 440 to 443 hold the disk signature and 444 to 445 are reserved, so built-in code must
    // not reach them.
    for (int b = 440; b < 446; ++b) EXPECT_EQ(0, code[b]) << b;
}

TEST(MbrIo, WriteGoesToSectorZeroAndReadsBack) {
    NullDrive drive;
    auto disk = newImage(L"mbr-io.img", 64);
    ASSERT_TRUE(disk->isOpen());
    CMBRServices mbr(disk.get());
    mbr.setBootCode(vorn::mbrBootCode());
    ASSERT_EQ(0, mbr.setPartition(true, 1000, 1063, 63, 255, 63, 6, 0));
    ASSERT_EQ(vorn::kStatusOk, mbr.write(drive.handle));
    ASSERT_EQ(1u, disk->writes().size());
    EXPECT_EQ(0u, disk->writes()[0].lba);
    EXPECT_EQ(1u, disk->writes()[0].count);
    std::vector<unsigned char> sector = disk->peek(0);
    EXPECT_EQ(0, std::memcmp(sector.data(), mbr.image(), 512));

    // A second object with its own image, so the comparison shows what read() fetched from the
    // disk and not what was still in memory.
    CMBRServices back(disk.get());
    ASSERT_EQ(vorn::kStatusOk, back.read(drive.handle));
    EXPECT_EQ(0, std::memcmp(back.image(), mbr.image(), 512));
}

TEST(MbrIo, FailuresComeBackAsTheInterfaceStatus) {
    NullDrive drive;
    vorn::CDiskInterfaceNotSupported unsupported;
    CMBRServices mbr(&unsupported);
    EXPECT_EQ(vorn::kStatusNotSupported, mbr.read(drive.handle));
    EXPECT_EQ(vorn::kStatusNotSupported, mbr.write(drive.handle));

    auto disk = newImage(L"mbr-fail.img", 8);
    // Fails only the next write, which is the one made by failing.write below.
    disk->failWrite(1);
    disk->setReadStatus(vorn::kStatusCommunicationFailure);
    CMBRServices failing(disk.get());
    EXPECT_EQ(vorn::kStatusCommunicationFailure, failing.write(drive.handle));
    EXPECT_EQ(vorn::kStatusCommunicationFailure, failing.read(drive.handle));
}

// Places one type byte at a time in entry 3 and checks the kind returned: 1 for FAT12/16 types, 2
// for 0x0B, 0 for the others listed, 0x0C among them.
TEST(MbrFsType, TheEntrysTypeByteDecides) {
    struct Case {
        unsigned char type;
        int kind;
    } cases[] = {{0x01, 1}, {0x04, 1}, {0x06, 1}, {0x0E, 1}, {0x0B, 2}, {0x0C, 0}, {0x07, 0}, {0x83, 0}, {0x00, 0}};
    NullDrive drive;
    auto disk = newImage(L"mbr-type.img", 8);
    LogCapture& log = LogCapture::instance();
    for (const Case& c : cases) {
        std::vector<unsigned char> sector(512);
        // Only the type byte is set. Without a signature, boot flag or end head the kind is still
        // expected, so findPartFSType does not depend on isValidEntry's conditions.
        sector[446 + 16 * 3 + 4] = c.type;
        disk->poke(0, sector);
        // Both logs are cleared in each round, so the read count and messages below belong to this
        // type alone.
        disk->clearLog();
        log.clear();
        const int kind = CMBRServices::findPartFSType(drive.handle, 3, disk.get());
        if (runsAsLimitedUser()) {
            EXPECT_EQ(0, kind);
            EXPECT_EQ(0u, disk->reads()) << "a limited user's drive is not read";
            continue;
        }
        EXPECT_EQ(c.kind, kind) << int(c.type);
        EXPECT_EQ(1u, disk->reads());
        // The text goes on after "FAT" with " from device", so the FAT32 message cannot match it
        // by accident.
        EXPECT_EQ(c.kind == 1, log.contains(L"CMBRServices::findPartFSType - read FS type FAT from device"));
        EXPECT_EQ(c.kind == 2, log.contains(L"CMBRServices::findPartFSType - read FS type FAT32 from device"));
        if (c.kind == 2) {
            EXPECT_EQ(unsigned(vorn::LEVEL_DEBUG), log.levelsSeen());
        }
        // Another entry's type does not count.
        EXPECT_EQ(0, CMBRServices::findPartFSType(drive.handle, 2, disk.get()));
    }
    // Index 4 is past the table and gives 0, the same answer as an unknown type.
    EXPECT_EQ(0, CMBRServices::findPartFSType(drive.handle, 4, disk.get()));
}

TEST(MbrFsType, AFailedReadGivesUnknown) {
    NullDrive drive;
    auto disk = newImage(L"mbr-type-fail.img", 8);
    std::vector<unsigned char> sector(512);
    // A type that would give kind 1 if it were read, so the expected 0 can only come from the
    // failed read or from the limited user's skipped one.
    sector[446 + 4] = 0x06;
    disk->poke(0, sector);
    disk->setReadStatus(vorn::kStatusCommunicationFailure);
    LogCapture::instance().clear();
    EXPECT_EQ(0, CMBRServices::findPartFSType(drive.handle, 0, disk.get()));
    // A limited user's drive is not read, so nothing fails.
    EXPECT_EQ(!runsAsLimitedUser(),
              LogCapture::instance().contains(L"CMBRServices::findPartFSType - read MBR from device failed"));
    // ImageDisk counts a read before failing it, so exactly one attempt shows here and a retry
    // would be noticed.
    EXPECT_EQ(runsAsLimitedUser() ? 0u : 1u, disk->reads());
}

}  // namespace
