// The formatter's write plan, failures, progress, labels, quick format, the
// configuration's images and hook, and the volume serial number.

#include "FatServices.h"
#include "FormatConfig.h"
#include "MBRServices.h"
#include "MbrFatSupport.h"
#include "RightsMode.h"
#include "StatusCallback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

using namespace qh::test;
using vorn::CFatServices;

namespace {

// Stores each value before it throws, so the list is complete even when every call fails.
struct Progress : vorn::CProgressCallback {
    std::vector<unsigned short> values;
    bool fail = false;
    void onProgress(unsigned short percent) override {
        values.push_back(percent);
        if (fail) throw std::runtime_error("callback failure");
    }
};

// A test builds its drive with make(), sets m_config and calls run(), then checks the writes the
// image recorded and the sectors it holds. m_config outlives both make() and run(), so a test that
// loops over cases has to reset it or the settings of one case reach the next.
class Format : public ::testing::Test {
protected:
    // A FAT16 drive of 0x10000 + 63 sectors unless a test makes another.
    void make(const wchar_t* name, unsigned long sectors = 0x10000 + 63, unsigned char spt = 63,
              unsigned short cylinders = 4, unsigned char heads = 255) {
        // Releases the old image before the new one is created. Tests call make() repeatedly with
        // the same file name, and a plain assignment would open the new image while the old one
        // still existed.
        m_disk.reset();
        m_disk = newImage(name, sectors);
        // A failed assertion here leaves make() only; the calling test continues.
        ASSERT_TRUE(m_disk->isOpen());
        m_disk->setGeometry(spt, cylinders, heads);
    }
    // Asks the factory for new services on each call, so nothing is carried from one format to the
    // next except the image and m_config. When the factory returns none, the result is -1.
    vorn::STATUS run(int kind = 1, vorn::CProgressCallback* progress = nullptr) {
        std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(m_drive.handle, kind, 0, m_disk.get()));
        if (!fat) return -1;
        return fat->format(m_config, progress, 0);
    }
    std::vector<ImageDisk::Write> writes() const { return m_disk->writes(); }

    NullDrive m_drive;
    std::unique_ptr<ImageDisk> m_disk;
    vorn::CFormatConfigFat m_config;
};

// The image has 2048 sectors, but the drive reports 0. The formatter must go by the report and
// stop before it touches the disk.
TEST_F(Format, ADriveWithoutSectorsGives200BeforeAnyWrite) {
    make(L"b-nosectors.img", 2048);
    m_disk->setReportedSectors(0);
    EXPECT_EQ(vorn::kStatusCommunicationFailure, run());
    EXPECT_TRUE(writes().empty());
}

// The status of the geometry query reaches the caller unchanged and is not turned into a general
// format failure.
TEST_F(Format, TheGeometryQuerysStatusIsReturned) {
    make(L"b-geometry.img", 2048);
    m_disk->setGeometryStatus(vorn::kStatusNotSupported);
    EXPECT_EQ(vorn::kStatusNotSupported, run());
    EXPECT_TRUE(writes().empty());
}

// The partition starts after one track unless the configuration overrides it. With 40 sectors and
// 32 per track, 8 remain, fewer than the 33 that the boot sector and the root directory take. The
// last case starts at sector 20000 of 20000 and has nothing left.
TEST_F(Format, ImpossibleLayoutsFailBeforeAnyWrite) {
    struct Case {
        unsigned long sectors;
        unsigned char spt, heads;
        bool override;
        unsigned char overrideHeads;
        unsigned short overrideStart;
    } cases[] = {
        {40, 32, 16, false, 0, 0},         // too small for one cluster
        {20000, 0, 16, false, 0, 0},       // no sectors per track
        {20000, 32, 0, false, 0, 0},       // no heads
        {20000, 32, 16, true, 0, 32},      // heads overridden to 0
        {20000, 32, 16, true, 16, 0},      // partition overridden to start at sector 0
        {20000, 32, 16, true, 16, 20000},  // nothing left after the start
    };
    for (const Case& c : cases) {
        make(L"b-impossible.img", c.sectors, c.spt, 1, c.heads);
        // Drops the geometry override of the previous case.
        m_config = vorn::CFormatConfigFat();
        if (c.override) m_config.setGeometry(c.overrideHeads, c.overrideStart);
        EXPECT_EQ(vorn::kStatusFormatFailure, run()) << c.sectors << " " << int(c.spt) << " " << int(c.heads);
        EXPECT_TRUE(writes().empty());
    }
}

