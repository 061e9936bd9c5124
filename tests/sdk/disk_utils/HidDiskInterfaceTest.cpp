// The smart drive's disk interface for a limited user, over HID on a
// simulated drive with two data domains: sectors land in the HID domain's
// presented area (the public part, or the private area while it is open), the
// size follows the area, the geometry is fixed, and a limited user's format
// through it clears both FATs and the root directory. The formatted area is
// left in the image folder for the native check.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DiskInterfacePAHid.h"
#include "FatServices.h"
#include "FormatConfig.h"
#include "HIDHandleMgr.h"
#include "HidDrive.h"
#include "RightsMode.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "TestSupport.h"
#include "VendorDeviceTraitsQ7.h"
#include "VersionFactory.h"

#include "sim/Bus.h"
#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace vorn;

namespace {

typedef std::vector<unsigned char> Bytes;

const uint32_t kFirstSectors = 8192;
const uint32_t kSecondSectors = 16384;
// The private area is cut from the end of the second domain, which leaves 16384 - 4096 = 12288
// public sectors, or 6144 KB. The sizes all differ, so an answer for the wrong area cannot match
// by chance.
const uint32_t kSecondPrivate = 4096;

class HidDiskInterfaceTest : public simtest::SimTest {
protected:
    void SetUp() override {
        // This asks about the real process, while setAdministrator below sets what the simulator
        // reports; the tests need both to be limited.
        ASSERT_TRUE(qh::test::runsAsLimitedUser()) << "runs as a limited user";
        SimTest::SetUp();
        ASSERT_TRUE(m_sim->setAdministrator(false));
        // The handle manager is shared by the whole process, so a handle left by an earlier test
        // could point to a drive that is gone. It is emptied again before the teardown.
        HIDHandleMgrSingleton::Instance()->closeAll();
        plugSmart();
    }
    void TearDown() override {
        HIDHandleMgrSingleton::Instance()->closeAll();
        SimTest::TearDown();
    }
    // A composite smart drive with two data domains; the HID domain is the
    // second, whose last quarter is its private area.
    void plugSmart() {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
        driveDef.state.attentionAtAttach = false;
        driveDef.state.domains[0].sectors = kFirstSectors;
        sim::Domain second;
        second.lun = 1;
        second.sectors = kSecondSectors;
        second.privateSectors = kSecondPrivate;
        driveDef.state.domains.push_back(second);
        plugNew(driveDef);
        // A copy for working out image offsets. Later changes to the drive's flags or to its open
        // area do not reach it, and the offsets do not depend on them.
        m_state = driveDef.state;
        std::wstring hidPath;
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, L"smart", sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) hidPath = i.path;
        ASSERT_FALSE(hidPath.empty());
        const std::string serial = driveDef.state.identity.serial;
        // The serial is widened character by character, which holds for plain ASCII text.
        m_serial.assign(serial.begin(), serial.end());
        hidtest::describeHid(m_drive, hidPath.c_str(), m_serial.c_str());
        // Domain index 1 is the second domain. The disk interface puts this number into its
        // commands, and the tests look for it in byte 3.
        m_drive.setHidDomainIndex(1);
        ASSERT_TRUE(m_sim->clearLog(L"smart"));
    }
    void openPrivateArea(bool open) {
        // The stored power state is changed directly, so the area opens without a login and
        // without a command through the interface under test.
        sim::PowerState power = sim::loadPowerState(m_sim->folder(L"smart"));
        power.setOpen(1, open);
        ASSERT_TRUE(sim::savePowerState(m_sim->folder(L"smart"), power));
    }
    // Image offsets of the second domain's public part and private area.
    uint64_t publicOffset() const { return m_state.domainOffset(1); }
    // The public part lies in between: 12288 sectors of 512 bytes, so the private area starts
    // 6291456 bytes after the domain.
    uint64_t privateOffset() const { return m_state.domainOffset(1) + uint64_t(kSecondSectors - kSecondPrivate) * 512; }
    Bytes image(uint64_t offset, size_t length) {
        return simtest::readFileBytes(m_sim->imagePath(L"smart"), offset, length);
    }
    void fillImage(uint64_t offset, const Bytes& bytes) {
        // Both sharing modes are allowed because the simulator may have the image open at the same
        // time. The file must exist already; it is not created here.
        HANDLE f = CreateFileW(m_sim->imagePath(L"smart").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD written = 0;
        SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
        EXPECT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(f);
    }
    // The write commands that reached the drive: (domain, sector) of each.
    std::vector<std::pair<int, unsigned long>> writes() {
        std::vector<std::pair<int, unsigned long>> out;
        for (const auto& r : sdktest::recordsOf(m_sim->log(L"smart"), "hid")) {
            // At least 8 bytes are needed, because byte 3 is the domain and bytes 4 to 7 are the
            // sector, low byte first: 05 00 00 00 is sector 5.
            if (r.cdb.size() < 8 || r.cdb[1] != 0x6A || r.cdb[2] != 0) continue;
            out.push_back({r.cdb[3], simtest::le32(&r.cdb[4])});
        }
        return out;
    }
    size_t commandsOf(unsigned char opcode) {
        size_t n = 0;
        for (const auto& r : sdktest::recordsOf(m_sim->log(L"smart"), "hid"))
            if (r.cdb.size() > 2 && r.cdb[1] == opcode && r.cdb[2] == 0) ++n;
        return n;
    }

    sim::DriveState m_state;
    std::wstring m_serial;
    CDeviceParams m_drive;
    CDiskInterfacePAHid m_disk;
};

TEST_F(HidDiskInterfaceTest, GeometryIs63SectorsPerTrackNoCylindersAndSixHeads) {
    CDeviceHandle handle(&m_drive);
    unsigned char sectorsPerTrack = 0, heads = 0;
    // The start value 99 shows that the zero checked below was really written by getGeometry.
    unsigned short cylinders = 99;
    EXPECT_EQ(kStatusOk, m_disk.getGeometry(handle, sectorsPerTrack, cylinders, heads));
    EXPECT_EQ(63, sectorsPerTrack);
    EXPECT_EQ(0, cylinders);
    EXPECT_EQ(6, heads);
    EXPECT_TRUE(m_sim->log(L"smart").empty()) << "nothing is asked of the drive";
}

TEST_F(HidDiskInterfaceTest, SectorsLandInTheDomainsPresentedArea) {
    CDeviceHandle handle(&m_drive);
    const Bytes data = sdktest::pattern(3 * 512, 7);
    // writeSectors takes a pointer to changeable data, so it gets a copy and the original stays
    // for the comparison.
    Bytes buffer = data;
    ASSERT_EQ(kStatusOk, m_disk.writeSectors(handle, buffer.data(), 5, 3));
    // Three sectors travel as three commands, one for each, with numbers relative to the presented
    // area and not to the whole drive.
    EXPECT_EQ((std::vector<std::pair<int, unsigned long>>{{1, 5}, {1, 6}, {1, 7}}), writes());
    EXPECT_EQ(data, image(publicOffset() + 5 * 512, data.size()));
    EXPECT_EQ(Bytes(data.size(), 0), image(5 * 512, data.size())) << "the first domain is untouched";
    EXPECT_EQ(Bytes(data.size(), 0), image(privateOffset() + 5 * 512, data.size()));

    // While the private area is open, it is the area.
    openPrivateArea(true);
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    const Bytes other = sdktest::pattern(512, 8);
    buffer = other;
    ASSERT_EQ(kStatusOk, m_disk.writeSectors(handle, buffer.data(), 0, 1));
    EXPECT_EQ((std::vector<std::pair<int, unsigned long>>{{1, 0}}), writes());
    // The same sector number 0 now lands 12288 sectors further on: the drive moves the area, and
    // the interface sends no different address.
    EXPECT_EQ(other, image(privateOffset(), 512));
    EXPECT_EQ(Bytes(512, 0), image(publicOffset(), 512));
    EXPECT_EQ(0u, commandsOf(0x2A)) << "no SCSI write";
}

TEST_F(HidDiskInterfaceTest, TheFirstRefusedSectorEndsTheWriteWith200) {
    CDeviceHandle handle(&m_drive);
    Bytes buffer = sdktest::pattern(2 * 512, 9);
    // The last sector of the public part, then one past it.
    const unsigned long last = kSecondSectors - kSecondPrivate - 1;
    // A write that fails is not undone: the sector before the refused one stays written, and the
    // status does not tell how many got through.
    EXPECT_EQ(kStatusCommunicationFailure, m_disk.writeSectors(handle, buffer.data(), last, 2));
    EXPECT_EQ((std::vector<std::pair<int, unsigned long>>{{1, last}, {1, last + 1}}), writes());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 512), image(publicOffset() + uint64_t(last) * 512, 512));
    // The private area follows the public part directly, so a drive without a limit check would
    // have put sector 12288 here.
    EXPECT_EQ(Bytes(512, 0), image(privateOffset(), 512)) << "nothing past the area";

    // A write-protected domain refuses the first sector; nothing more is sent.
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"smart", state));
    // The flag is added to the state read back from the drive, so the other flags and the domain
    // sizes stay as they are.
    state.domains[1].flags |= sim::kDomainWriteProtected;
    ASSERT_TRUE(m_sim->setState(L"smart", state));
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    EXPECT_EQ(kStatusCommunicationFailure, m_disk.writeSectors(handle, buffer.data(), 0, 2));
    EXPECT_EQ((std::vector<std::pair<int, unsigned long>>{{1, 0}}), writes());
    EXPECT_EQ(kStatusCommunicationFailure, m_disk.writeSectors(handle, nullptr, 0, 1));
}

