// The formatter's tables and size computation, and the choice of FAT kind.

#include "FatServices.h"
#include "LogCapture.h"
#include "MbrFatSupport.h"
#include "RightsMode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qh::test;
using vorn::CFatServices;

namespace {

// One boot sector and 32 root directory sectors leave 20480 - 33 = 20447, and two FATs of 15 leave
// 20417 for data. That is 5104 whole clusters, or 5106 entries with the two reserved ones. 15
// sectors hold 15 * 4096 / 12 = 5120 entries, whereas 14 would hold 4778.
TEST(FatSize, TheWorkedExample) {
    unsigned long data = 0, fat = 0;
    CFatServices::calcFatSize(20480, 4, 12, data, fat);
    EXPECT_EQ(20417u, data);
    EXPECT_EQ(15u, fat);
}

// Each row is one range of partition sizes with a fixed FAT width and cluster size. 4096 is the
// number of bits in a sector, so fat * 4096 / bits is the number of entries one FAT can hold, and
// it must reach the cluster count plus the two reserved entries.
TEST(FatSize, TheFatsCoverTheDataAndEverySectorIsUsed) {
    struct Row {
        int bits;
        unsigned int spc;
        unsigned long from, to;
    } rows[] = {{12, 4, 40, 0x4000},          {12, 8, 0x4001, 0x8000}, {16, 1, 0x8001, 0x10000},
                {16, 64, 0x200001, 0x400000}, {32, 1, 65527, 0x81FFF}, {32, 64, 0x4000000, 0x4100000}};
    for (const Row& r : rows) {
        // Takes at most 997 or so samples per range. The first row gets a step of 16344 / 997 + 1
        // = 17 and stops at 16377, so the upper end of a range is not necessarily tested.
        const unsigned long step = (r.to - r.from) / 997 + 1;
        for (unsigned long n = r.from; n <= r.to; n += step) {
            unsigned long data = 0, fat = 0;
            CFatServices::calcFatSize(n, r.spc, r.bits, data, fat);
            // The 33 sectors are subtracted for the FAT32 rows as well. The smallest case, n = 40,
            // leaves 7 sectors: two FATs of one sector and 5 of data.
            ASSERT_EQ(n - 33, data + 2 * fat) << n;
            ASSERT_GE(fat * 4096 / r.bits, data / r.spc + 2) << n;
            // Two sectors less per FAT would not hold the clusters that the four
            // freed sectors add: each FAT is at most one sector larger than needed.
            if (fat >= 2) {
                const unsigned long less = fat - 2;
                ASSERT_LT(less * 4096 / r.bits, (data + 4) / r.spc + 2) << n << " bits " << r.bits;
            }
        }
    }
}

// A partition size with the entry width and the sectors per cluster that getFatType() must give
// for it.
struct TypeRow {
    unsigned long sectors;
    int bits;
    unsigned int spc;
};

// The rows pair the last size of each range with the first of the next. Limit and cluster size
// double together, so limit / cluster size stays at 4096 for FAT12 (0x8000 / 8) and at 0x10000 for
// FAT16 (0x400000 / 64). Above the last limit the cluster stays at 64 sectors.
TEST(FatTables, Fat1216ClusterSizesByPartitionSize) {
    NullDrive drive;
    vorn::CFat1216Services fat(drive.handle);
    const TypeRow rows[] = {{1, 12, 4},         {0x4000, 12, 4},    {0x4001, 12, 8},     {0x8000, 12, 8},
                            {0x8001, 16, 1},    {0x10000, 16, 1},   {0x10001, 16, 2},    {0x20000, 16, 2},
                            {0x20001, 16, 4},   {0x40000, 16, 4},   {0x40001, 16, 8},    {0x80000, 16, 8},
                            {0x80001, 16, 16},  {0x100000, 16, 16}, {0x100001, 16, 32},  {0x200000, 16, 32},
                            {0x200001, 16, 64}, {0x400000, 16, 64}, {0xFFFFFFFF, 16, 64}};
    for (const TypeRow& r : rows) {
        int bits = 0;
        unsigned int spc = 0;
        fat.getFatType(r.sectors, bits, spc);
        EXPECT_EQ(r.bits, bits) << std::hex << r.sectors;
        EXPECT_EQ(r.spc, spc) << std::hex << r.sectors;
    }
}

// The cluster size jumps from 1 to 8 sectors at 0x82000. There 0x82000 / 8 = 66560 clusters remain
// before the FATs are taken off, which is still enough for the 65525 that a FAT32 needs. From
// 0x1000000 on, it doubles with the partition size up to 64.
TEST(FatTables, Fat32ClusterSizesByPartitionSize) {
    NullDrive drive;
    vorn::CFat32Services fat(drive.handle);
    const TypeRow rows[] = {{65527, 32, 1},      {0x81FFF, 32, 1},    {0x82000, 32, 8},    {0xFFFFFF, 32, 8},
                            {0x1000000, 32, 16}, {0x1FFFFFF, 32, 16}, {0x2000000, 32, 32}, {0x3FFFFFF, 32, 32},
                            {0x4000000, 32, 64}, {0xFFFFFFFF, 32, 64}};
    for (const TypeRow& r : rows) {
        int bits = 0;
        unsigned int spc = 0;
        fat.getFatType(r.sectors, bits, spc);
        EXPECT_EQ(r.bits, bits) << std::hex << r.sectors;
        EXPECT_EQ(r.spc, spc) << std::hex << r.sectors;
    }
}

// These limits are separate from those of getFatType(): the type byte changes at 32680 sectors,
// the entry width at 0x8001. 0x04 ends where the sector count no longer fits 16 bits. The FAT32
// type does not depend on the size.
TEST(FatTables, PartitionTypes) {
    NullDrive drive;
    vorn::CFat1216Services fat(drive.handle);
    vorn::CFat32Services fat32(drive.handle);
    const struct {
        unsigned long sectors;
        unsigned char type;
    } rows[] = {{1, 0x01},       {32679, 0x01},   {32680, 0x04},    {0xFFFF, 0x04},    {0x10000, 0x06},
                {0x3FFFC, 0x06}, {0x3FFFD, 0x0E}, {0x400000, 0x0E}, {0xFFFFFFFF, 0x0E}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.type, fat.getPartitionType(r.sectors)) << r.sectors;
        EXPECT_EQ(0x0B, fat32.getPartitionType(r.sectors));
    }
}

