// Reads a partitioned FAT image that the native tools made, through READ(10)
// of a simulated drive, and rewrites one file's data with WRITE(10); the
// native check then reads it with mtools.

#include "SimTestSupport.h"
#include "TestSupport.h"

#include <cstring>

using namespace simtest;

namespace {

// The test walks from the partition table to the boot sector, the root directory and the file's
// first cluster, each step computing its sector number from the one before, and then overwrites
// the file's data in place. Disk access goes through read() and write() of the fixture, which send
// one SCSI command a call on m_handle, so the volume must be open first. FAT fields are
// little-endian, while the block address in a command is big-endian.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

class Image : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring dir = qh::test::env(L"QH_SIM_IMAGE_DIR");
        ASSERT_FALSE(dir.empty());
        m_dir = qh::test::unixToDos(dir);
        m_root = m_dir + L"\\root";
        // The root outlives a run, so what an earlier one left is removed before the simulator
        // starts on it.
        deleteTree(m_root);
        SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());
        m_sim.reset(new sim::Simulator(m_root));
    }
    // The drive and its image stay for the native check; only the letter goes.
    void TearDown() override {
        if (m_handle != INVALID_HANDLE_VALUE) sysdev::CloseHandle(m_handle);
        m_sim->unplugAll();
    }
    // The count is one byte, so a call reads at most 255 sectors. A failed read marks the test as
    // failed but still returns the buffer.
    std::vector<uint8_t> read(uint32_t lba, uint8_t count) {
        std::vector<uint8_t> data(count * 512u);
        ScsiOutcome o = sendDirect(
            m_handle,
            cdb({0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, count, 0}), 1,
            data.data(), (ULONG)data.size());
        EXPECT_TRUE(o.ok && o.status() == 0) << lba;
        return data;
    }
    // The data must be whole sectors, at most 255 of them, as the length field gets a single byte.
    bool write(uint32_t lba, const std::vector<uint8_t>& data) {
        ScsiOutcome o = sendDirect(m_handle,
                                   cdb({0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8),
                                        uint8_t(lba), 0, 0, uint8_t(data.size() / 512), 0}),
                                   0, const_cast<uint8_t*>(data.data()), (ULONG)data.size());
        return o.ok && o.status() == 0;
    }

    std::wstring m_dir, m_root;
    std::unique_ptr<sim::Simulator> m_sim;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

TEST_F(Image, FileOfTheNativeImageIsRewrittenThroughTheDrive) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"fat");
    // The partition's start and length add up to this size: 2048 + 30720 = 32768 sectors.
    driveDef.state.domains[0].sectors = 32768;
    driveDef.imageFrom = m_dir + L"\\fat.img";
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(L"fat"));
    m_handle = openVolume(m_sim->letter(L"fat", 0));
    ASSERT_NE(m_handle, INVALID_HANDLE_VALUE);
    uint8_t sense[18];
    // REQUEST SENSE takes the power-on attention, which would otherwise fail the first read.
    sendDirect(m_handle, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);

    // The partition table sfdisk wrote.
    std::vector<uint8_t> mbr = read(0, 1);
    ASSERT_EQ(mbr[510], 0x55);
    ASSERT_EQ(mbr[511], 0xAA);
    const uint8_t* entry = &mbr[446];
    EXPECT_EQ(entry[4], 0x06);
    uint32_t start = le32(entry + 8);
    EXPECT_EQ(start, 2048u);
    EXPECT_EQ(le32(entry + 12), 30720u);

    // The boot sector mkfs.fat wrote.
    std::vector<uint8_t> boot = read(start, 1);
    EXPECT_EQ(std::string((char*)&boot[43], 11), "QHSIMTEST  ");
    EXPECT_EQ(std::string((char*)&boot[54], 8), "FAT16   ");
    ASSERT_EQ(le16(&boot[11]), 512);
    uint32_t perCluster = boot[13], reserved = le16(&boot[14]), fats = boot[16], rootEntries = le16(&boot[17]);
    uint32_t perFat = le16(&boot[22]);
    uint32_t rootDir = start + reserved + fats * perFat;
    // Directory entries take 32 bytes and are rounded up to whole sectors: 512 entries would fill
    // 32.
    uint32_t firstData = rootDir + (rootEntries * 32 + 511) / 512;

    // HELLO.TXT in the root directory, then its first cluster.
    std::vector<uint8_t> dir = read(rootDir, 1);
    const uint8_t* file = nullptr;
    // Names are stored padded to 8 + 3 characters without the dot. One sector holds 16 entries, so
    // the file must be among the first 16.
    for (size_t i = 0; i < 512; i += 32)
        if (std::memcmp(&dir[i], "HELLO   TXT", 11) == 0) file = &dir[i];
    ASSERT_NE(file, nullptr);
    uint32_t cluster = le16(file + 26), size = le32(file + 28);
    ASSERT_EQ(size, 18u);
    // Cluster numbers start at 2, so cluster 2 lies right at firstData.
    uint32_t lba = firstData + (cluster - 2) * perCluster;
    std::vector<uint8_t> data = read(lba, 1);
    EXPECT_EQ(std::string((char*)data.data(), size), "hello from mtools\n");

    const char replacement[] = "written by SCSI!!\n";
    // The new text has the same 18 bytes as the old, so the directory entry and the FAT stay
    // valid; the terminating null is not copied and the rest of the sector is kept.
    std::memcpy(data.data(), replacement, size);
    ASSERT_TRUE(write(lba, data));
    EXPECT_EQ(std::string((char*)read(lba, 1).data(), size), replacement);
}

}  // namespace