TEST_F(HidDiskInterfaceTest, CapacityOfThePublicPartOrTheOpenPrivateArea) {
    CDeviceHandle handle(&m_drive);
    const unsigned long publicKB = (kSecondSectors - kSecondPrivate) * 512ul / 1024;
    EXPECT_EQ(publicKB, m_disk.getCapacityKB(handle));
    EXPECT_EQ(2 * publicKB, m_disk.getSectorCount(handle));
    openPrivateArea(true);
    // 4096 sectors of 512 bytes are 2048 KB, hence the division by 2.
    EXPECT_EQ(kSecondPrivate / 2, m_disk.getCapacityKB(handle));
    EXPECT_EQ(kSecondPrivate, m_disk.getSectorCount(handle));
    // Two calls before and two after the area was opened, each with a query of its own. Nothing is
    // remembered between calls; a kept size would be wrong as soon as the area changes.
    EXPECT_EQ(4u, commandsOf(0xA0));
    for (const auto& r : sdktest::recordsOf(m_sim->log(L"smart"), "hid")) {
        ASSERT_GE(r.cdb.size(), 4u);
        EXPECT_EQ(1, r.cdb[3]) << "the HID domain";
    }

    // A failed query is no size.
    sim::Fault refused;
    refused.match = "vendor:0xA0";
    // One failure for each of the two calls below. Both report it as 0, so a caller has to treat 0
    // as unknown and not as an empty drive.
    refused.remaining = 2;
    ASSERT_TRUE(m_sim->addFault(L"smart", refused));
    EXPECT_EQ(0u, m_disk.getCapacityKB(handle));
    EXPECT_EQ(0u, m_disk.getSectorCount(handle));
}