// The first byte is the media byte, 0xF0 for a superfloppy and 0xF8 otherwise, and the rest fills
// the reserved entries: two of 12 bits make 3 bytes, two of 16 bits make 4. FAT32 has a third
// entry, which ends the chain of the root directory in cluster 2. The closing 0x00 of each row is
// the first byte that must stay untouched.
TEST(FatTables, FirstBytesOfEachFat) {
    NullDrive drive;
    vorn::CFat1216Services fat(drive.handle);
    vorn::CFat32Services fat32(drive.handle);
    const struct {
        CFatServices* services;
        int bits;
        bool superfloppy;
        std::vector<unsigned char> expected;
    } rows[] = {
        {&fat, 12, false, {0xF8, 0xFF, 0xFF, 0x00}},
        {&fat, 12, true, {0xF0, 0xFF, 0xFF, 0x00}},
        {&fat, 16, false, {0xF8, 0xFF, 0xFF, 0xFF, 0x00}},
        {&fat32, 32, false, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}},
        {&fat32, 32, true, {0xF0, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}},
    };
    for (const auto& r : rows) {
        unsigned char sector[512] = {};
        r.services->getFirstFatBytes(sector, r.bits, r.superfloppy);
        EXPECT_EQ(r.expected, std::vector<unsigned char>(sector, sector + r.expected.size())) << r.bits;
        for (size_t i = r.expected.size(); i < 512; ++i) ASSERT_EQ(0, sector[i]);
    }
}