// FAT16 of 0x10000 sectors: 256 sectors per FAT, cleared in pieces of 64.
TEST_F(Format, WritePlanOfAFat16Partition) {
    make(L"b-plan16.img");
    m_config.setVolumeLabel("PLAN");
    ASSERT_EQ(vorn::kStatusOk, run());
    // With 254 sectors per FAT, 65536 - 33 - 508 = 64995 one-sector clusters remain. They need
    // 64997 entries, and 254 * 256 = 65024 are there; 253 sectors would hold only 64768.
    const unsigned long fat = le16(m_disk->peek(63), 22);
    ASSERT_EQ(254u, fat);
    const unsigned long fat1 = 64, fat2 = 64 + fat, root = 64 + 2 * fat;
    std::vector<ImageDisk::Write> expected = {{0, 1}, {63, 1}, {fat1, 1}, {fat2, 1}};
    // The first sector of each FAT is already written, so clearing starts at 1. The other 253
    // sectors go in pieces of 64, 64, 64 and 61, each written to the first FAT and then to the
    // second.
    for (unsigned long done = 1; done < fat; done += 64) {
        const unsigned int n = fat - done < 64 ? fat - done : 64;
        expected.push_back({fat1 + done, n});
        expected.push_back({fat2 + done, n});
    }
    // The root directory is cleared as a whole first, then its first sector is written again with
    // the label entry. In the other order the clearing would wipe the label.
    expected.push_back({root, 32});
    expected.push_back({root, 1});
    EXPECT_EQ(expected, writes());
}

// FAT32: boot, information and third sector, their backup at +6, the FATs
// after the 32 reserved sectors, then the root directory's cluster.
TEST_F(Format, WritePlanOfAFat32Partition) {
    make(L"b-plan32.img", 0x82000 + 63, 63, 33, 255);
    m_config.setVolumeLabel("PLAN32");
    ASSERT_EQ(vorn::kStatusOk, run(2));
    const unsigned long fat = le32(m_disk->peek(63), 36);
    const unsigned long fat1 = 63 + 32, fat2 = fat1 + fat, root = fat1 + 2 * fat;
    std::vector<ImageDisk::Write> w = writes();
    // Guards the indexing below, which would run past the end if the format stopped early.
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ((ImageDisk::Write{0, 1}), w[0]);
    EXPECT_EQ((ImageDisk::Write{63, 3}), w[1]);
    EXPECT_EQ((ImageDisk::Write{69, 3}), w[2]);
    EXPECT_EQ((ImageDisk::Write{fat1, 1}), w[3]);
    EXPECT_EQ((ImageDisk::Write{fat2, 1}), w[4]);
    EXPECT_EQ((ImageDisk::Write{root, 1}), w.back());
    // 32 sectors are cleared although a cluster has only 8 at this size, so the clearing reaches
    // beyond the root directory's own cluster.
    EXPECT_EQ((ImageDisk::Write{root, 32}), w[w.size() - 2]);
    // Seven writes are fixed: the partition table, two boot areas, two first FAT sectors and two
    // for the root directory. The division rounds up the number of 64-sector pieces for the
    // remaining fat - 1 sectors, and each piece is written once per FAT.
    EXPECT_EQ(6u + 2 * ((fat - 1 + 63) / 64) + 1, w.size());
}

