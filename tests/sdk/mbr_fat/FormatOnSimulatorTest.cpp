// The formatter through the administrator's SCSI disk interface on a
// simulated plain disk: READ CAPACITY, MODE SENSE, READ(10) and WRITE(10) over
// pass-through. The drive's sector image is copied into the image folder for
// the native check.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "FatServices.h"
#include "FormatConfig.h"
#include "MBRServices.h"
#include "SDK.h"
#include "SimTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// Gives each test an emptied folder, a fresh simulator rooted inside it and an initialized SDK.
// TearDown closes the SDK before it unplugs the drives.
class FormatOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring unixDir = qh::test::env(L"QH_MBR_FAT_DIR");
        ASSERT_FALSE(unixDir.empty());
        m_dir = qh::test::unixToDos(unixDir);
        simtest::deleteTree(m_dir);
        CreateDirectoryW(m_dir.c_str(), nullptr);
        m_root = m_dir + L"\\root";
        // Set before the simulator is built and SDK::init runs, so that both start with the same
        // root.
        SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());
        m_sim.reset(new sim::Simulator(m_root));
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0));
    }
    void TearDown() override {
        vorn::SDK::fini();
        m_sim->unplugAll();
    }

    std::wstring m_dir, m_root;
    std::unique_ptr<sim::Simulator> m_sim;
};

TEST_F(FormatOnSimulator, DetectsFatFromTheCapacityAndFormatsTheWholeDisk) {
    // 131135 sectors: a partition of 0x20000 = 131072 sectors behind the 63 sectors that precede
    // it.
    const unsigned long sectors = 0x20000 + 63;
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"fmt");
    driveDef.state.domains[0].sectors = sectors;
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(L"fmt"));
    const wchar_t letter = m_sim->letter(L"fmt", 0);
    ASSERT_NE(0, letter);

    vorn::CDeviceParams params;
    vorn::CDeviceHandle handle(&params);
    const std::wstring path = std::wstring(L"\\\\.\\") + letter + L":";
    ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(path.c_str(), 1));
    uint8_t sense[18];
    // Opcode 0x03 is REQUEST SENSE, with room for 18 bytes. The answer is dropped, since only
    // fetching pending sense data before the formatter's commands matters.
    simtest::sendDirect(handle.get(), simtest::cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);

    EXPECT_EQ(0, vorn::CMBRServices::findPartFSType(handle, 0)) << "a blank disk has no partition";
    // Kind 0 leaves the choice to the drive's capacity. At about 64 MiB the FAT12/16 class is
    // expected, which the cast on the next line checks.
    std::unique_ptr<vorn::CFatServices> fat(vorn::CFatServices::createFatServices(handle, 0, 0));
    ASSERT_NE(nullptr, dynamic_cast<vorn::CFat1216Services*>(fat.get()));
    vorn::CFormatConfigFat config;
    config.setQuickFormat(false);
    config.setVolumeLabel("SIMDISK");
    ASSERT_EQ(vorn::kStatusOk, fat->format(config, nullptr, 0));
    EXPECT_EQ(1, vorn::CMBRServices::findPartFSType(handle, 0)) << "the new partition reads back as FAT";
    handle.close();

    // The handle is closed and the drive unplugged before its image is copied.
    ASSERT_TRUE(m_sim->unplug(L"fmt"));
    ASSERT_TRUE(CopyFileW(m_sim->imagePath(L"fmt").c_str(), (m_dir + L"\\sim_fat16.img").c_str(), FALSE));
    // The simulator's geometry: 63 sectors per track; the table's FAT16 with 2 sectors per cluster.
    std::ofstream out(std::string(m_dir.begin(), m_dir.end()) + "\\manifest.txt");
    // Fields: name, no superfloppy, start 63, 131072 sectors, type 6, boot flag 128 (0x80), 16
    // bits, 2 sectors per cluster, label. Opening without append replaces an earlier manifest.
    out << "sim_fat16\t0\t63\t" << (sectors - 63) << "\t6\t128\t16\t2\tSIMDISK\n";
}

}  // namespace