TEST(FatKind, ExplicitKinds) {
    NullDrive drive;
    auto disk = newImage(L"kind-explicit.img", 8);
    std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(drive.handle, 1, 0, disk.get()));
    std::unique_ptr<CFatServices> fat32(CFatServices::createFatServices(drive.handle, 2, 0, disk.get()));
    EXPECT_NE(nullptr, dynamic_cast<vorn::CFat1216Services*>(fat.get()));
    EXPECT_NE(nullptr, dynamic_cast<vorn::CFat32Services*>(fat32.get()));
    for (int kind : {3, -1, 255})
        EXPECT_EQ(nullptr, CFatServices::createFatServices(drive.handle, kind, 0, disk.get()));
    // The count covers all five calls above, the refused kinds included.
    EXPECT_EQ(0u, disk->reads()) << "an explicit kind reads nothing";
}

// Kind 0: the partition's recorded type, corrected by the drive's size, or
// the capacity alone when nothing is recorded (always for a limited user).
TEST(FatKind, DetectedFromThePartitionAndTheSize) {
    enum { NONE = 0, FAT = 1, FAT32 = 2 };
    const struct {
        unsigned char type;
        unsigned long sectors;
        unsigned long kb;
        int admin;    // the kind for an administrator
        int limited;  // and for a limited user
        const wchar_t* log;
    } rows[] = {
        {0x0B, 65526, 32763, FAT, FAT,
         L"CFatServices::createFatServices - file system type set to FAT because number of sectors: 65526 < 65527"},
        {0x0B, 65527, 32763, FAT32, FAT, nullptr},
        {0x0B, 8388608, 4194304, FAT32, FAT32, nullptr},
        {0x06, 4194304, 2097152, FAT, FAT32, nullptr},
        {0x0E, 4194305, 2097152, FAT32, FAT32,
         L"CFatServices::createFatServices - the file system type set to FAT32 because number of sectors: 4194305 > "
         L"4194304"},
        {0x01, 100000, 50000, FAT, FAT, nullptr},
        {0x00, 2097152, 1048576, FAT, FAT,
         L"CFatServices::createFatServices - detect FS type FAT according to device size"},
        {0x83, 2097154, 1048577, FAT32, FAT32,
         L"CFatServices::createFatServices - detect FS type FAT32 according to device size"},
        {0x00, 0, 0, NONE, NONE, L"CFatServices::createFatServices - detect FS type FAT according to device size"},
    };
    NullDrive drive;
    auto disk = newImage(L"kind-detect.img", 8);
    LogCapture& log = LogCapture::instance();
    for (const auto& r : rows) {
        std::vector<unsigned char> sector(512);
        // Only the first partition entry is filled in. The sector has no 0x55 0xAA at its end, so
        // detection has to work from the type byte without that mark.
        sector[446 + 4] = r.type;
        sector[446 + 5] = 1;
        disk->poke(0, sector);
        // Size and capacity are merely reported, so an image of 8 sectors can stand for a drive of
        // 8388608.
        disk->setReportedSectors(r.sectors);
        disk->setReportedCapacityKB(r.kb);
        log.clear();
        std::unique_ptr<CFatServices> services(CFatServices::createFatServices(drive.handle, 0, 0, disk.get()));
        const int expected = runsAsLimitedUser() ? r.limited : r.admin;
        // A null pointer passes through both casts as null, so a refused drive ends up as NONE.
        const int got = dynamic_cast<vorn::CFat32Services*>(services.get())     ? FAT32
                        : dynamic_cast<vorn::CFat1216Services*>(services.get()) ? FAT
                                                                                : NONE;
        EXPECT_EQ(expected, got) << std::hex << int(r.type) << std::dec << " " << r.sectors;
        // A limited user's run does not look at the partition, so the lines about a corrected type
        // cannot appear there. Rows of type 0x00 go by capacity in both modes and are compared in
        // both.
        if (r.log != nullptr && (!runsAsLimitedUser() || r.type == 0x00)) {
            EXPECT_TRUE(log.contains(r.log)) << r.log;
        }
    }
}

}  // namespace