// Old FAT chains and directory entries must not survive a format, whatever
// the user's rights.
TEST_F(Format, BothFatsAndTheRootDirectoryAreClearedEntirely) {
    for (int kind : {1, 2}) {
        if (kind == 1) {
            make(L"b-clear16.img");
        } else {
            make(L"b-clear32.img", 0x82000 + 63, 63, 33, 255);
        }
        // Junk over the whole drive makes any sector that the format skips show up as non-zero.
        m_disk->fillJunk(0, m_disk->sectors());
        m_config.setVolumeLabel("CLEAR");
        ASSERT_EQ(vorn::kStatusOk, run(kind));
        const std::vector<unsigned char> boot = m_disk->peek(63);
        const unsigned long reserved = le16(boot, 14);
        const unsigned long fat = kind == 2 ? le32(boot, 36) : le16(boot, 22);
        const unsigned long fat1 = 63 + reserved;
        for (unsigned long copy = 0; copy < 2; ++copy) {
            const std::vector<unsigned char> table = m_disk->peek(fat1 + copy * fat, fat);
            // The reserved entries at the start of a FAT are not zero: three of 4 bytes for FAT32,
            // two of 2 bytes for FAT16.
            const size_t head = kind == 2 ? 12 : 4;
            for (size_t i = head; i < table.size(); ++i)
                ASSERT_EQ(0, table[i]) << "kind " << kind << " FAT " << copy << " byte " << i;
        }
        // A FAT32 root directory is one cluster, but at least 32 sectors are expected to be clear.
        // Its first 32 bytes hold the label entry, so the check begins after them.
        const unsigned long rootSectors = kind == 2 ? (boot[13] > 32 ? boot[13] : 32) : 32;
        const std::vector<unsigned char> root = m_disk->peek(fat1 + 2 * fat, rootSectors);
        for (size_t i = 32; i < root.size(); ++i) ASSERT_EQ(0, root[i]) << "kind " << kind << " root byte " << i;
        m_config = vorn::CFormatConfigFat();
    }
}

// A FAT32 of fewer than 65525 clusters is read as FAT16 by every FAT driver:
// the FAT32 formatter writes a FAT16 there and says so.
TEST_F(Format, Fat32OnAPartitionTooSmallForItsClustersIsFormattedFat16) {
    const struct {
        unsigned long partition;
        int kind;
        unsigned char type;
        const char* fsType;
    } cases[] = {
        {65464, CFatServices::KIND_FAT, 0x04, "FAT16   "},
        {66580, CFatServices::KIND_FAT, 0x06, "FAT16   "},
        {66581, CFatServices::KIND_FAT32, 0x0B, "FAT32   "},
    };
    for (const auto& c : cases) {
        make(L"b-small32.img", c.partition + 63, 63, 5, 255);
        m_config = vorn::CFormatConfigFat();
        m_config.setVolumeLabel("SMALL");
        std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(m_drive.handle, 2, 0, m_disk.get()));
        ASSERT_NE(nullptr, fat);
        // formattedKind() has an answer only after a successful format. Until then it gives
        // KIND_DETECT, even though kind 2 was asked for.
        EXPECT_EQ(CFatServices::KIND_DETECT, fat->formattedKind());
        ASSERT_EQ(vorn::kStatusOk, fat->format(m_config, nullptr, 0)) << c.partition;
        EXPECT_EQ(c.kind, fat->formattedKind()) << c.partition;
        EXPECT_EQ(c.type, m_disk->peek(0)[446 + 4]) << c.partition;
        EXPECT_EQ(c.partition, le32(m_disk->peek(0), 446 + 12));
        const std::vector<unsigned char> boot = m_disk->peek(63);
        EXPECT_EQ(c.fsType, text(boot, c.kind == CFatServices::KIND_FAT32 ? 82 : 54, 8)) << c.partition;
        if (c.kind == CFatServices::KIND_FAT32) {
            // Counts the clusters from the values on the disk, as a driver would, and not from the
            // formatter's own figures.
            const unsigned long clusters = (c.partition - 32 - 2 * le32(boot, 36)) / boot[13];
            EXPECT_GE(clusters, 65525u);
        }
    }
    // A failed format reports no kind.
    make(L"b-small32.img", 66580 + 63, 63, 5, 255);
    m_disk->failWrite(1);
    std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(m_drive.handle, 2, 0, m_disk.get()));
    EXPECT_EQ(vorn::kStatusFormatFailure, fat->format(m_config, nullptr, 0));
    EXPECT_EQ(CFatServices::KIND_DETECT, fat->formattedKind());
}

