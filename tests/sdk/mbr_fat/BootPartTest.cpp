// Boot-sector parts, directory entries and the format options on their own.

#include "BootCode.h"
#include "FatBootPart.h"
#include "FileEntry.h"
#include "FormatConfig.h"
#include "MbrFatSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qh::test;

namespace {

// A short jump counts from the end of its own two bytes, so 0x3C lands on 60 + 2 = 62 and 0x58 on
// 88 + 2 = 90. The jump byte, the start of the code and bootCode() have to move together, which is
// why each row ties them to one offset.
TEST(BootPart, TemplatesJumpToTheirBootCode) {
    vorn::CFat1216BootPart fat;
    vorn::CFat32BootPart fat32;
    const struct {
        vorn::CFatBootPart* part;
        unsigned char jump;
        size_t code;
        unsigned int sectors;
    } rows[] = {{&fat, 0x3C, 62, 1}, {&fat32, 0x58, 90, 3}};
    for (const auto& r : rows) {
        const unsigned char* t = r.part->getTemplate();
        EXPECT_EQ(0xEB, t[0]);
        EXPECT_EQ(r.jump, t[1]);
        EXPECT_EQ(0x90, t[2]);
        EXPECT_EQ(r.code, size_t(t[1]) + 2);
        EXPECT_EQ(0x55, t[510]);
        EXPECT_EQ(0xAA, t[511]);
        const std::string code(reinterpret_cast<const char*>(t) + r.code, 510 - r.code);
        EXPECT_NE(std::string::npos, code.find("Non-system disk"));
        // bootCode() has to point into the part's own image, at the offset the jump reaches, so it
        // is compared with image() and not with the template t.
        r.part->setImage(t);
        EXPECT_EQ(r.part->image() + r.code, r.part->bootCode());
        EXPECT_EQ(r.sectors, r.part->sectorCount());
    }
}

TEST(BootPart, OwnTypeFromTheTypeText) {
    // The FAT12/16 part reads its type text at offset 54 and the FAT32 part at 82. The digits
    // decide, not the letters around them: "XX16XX  " counts as FAT16 although it lacks "FAT",
    // while "FAT     " belongs to neither part.
    const struct {
        const char* text;
        bool fat1216;
        bool fat32;
    } rows[] = {{"FAT12   ", true, false},  {"FAT16   ", true, false},  {"FAT32   ", false, true},
                {"FAT     ", false, false}, {"        ", false, false}, {"XX16XX  ", true, false}};
    for (const auto& r : rows) {
        unsigned char image[512] = {};
        // The same text goes into both fields, which do not overlap (54 to 61 and 82 to 89), so
        // one image shows that each part accepts its own kind and refuses the other's.
        std::memcpy(image + 54, r.text, 8);
        std::memcpy(image + 82, r.text, 8);
        vorn::CFat1216BootPart fat;
        vorn::CFat32BootPart fat32;
        fat.setImage(image);
        fat32.setImage(image);
        EXPECT_EQ(r.fat1216, fat.isOwnType()) << r.text;
        EXPECT_EQ(r.fat32, fat32.isOwnType()) << r.text;
    }
}

// The label field holds 11 bytes at offset 43, so callers of getLabel() need 12 with the
// terminator. Longer names are cut without an error.
TEST(BootPart, LabelsAreBlankPaddedAndReadBackTrimmed) {
    vorn::CFat1216BootPart part;
    char label[12];
    EXPECT_FALSE(part.getLabel(label)) << "an empty field";
    EXPECT_TRUE(part.setLabel("MY DRIVE"));
    EXPECT_EQ("MY DRIVE   ", text(std::vector<unsigned char>(part.image(), part.image() + 512), 43, 11));
    ASSERT_TRUE(part.getLabel(label));
    EXPECT_STREQ("MY DRIVE", label);
    EXPECT_TRUE(part.setLabel("TWELVE CHARS"));
    ASSERT_TRUE(part.getLabel(label));
    EXPECT_STREQ("TWELVE CHAR", label);
    // An empty or null label makes setLabel() return false, yet it still writes "NO NAME".
    // getLabel() treats that text as no label: it returns false and empties the caller's buffer,
    // so the earlier "TWELVE CHAR" does not linger.
    for (const char* none : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(part.setLabel(none));
        EXPECT_EQ(0, std::memcmp(part.image() + 43, "NO NAME    ", 11));
        EXPECT_FALSE(part.getLabel(label));
        EXPECT_STREQ("", label);
    }
}

// The sector total has a 16-bit field at 19 and a 32-bit one at 32, and just one of them is
// filled: 0xFFFF still fits the first, 0x10000 moves to the second and leaves 0 behind.
// getLayout() has to return the total from whichever is in use.
TEST(BootPart, LayoutAsBuilt) {
    const struct {
        unsigned long total;
        unsigned long field19;
        unsigned long field32;
    } rows[] = {{0xFFFF, 0xFFFF, 0}, {0x10000, 0, 0x10000}};
    for (const auto& r : rows) {
        vorn::CFat1216BootPart part;
        part.setImage(part.getTemplate());
        part.build(false, 16, 2, 129, r.total, 63, 255, 63, "X", false);
        std::vector<unsigned char> b(part.image(), part.image() + 512);
        EXPECT_EQ(r.field19, le16(b, 19));
        EXPECT_EQ(r.field32, le32(b, 32));
        unsigned long hidden = 0, reserved = 0, fat = 0, total = 0;
        part.getLayout(hidden, reserved, fat, total);
        EXPECT_EQ(63u, hidden);
        EXPECT_EQ(1u, reserved);
        EXPECT_EQ(129u, fat);
        EXPECT_EQ(r.total, total);
        EXPECT_EQ(512u, le16(b, 17)) << "root entries";
        EXPECT_EQ(2, b[16]);
        EXPECT_EQ(0x29, b[38]);
    }
    vorn::CFat32BootPart part;
    part.setImage(part.getTemplate());
    // More than 16 bits of FAT sectors, as a partition above 256 GiB needs.
    part.build(false, 32, 64, 0x12345, 0x90000000, 63, 255, 2048, "BIG", false);
    unsigned long hidden = 0, reserved = 0, fat = 0, total = 0;
    part.getLayout(hidden, reserved, fat, total);
    EXPECT_EQ(2048u, hidden);
    EXPECT_EQ(32u, reserved);
    EXPECT_EQ(0x12345u, fat);
    EXPECT_EQ(0x90000000u, total);
    std::vector<unsigned char> b(part.image(), part.image() + 3 * 512);
    EXPECT_EQ(2u, le32(b, 44)) << "root cluster";
    EXPECT_EQ(1u, le16(b, 48));
    EXPECT_EQ(6u, le16(b, 50));
    // FAT32 leaves the 16-bit root entry count, sector total and FAT size at zero. The values are
    // unsigned, so a zero sum proves that each of them is zero.
    EXPECT_EQ(0u, le16(b, 17) + le16(b, 19) + le16(b, 22));
    EXPECT_EQ(0x55, b[512 + 510]);
    EXPECT_EQ(0x55, b[1024 + 510]);
    for (size_t i = 1024; i < 1024 + 510; ++i) ASSERT_EQ(0, b[i]) << "third sector";
}

// The first argument of build() chooses whether the image's OEM name, media byte, drive number and
// byte 38 stay. The type text at 54 is rewritten even then, since it follows from the FAT width
// passed in.
TEST(BootPart, KeepLeavesTheImagesOwnFieldsAlone) {
    unsigned char image[512];
    std::memcpy(image, vorn::fat1216BootTemplate(), 512);
    std::memcpy(image + 3, "OTHEROEM", 8);
    image[21] = 0xF9;
    image[36] = 0x81;
    image[38] = 0x28;
    vorn::CFat1216BootPart part;
    part.setImage(image);
    part.build(true, 12, 4, 12, 16384, 32, 16, 32, "KEEP", false);
    EXPECT_EQ(0, std::memcmp(part.image() + 3, "OTHEROEM", 8));
    EXPECT_EQ(0xF9, part.image()[21]);
    EXPECT_EQ(0x81, part.image()[36]);
    EXPECT_EQ(0x28, part.image()[38]);
    EXPECT_EQ(0, std::memcmp(part.image() + 54, "FAT12   ", 8));
    // Building again over the same image without keeping replaces all four fields. The last
    // argument is now true, which gives media byte 0xF0 and drive number 0, the values of a drive
    // without a partition table.
    part.build(false, 12, 4, 12, 16384, 32, 16, 32, "KEEP", true);
    EXPECT_EQ(0, std::memcmp(part.image() + 3, "VEX01.02", 8));
    EXPECT_EQ(0xF0, part.image()[21]);
    EXPECT_EQ(0x00, part.image()[36]);
    EXPECT_EQ(0x29, part.image()[38]);
}

TEST(FileEntry, NameAndVolumeLabelAttribute) {
    vorn::CFileEntry entry;
    for (int i = 0; i < 32; ++i) ASSERT_EQ(0, entry.data()[i]);
    entry.setName("LONGER THAN ELEVEN");
    EXPECT_EQ(0, std::memcmp(entry.data(), "LONGER THAN", 11));
    entry.setVolumeLabel(true);
    EXPECT_EQ(0x08, entry.data()[11]);
    entry.setVolumeLabel(false);
    EXPECT_EQ(0x00, entry.data()[11]);
    vorn::CFileEntry shortName;
    shortName.setName("AB");
    EXPECT_EQ(0, std::memcmp(shortName.data(), "AB         ", 11));
    // An empty name leaves the 11 bytes zero and is not padded with blanks as "AB" is. The
    // formatter's label entry for an empty label depends on this.
    vorn::CFileEntry empty;
    empty.setName("");
    for (int i = 0; i < 32; ++i) ASSERT_EQ(0, empty.data()[i]);
}

TEST(FormatConfig, Defaults) {
    vorn::CFormatConfigFat config;
    EXPECT_EQ(0u, config.getFatType());
    EXPECT_FALSE(config.hasMbrImage());
    EXPECT_FALSE(config.hasBootImage());
    EXPECT_TRUE(config.quickFormat());
    EXPECT_TRUE(config.mbrFlag());
    EXPECT_FALSE(config.hasGeometry());
    EXPECT_FALSE(config.superfloppy());
    EXPECT_STREQ("", config.volumeLabel());
    EXPECT_TRUE(config.labelFlag());
    EXPECT_EQ(2u, vorn::CFormatConfigFat(2).getFatType());

    // The flag is cleared first, so that the check below can only pass if setVolumeLabel() turned
    // it on. The 16 letters are cut to the 11 that a FAT label can hold.
    config.setLabelFlag(false);
    config.setVolumeLabel("ABCDEFGHIJKLMNOP");
    EXPECT_STREQ("ABCDEFGHIJK", config.volumeLabel());
    EXPECT_TRUE(config.labelFlag()) << "setting a label turns the flag on";
    config.setVolumeLabel(nullptr);
    EXPECT_STREQ("", config.volumeLabel());
}

}  // namespace
