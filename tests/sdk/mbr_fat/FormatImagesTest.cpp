// Formats image files of the sizes around every boundary of the formatter's
// tables and records what each should hold in manifest.txt; the native check
// (check_images.py) then reads them with sfdisk, fdisk, fsck.fat and mtools.

#include "FatServices.h"
#include "FormatConfig.h"
#include "MbrFatSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

using namespace qh::test;
using vorn::CFatServices;

namespace {

struct ImageCase {
    const char* name;
    int kind;
    unsigned long sectors;
    unsigned char sectorsPerTrack;
    unsigned short cylinders;
    unsigned char heads;
    bool superfloppy;
    const char* label;  // null: no label entry
    bool bootable;
    bool junk;  // the drive held old data (administrators only)
    // What the partition and the file system should be.
    unsigned long start;
    unsigned long partitionSectors;
    unsigned char type;
    int bits;
    unsigned int spc;
};

// Small drives: 32 sectors per track and 16 heads; large ones 63 and 255.
// P = partition sectors; the partition starts at the sectors per track.
const ImageCase kCases[] = {
    // FAT12 with 4, then 8 sectors per cluster; the partition type changes at 32680.
    {"f12_p4000", 1, 0x4000 + 32, 32, 32, 16, false, "QH FAT12", true, true, 32, 0x4000, 0x01, 12, 4},
    {"f12_p4001", 1, 0x4001 + 32, 32, 32, 16, false, "QH FAT12", true, false, 32, 0x4001, 0x01, 12, 8},
    {"f12_p32679", 1, 32679 + 32, 32, 64, 16, false, "TYPE01", true, false, 32, 32679, 0x01, 12, 8},
    {"f12_p32680", 1, 32680 + 32, 32, 64, 16, false, "TYPE04", true, false, 32, 32680, 0x04, 12, 8},
    // More clusters than FAT12 can number: FAT16 with 1 sector per cluster.
    {"f16_p8000", 1, 0x8000 + 32, 32, 64, 16, false, "QH FAT16", true, true, 32, 0x8000, 0x04, 16, 1},
    {"f16_p8001", 1, 0x8001 + 63, 63, 2, 255, false, "QH FAT16", true, false, 63, 0x8001, 0x04, 16, 1},
    {"f16_pffff", 1, 0xFFFF + 63, 63, 4, 255, false, "QH FAT16", true, false, 63, 0xFFFF, 0x04, 16, 1},
    {"f16_p10000", 1, 0x10000 + 63, 63, 4, 255, false, "QH FAT16", true, false, 63, 0x10000, 0x06, 16, 1},
    {"f16_p10001", 1, 0x10001 + 63, 63, 4, 255, false, "QH FAT16", true, true, 63, 0x10001, 0x06, 16, 2},
    {"f16_p3fffc", 1, 0x3FFFC + 63, 63, 16, 255, false, "TYPE06", true, false, 63, 0x3FFFC, 0x06, 16, 4},
    {"f16_p3fffd", 1, 0x3FFFD + 63, 63, 16, 255, false, "TYPE0E", true, false, 63, 0x3FFFD, 0x0E, 16, 4},
    // The largest FAT16: a 2 GiB drive, 32 KiB clusters.
    {"f16_t2g", 1, 4194304, 63, 261, 255, false, "QH 2GB", true, false, 63, 4194304 - 63, 0x0E, 16, 64},
    // No cylinders reported: 4 heads instead of 2, the drive cut to whole cylinders of 4 x 63.
    {"f16_c0", 1, 1000000, 63, 0, 2, false, "CUT", true, false, 63, 999936 - 63, 0x0E, 16, 16},
    // An empty label: an entry without a name.
    {"f12_emptylabel", 1, 0x2000 + 32, 32, 16, 16, false, "", true, true, 32, 0x2000, 0x01, 12, 4},
    // Inactive partition, no label entry.
    {"f16_nolabel", 1, 0x20000 + 63, 63, 8, 255, false, nullptr, false, false, 63, 0x20000, 0x06, 16, 2},
    // A 1.44 MB floppy without partition table.
    {"sf_f12_1440k", 1, 2880, 18, 80, 2, true, "FLOPPY", true, true, 0, 2880, 0, 12, 4},
    {"sf_f32", 2, 0x82000, 63, 0x82000 / (63 * 255), 255, true, "SUPER32", true, false, 0, 0x82000, 0, 32, 8},
    // FAT32 at each change of cluster size.
    // FAT32 asked for where FAT32's 65525 clusters do not fit: FAT16.
    {"f32_t65527", 2, 65527, 63, 4, 255, false, "QH FAT32", true, true, 63, 65527 - 63, 0x04, 16, 1},
    {"f32_p66580", 2, 66580 + 63, 63, 5, 255, false, "QH FAT32", true, true, 63, 66580, 0x06, 16, 2},
    {"f32_p66581", 2, 66581 + 63, 63, 5, 255, false, "QH FAT32", true, true, 63, 66581, 0x0B, 32, 1},
    {"f32_p81fff", 2, 0x81FFF + 63, 63, 33, 255, false, "QH FAT32", true, false, 63, 0x81FFF, 0x0B, 32, 1},
    // One cluster more than the size computation counts (it takes 33 sectors
    // off, FAT32 reserves 32): the FATs grow by a sector to hold its entry.
    {"f32_p70101", 2, 70101 + 63, 63, 4, 255, false, "COVERED", true, false, 63, 70101, 0x0B, 32, 1},
    {"f32_p82000", 2, 0x82000 + 63, 63, 33, 255, false, "QH FAT32", true, true, 63, 0x82000, 0x0B, 32, 8},
    {"f32_p1000000", 2, 0x1000000 + 63, 63, 1044, 255, false, "QH 8GB", true, false, 63, 0x1000000, 0x0B, 32, 16},
    {"f32_p2000000", 2, 0x2000000 + 63, 63, 2088, 255, false, "QH 16GB", true, false, 63, 0x2000000, 0x0B, 32, 32},
    {"f32_p4000000", 2, 0x4000000 + 63, 63, 4177, 255, false, "QH 32GB", true, true, 63, 0x4000000, 0x0B, 32, 64},
    // Kind chosen by the capacity of a drive without partition table: FAT up to 1 GiB.
    {"k0_t2097152", 0, 2097152, 63, 130, 255, false, "AUTO", true, false, 63, 2097152 - 63, 0x0E, 16, 32},
    {"k0_t2097154", 0, 2097154, 63, 130, 255, false, "AUTO", true, false, 63, 2097154 - 63, 0x0B, 32, 8},
};

class FormatImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(FormatImages, FormatsAndRecordsTheExpectedLayout) {
    const ImageCase& c = GetParam();
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    auto disk = newImage(name + L".img", c.sectors);
    ASSERT_TRUE(disk->isOpen());
    disk->setGeometry(c.sectorsPerTrack, c.cylinders, c.heads);
    if (c.junk) disk->fillJunk(0, std::min<unsigned long>(c.sectors, 262144));