// A first run without failures finds the number of writes. The chosen positions are the partition
// table, the boot sector, the first sector of each FAT and the last two writes, which belong to
// the root directory.
TEST_F(Format, TheFirstFailingWriteEndsTheFormatWith203) {
    make(L"b-fail.img", 0x4000 + 32, 32, 32, 16);
    ASSERT_EQ(vorn::kStatusOk, run());
    const size_t total = writes().size();
    ASSERT_GE(total, 5u);
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(4), total - 1, total}) {
        // Restarts the record, so that the size checked below counts this run alone. The failing
        // write is recorded too, hence n and not n - 1.
        m_disk->clearLog();
        m_disk->failWrite(static_cast<unsigned int>(n));
        EXPECT_EQ(vorn::kStatusFormatFailure, run()) << n;
        EXPECT_EQ(n, writes().size()) << "nothing is written after write " << n;
    }
}

// The whole is the FAT size plus 34, and one value is reported for each piece once both FATs have
// it. With 254 sectors per FAT the values are 22, 44, 67 and 88, then 286 * 100 / 288 = 99 after
// the root directory, and 100 at the end.
TEST_F(Format, ProgressFollowsTheFatsAndEndsAt100) {
    make(L"b-progress.img");
    Progress progress;
    ASSERT_EQ(vorn::kStatusOk, run(1, &progress));
    const unsigned long fat = le16(m_disk->peek(63), 22);
    std::vector<unsigned short> expected;
    unsigned long done = 1;
    while (done < fat) {
        done += fat - done < 64 ? fat - done : 64;
        expected.push_back(static_cast<unsigned short>(done * 100 / (fat + 34)));
    }
    expected.push_back(static_cast<unsigned short>((done + 32) * 100 / (fat + 34)));
    expected.push_back(100);
    EXPECT_EQ(expected, progress.values);

    // A callback that throws does not stop the format.
    Progress failing;
    // The callback throws on every call, and the same list is expected: the format goes on and
    // also keeps reporting.
    failing.fail = true;
    m_disk->clearLog();
    EXPECT_EQ(vorn::kStatusOk, run(1, &failing));
    EXPECT_EQ(expected, failing.values);
}

// Without a partition table the volume starts at sector 0: the hidden sector count is 0 and the
// first FAT follows in sector 1. The geometry, 18 * 80 * 2 = 2880, matches the image size.
TEST_F(Format, SuperfloppyHasNoPartitionTable) {
    make(L"b-superfloppy.img", 2880, 18, 80, 2);
    m_config.setSuperfloppy(true);
    m_config.setVolumeLabel("FLOPPY");
    ASSERT_EQ(vorn::kStatusOk, run());
    std::vector<ImageDisk::Write> w = writes();
    EXPECT_EQ((ImageDisk::Write{0, 1}), w[0]) << "the boot sector";
    // A later write to sector 0 would replace the boot sector with something else.
    for (size_t i = 1; i < w.size(); ++i) EXPECT_NE(0u, w[i].lba);
    std::vector<unsigned char> boot = m_disk->peek(0);
    EXPECT_EQ(0xEB, boot[0]);
    EXPECT_EQ(0x3C, boot[1]);
    EXPECT_EQ(0xF0, boot[21]);
    EXPECT_EQ(0x00, boot[36]);
    EXPECT_EQ(0u, le32(boot, 28));
    EXPECT_EQ(2880u, le16(boot, 19));
    EXPECT_EQ(0xF0, m_disk->peek(1)[0]);
}