TEST_F(HidDiskInterfaceTest, TheSmartDrivesTraitsAndTheVersionFactoryHandItOut) {
    std::unique_ptr<CDiskInterface> made(CVendorDeviceTraitsQ7().createDiskInterface());
    EXPECT_NE(nullptr, dynamic_cast<CDiskInterfacePAHid*>(made.get()));
    EXPECT_NE(nullptr,
              dynamic_cast<CDiskInterfacePAHid*>(VersionFactorySingleton::Instance()->getDiskInterface(&m_drive)));
}

// FAT12 over the public part (12288 sectors): 6 heads, cut to whole
// cylinders of 6 x 63, the partition from sector 63. Every sector of both
// FATs and the root directory held junk before.
TEST_F(HidDiskInterfaceTest, ALimitedUsersFormatClearsBothFatsAndTheRootDirectory) {
    const uint32_t areaSectors = kSecondSectors - kSecondPrivate;
    // The public part is filled with junk first; on an empty image the zero checks below would
    // pass even if the format wrote nothing there.
    fillImage(publicOffset(), sdktest::pattern(size_t(areaSectors) * 512, 11));
    CDeviceHandle handle(&m_drive);
    // The FAT kind is picked from the size the interface reports, so this also relies on the
    // capacity of the public part.
    std::unique_ptr<CFatServices> fat(CFatServices::createFatServices(handle, CFatServices::KIND_DETECT, 0));
    ASSERT_NE(nullptr, fat);
    CFormatConfigFat config;
    config.setVolumeLabel("HIDFAT");
    ASSERT_EQ(kStatusOk, fat->format(config, nullptr, 0));
    EXPECT_EQ(0u, commandsOf(0x2A));

    const Bytes mbr = image(publicOffset(), 512);
    // The first partition entry is at byte 446 of the master boot record; its start sector is at
    // offset 8 and its length at offset 12.
    const unsigned long start = simtest::le32(&mbr[446 + 8]);
    const unsigned long size = simtest::le32(&mbr[446 + 12]);
    EXPECT_EQ(63u, start);
    // 12288 / 378 gives 32 whole cylinders, or 12096 sectors; less the 63 before the partition
    // that leaves 12033. The last 192 sectors stay unused.
    EXPECT_EQ(areaSectors / (6 * 63) * (6 * 63) - 63, size);
    const Bytes boot = image(publicOffset() + uint64_t(start) * 512, 512);
    EXPECT_EQ("FAT12   ", std::string(boot.begin() + 54, boot.begin() + 62));
    // Bytes 22 and 23 of the boot sector hold the sectors per FAT, low byte first. The first FAT
    // follows the single reserved sector, the boot sector itself, hence start + 1.
    const unsigned long fatSectors = boot[22] | (boot[23] << 8);
    const uint64_t fat1 = publicOffset() + uint64_t(start + 1) * 512;
    for (int copy = 0; copy < 2; ++copy) {
        const Bytes table = image(fat1 + uint64_t(copy) * fatSectors * 512, fatSectors * 512);
        EXPECT_EQ(0xF8, table[0]);
        // The first two FAT12 entries take 12 bits each, three bytes together, and are reserved.
        // From byte 3 on a zero means a free cluster, so one junk byte would show up as a used
        // one.
        EXPECT_EQ(Bytes(table.size() - 3, 0), Bytes(table.begin() + 3, table.end())) << "FAT " << copy + 1;
    }
    // The root directory follows the second FAT: 32 sectors hold 512 entries of 32 bytes. The
    // volume label takes the first entry, and the others must be zero.
    const Bytes root = image(fat1 + uint64_t(2) * fatSectors * 512, 32 * 512);
    EXPECT_EQ("HIDFAT     ", std::string(root.begin(), root.begin() + 11));
    EXPECT_EQ(Bytes(root.size() - 32, 0), Bytes(root.begin() + 32, root.end()));

    // The area as an image file, for fsck.fat and mtools.
    const std::wstring unixDir = qh::test::env(L"QH_DISK_UTILS_IMAGES");
    ASSERT_FALSE(unixDir.empty());
    const std::wstring folder = qh::test::unixToDos(unixDir);
    // The search starts at 3 to pass the backslash of "D:\". For "D:\a\b" the loop creates "D:\a"
    // and the call after it creates the folder itself; one that exists already just makes the call
    // fail, which is ignored.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const Bytes whole = image(publicOffset(), size_t(areaSectors) * 512);
    // The stream is a temporary, so the image is closed and complete at the end of this statement,
    // before the manifest names it.
    std::ofstream(std::string(folder.begin(), folder.end()) + "\\hid_f12.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
    std::ofstream manifest(std::string(folder.begin(), folder.end()) + "\\manifest.txt");
    // The cluster size in byte 13 is cast to int, as an unsigned char would be printed as a
    // character and not as a number.
    manifest << "hid_f12\t0\t" << start << "\t" << size << "\t1\t128\t12\t" << int(boot[13]) << "\tHIDFAT\n";
}

}  // namespace