    NullDrive drive;
    std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(drive.handle, c.kind, 0, disk.get()));
    ASSERT_NE(nullptr, fat);
    vorn::CFormatConfigFat config;
    config.setQuickFormat(false);
    config.setMbrFlag(c.bootable);
    config.setSuperfloppy(c.superfloppy);
    if (c.label != nullptr) {
        config.setVolumeLabel(c.label);
    } else {
        config.setLabelFlag(false);
    }
    ASSERT_EQ(vorn::kStatusOk, fat->format(config, nullptr, 0));

    // What the tools cannot tell: the fields this formatter sets its own way.
    std::vector<unsigned char> boot = disk->peek(c.start);
    EXPECT_EQ(c.spc, boot[13]);
    EXPECT_EQ(c.start, le32(boot, 28)) << "hidden sectors";
    EXPECT_EQ(c.superfloppy ? 0xF0 : 0xF8, boot[21]);
    const size_t ext = c.bits == 32 ? 64 : 36;
    EXPECT_EQ(c.superfloppy ? 0x00 : 0x80, boot[ext]);
    EXPECT_EQ(0x29, boot[ext + 2]);
    EXPECT_EQ(c.bits == 32 ? "VEX02.02" : "VEX01.02", text(boot, 3, 8));
    EXPECT_EQ(c.bits == 32 ? "FAT32   " : (c.bits == 16 ? "FAT16   " : "FAT12   "), text(boot, ext + 18, 8));
    if (c.bits == 32) {
        EXPECT_EQ(boot, disk->peek(c.start + 6)) << "backup boot sector";
        std::vector<unsigned char> info = disk->peek(c.start + 1);
        EXPECT_EQ("RRaA", text(info, 0, 4));
        EXPECT_EQ("rrAa", text(info, 484, 4));
        EXPECT_EQ(0xFFFFFFFFu, le32(info, 488));
        EXPECT_EQ(2u, le32(info, 492));
        EXPECT_EQ(info, disk->peek(c.start + 7));
    }
    if (!c.superfloppy) {
        std::vector<unsigned char> mbr = disk->peek(0);
        EXPECT_EQ(c.type, mbr[446 + 4]);
        EXPECT_EQ(c.start, le32(mbr, 446 + 8));
        EXPECT_EQ(c.partitionSectors, le32(mbr, 446 + 12));
    }

    // name, superfloppy, start, partition sectors, type, boot flag, bits, sectors per cluster, label
    std::wstring dir = imageDir();
    std::ofstream out(std::string(dir.begin(), dir.end()) + "\\manifest.txt", std::ios::app);
    char line[256];
    std::snprintf(line, sizeof line, "%s\t%d\t%lu\t%lu\t%d\t%d\t%d\t%u\t%s\n", c.name, c.superfloppy ? 1 : 0, c.start,
                  c.partitionSectors, c.type, c.bootable ? 0x80 : 0, c.bits, c.spc,
                  c.label == nullptr ? "-" : (c.label[0] == '\0' ? "<empty>" : c.label));
    out << line;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, FormatImages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// The manifest starts empty in each run.
class ManifestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::wstring path = imageDir() + L"\\manifest.txt";
        DeleteFileW(path.c_str());
    }
};

::testing::Environment* const g_manifest = ::testing::AddGlobalTestEnvironment(new ManifestEnvironment);

}  // namespace