// An empty label and a switched-off label flag differ only in the root directory. Both put "NO
// NAME" in the boot sector, but the empty label still gets an entry with attribute 0x08, while
// without the flag the directory stays all zero.
TEST_F(Format, LabelsInTheBootSectorAndTheRootDirectory) {
    const struct {
        const char* label;  // null: the label flag off
        const char* bootField;
        bool entry;
    } cases[] = {
        {"DATA", "DATA", true},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJK", true},
        {"", "", true},
        {nullptr, "", false},
    };
    for (const auto& c : cases) {
        make(L"b-label.img", 0x4000 + 32, 32, 32, 16);
        m_disk->fillJunk(0, 0x4000 + 32);
        m_config = vorn::CFormatConfigFat();
        if (c.label != nullptr) {
            m_config.setVolumeLabel(c.label);
        } else {
            m_config.setLabelFlag(false);
        }
        ASSERT_EQ(vorn::kStatusOk, run());
        // Blank-padded; the boot sector of a volume without a label says "NO NAME"
        // and its label entry has an empty name.
        const size_t n = std::strlen(c.bootField);
        const std::string field = n == 0 ? std::string(11, '\0') : c.bootField + std::string(11 - n, ' ');
        std::vector<unsigned char> boot = m_disk->peek(32);
        EXPECT_EQ(n == 0 ? std::string("NO NAME    ") : field, text(boot, 43, 11));
        // The partition starts at 32 and has one reserved sector, so the FATs begin at 33 and the
        // root directory follows the second one.
        const unsigned long root = 33 + 2 * le16(boot, 22);
        std::vector<unsigned char> dir = m_disk->peek(root);
        if (c.entry) {
            EXPECT_EQ(field, text(dir, 0, 11));
            EXPECT_EQ(0x08, dir[11]);
            for (size_t i = 12; i < 512; ++i) ASSERT_EQ(0, dir[i]) << i;
        } else {
            for (size_t i = 0; i < 512; ++i) ASSERT_EQ(0, dir[i]) << i;
        }
    }
}

// Writes the OEM name and boot code of an existing layout by hand, then formats again.
TEST_F(Format, QuickFormatKeepsAValidLayoutOfItsOwnKind) {
    const struct {
        bool quick;
        int kind;
        bool clearCode;
        bool kept;
    } cases[] = {
        {true, 1, false, true},    // kept
        {false, 1, false, false},  // not quick
        {true, 2, false, false},   // a FAT16 layout is not the FAT32 formatter's
        {true, 1, true, false},    // no boot code
    };
    for (const auto& c : cases) {
        make(L"b-quick.img", 0x82000 + 63, 63, 33, 255);  // large enough for FAT32
        m_config = vorn::CFormatConfigFat();
        m_config.setQuickFormat(false);
        m_config.setVolumeLabel("FIRST");
        ASSERT_EQ(vorn::kStatusOk, run(1));
        std::vector<unsigned char> mbr = m_disk->peek(0);
        std::memcpy(mbr.data(), "OLD LOADER", 10);
        m_disk->poke(0, mbr);
        std::vector<unsigned char> boot = m_disk->peek(63);
        std::memcpy(&boot[3], "KEPTOEM!", 8);
        // Zeros in the first three bytes at offset 62 are enough for the boot code to count as
        // absent, although the rest of it is still there.
        if (c.clearCode) std::memset(&boot[62], 0, 3);
        m_disk->poke(63, boot);

        m_config = vorn::CFormatConfigFat();
        m_config.setQuickFormat(c.quick);
        m_config.setVolumeLabel("SECOND");
        ASSERT_EQ(vorn::kStatusOk, run(c.kind));
        const bool kept = c.kept && !runsAsLimitedUser();  // a limited user's drive is not read
        EXPECT_EQ(kept, text(m_disk->peek(0), 0, 10) == "OLD LOADER");
        std::vector<unsigned char> now = m_disk->peek(63);
        EXPECT_EQ(kept ? "KEPTOEM!" : (c.kind == 2 ? "VEX02.02" : "VEX01.02"), text(now, 3, 8));
        // The label is new in every case: keeping a layout keeps its code and OEM name, not its
        // label. The field is at 43 for FAT16 and at 71 for FAT32.
        EXPECT_EQ("SECOND", text(now, c.kind == 2 ? 71 : 43, 6));
    }
}

TEST_F(Format, TheConfigurationsImagesReplaceTheBuiltInOnes) {
    make(L"b-images.img");
    unsigned char mbrImage[512];
    // The pattern also covers the partition table, so the checks can tell the 446 bytes of code,
    // which must be copied, from the entries, which must not.
    for (int i = 0; i < 512; ++i) mbrImage[i] = static_cast<unsigned char>(i * 3 + 1);
    unsigned char bootImage[512] = {0xEB, 0x3C, 0x90, 'M', 'Y', ' ', 'O', 'E', 'M', ' ', ' '};
    for (int i = 62; i < 510; ++i) bootImage[i] = static_cast<unsigned char>(i);
    bootImage[21] = 0xF8;
    bootImage[36] = 0x81;
    m_config.setMbrImage(mbrImage);
    m_config.setBootImage(bootImage);
    m_config.setVolumeLabel("IMAGES");
    ASSERT_EQ(vorn::kStatusOk, run());
    std::vector<unsigned char> mbr = m_disk->peek(0);
    EXPECT_EQ(0, std::memcmp(mbr.data(), mbrImage, 446));
    EXPECT_EQ(0x06, mbr[446 + 4]);
    for (int i = 446 + 16; i < 510; ++i) EXPECT_EQ(0, mbr[i]) << "entries 1 to 3 are cleared";
    std::vector<unsigned char> boot = m_disk->peek(63);
    EXPECT_EQ("MY OEM  ", text(boot, 3, 8));
    EXPECT_EQ(0x81, boot[36]) << "kept from the image";
    EXPECT_EQ(0, std::memcmp(&boot[62], &bootImage[62], 448));
    // The image has 0 here and no type text at 54. The formatter fills in both, so an image
    // supplies code and identity but not the layout.
    EXPECT_EQ(1, boot[13]);
    EXPECT_EQ("FAT16   ", text(boot, 54, 8));
}

// Changes the boot sector before it throws, so a test can see whether that change survives the
// exception.
struct HookConfig : vorn::CFormatConfigFat {
    bool fail = false;
    int calls = 0;
    unsigned char typeSeen = 0;
    void adjustLayout(vorn::CMBRServices& mbr, unsigned char* bootSector) override {
        ++calls;
        typeSeen = mbr.image()[446 + 4];
        std::memcpy(bootSector + 3, "HOOKED  ", 8);
        if (fail) throw std::runtime_error("hook failure");
    }
};

// Type 0x06 in the hook's view shows that the partition entry is already complete when it runs,
// and "HOOKED" on the disk shows that the boot sector is written afterwards. An exception from the
// hook neither fails the format nor undoes what the hook changed.
TEST_F(Format, TheHookSeesTheLayoutBeforeItIsWrittenAndMayThrow) {
    for (bool fail : {false, true}) {
        make(L"b-hook.img");
        HookConfig config;
        config.fail = fail;
        std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(m_drive.handle, 1, 0, m_disk.get()));
        ASSERT_EQ(vorn::kStatusOk, fat->format(config, nullptr, 0));
        EXPECT_EQ(1, config.calls);
        EXPECT_EQ(0x06, config.typeSeen);
        EXPECT_EQ("HOOKED  ", text(m_disk->peek(63), 3, 8));
    }
}

// The serial is the C runtime's generator seeded with the time's low byte:
// the second value in the high word, the first in the low word.
TEST_F(Format, SerialFromTheRuntimesGeneratorWhichKeepsItsOwnState) {
    make(L"b-serial.img", 0x4000 + 32, 32, 32, 16);
    std::srand(4242);
    // Takes the value that seed 4242 yields and seeds again. If the format drew from or reseeded
    // this generator, the next std::rand() would differ.
    const int next = std::rand();
    std::srand(4242);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(vorn::kStatusOk, run());
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(next, std::rand()) << "the thread's generator is left alone";

    const uint32_t serial = le32(m_disk->peek(32), 39);
    bool matches = false;
    // The format read the clock somewhere between the two times, so each second in between is
    // tried as the seed. This loop reseeds the generator itself and therefore has to come after
    // the check of its state.
    for (std::time_t t = before; t <= after; ++t) {
        std::srand(static_cast<unsigned int>(t) & 0xFF);
        const uint32_t first = std::rand();
        const uint32_t second = std::rand();
        matches = matches || serial == ((second << 16) | (first & 0xFFFF));
    }
    EXPECT_TRUE(matches) << std::hex << serial;
}

}  // namespace
