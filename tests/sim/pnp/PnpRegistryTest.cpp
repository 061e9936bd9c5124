// The plug-and-play registry keys as the seam serves them from the simulated
// bus: the USB and USB storage instances of every drive the system has seen,
// the mount points of their letters, the Windows 98 and Me enumeration keys
// of present drives; other simulators' drives stay hidden and every other key
// is the system's.

#include "PnpTestSupport.h"

#include "sim/Text.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pnptest;

namespace {

const wchar_t kUsb[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const wchar_t kUsbStor[] = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
const wchar_t kMounted[] = L"SYSTEM\\MountedDevices";

bool nineX() {
    const sim::Flavour f = sim::windowsFlavour();
    return f == sim::Flavour::Win98 || f == sim::Flavour::WinMe;
}

// Vista differs in two ways here: USB device keys are in upper case, and a disk's mount point
// names its USBSTOR instance directly.
bool vista() {
    return sim::windowsFlavour() == sim::Flavour::Vista;
}

// Builds the value name under MountedDevices: letter E gives \DosDevices\E: with no trailing
// backslash.
std::wstring dosDevice(wchar_t letter) {
    return std::wstring(L"\\DosDevices\\") + letter + L":";
}

class PnpRegistryTest : public simtest::SimTest {
protected:
    // A skip in SetUp keeps the test body from running, so the tests of this class need no flavour
    // check of their own.
    void SetUp() override {
        simtest::SimTest::SetUp();
        if (nineX()) GTEST_SKIP() << "the keys of Windows 2000 and later";
    }
    // Takes the serial from the simulator's state and not from the registry, so the key names
    // built from it do not depend on the keys under test.
    std::wstring serialOf(const wchar_t* id) {
        sim::DriveState s;
        m_sim->state(id, s);
        return sim::fromUtf8(s.identity.serial);
    }
};

// Follows one drive with a disk and a CD through its USB key, its two USBSTOR keys and its two
// mount points, then through unplugging and removal.
TEST_F(PnpRegistryTest, UsbAndStorageInstancesDescribeTheDrive) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    sim::setClassicConfiguration(driveDef, 2, 8192);
    plugNew(driveDef);
    const std::wstring serial = serialOf(L"classic");
    // Registry lookups ignore case, but the std::find below compares exactly, so the spelling of
    // each flavour matters.
    const std::wstring device = vista() ? L"VID_2F1C&PID_1001" : L"Vid_2f1c&Pid_1001";
    const std::wstring instance = std::wstring(kUsb) + L"\\" + device + L"\\" + serial;
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, instance, L"Service"), L"USBSTOR");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, instance, L"DeviceDesc"), L"USB Mass Storage Device");
    NodeInfo node;
    ASSERT_TRUE(findNode(L"USB\\" + device + L"\\" + serial, node));
    // The same driver value must come from the registry and from the device tree, which findNode
    // reads through the configuration manager calls.
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, instance, L"Driver"), node.driver);
    const std::vector<std::wstring> devices = subKeys(HKEY_LOCAL_MACHINE, kUsb);
    EXPECT_NE(std::find(devices.begin(), devices.end(), device), devices.end());
    EXPECT_NE(std::find(devices.begin(), devices.end(), L"ROOT_HUB20"), devices.end());
    // Sorted without regard to case, as the registry lists its keys: ROOT_HUB20 comes before
    // Vid_2f1c&Pid_1001.
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(), [](const std::wstring& a, const std::wstring& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }));

    const std::wstring disk = L"Disk&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70";
    const std::wstring cd = L"CdRom&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70";
    // An exact list, so a USB storage key of the real machine showing through would fail here as
    // well. CdRom sorts before Disk.
    EXPECT_EQ(subKeys(HKEY_LOCAL_MACHINE, kUsbStor), (std::vector<std::wstring>{cd, disk}));
    // The digit after the serial is the unit's index: &0 for the disk and &1 for the CD, the same
    // indexes that letter() takes.
    EXPECT_EQ(subKeys(HKEY_LOCAL_MACHINE, std::wstring(kUsbStor) + L"\\" + disk),
              std::vector<std::wstring>{serial + L"&0"});
    const std::wstring diskPrefix = readString(
        HKEY_LOCAL_MACHINE, std::wstring(kUsbStor) + L"\\" + disk + L"\\" + serial + L"&0", L"ParentIdPrefix");
    const std::wstring cdPrefix =
        readString(HKEY_LOCAL_MACHINE, std::wstring(kUsbStor) + L"\\" + cd + L"\\" + serial + L"&1", L"ParentIdPrefix");
    EXPECT_EQ(diskPrefix.size(), 12u);
    // Before Vista the prefix is what ties a disk's mount point to its USBSTOR instance, so two
    // units of one drive must not share it.
    EXPECT_NE(diskPrefix, cdPrefix);

    // The mount points of both letters.
    const wchar_t diskLetter = m_sim->letter(L"classic", 0), cdLetter = m_sim->letter(L"classic", 1);
    const std::wstring storage = L"Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70#" + serial;
    // In these values # replaces the backslashes of the instance path. The CD's value has one form
    // on all these systems, ending in the volume class GUID.
    EXPECT_EQ(readBinaryText(kMounted, dosDevice(cdLetter).c_str()),
              L"\\??\\USBSTOR#CdRom&" + storage + L"&1#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
    // Vista names the USBSTOR instance and ends in the disk class GUID. Earlier systems go through
    // STORAGE#RemovableMedia, where diskPrefix takes the place of model and serial.
    EXPECT_EQ(readBinaryText(kMounted, dosDevice(diskLetter).c_str()),
              vista() ? L"_??_USBSTOR#Disk&" + storage + L"&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"
                      : L"\\??\\STORAGE#RemovableMedia#" + diskPrefix + L"&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");

    // The system keeps them when the drive leaves; they go with the drive.
    ASSERT_TRUE(m_sim->unplug(L"classic"));
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, instance, L"Service"), L"USBSTOR");
    EXPECT_FALSE(readBinaryText(kMounted, dosDevice(diskLetter).c_str()).empty());
    // Unplugging keeps the keys, as a real system remembers devices it has seen; removing the
    // drive from the simulator takes them away.
    ASSERT_TRUE(m_sim->remove(L"classic"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, instance));
    EXPECT_TRUE(subKeys(HKEY_LOCAL_MACHINE, kUsbStor).empty());
}

// Checks the keys of a two-function drive, then which drive's data a letter shows when two drives
// have held it.
TEST_F(PnpRegistryTest, CompositeDriveHasItsFunctionsAndTheLastDriveOfALetterWins) {
    plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    const std::wstring serial = serialOf(L"smart");
    const std::wstring device = vista() ? L"VID_2F1C&PID_2001" : L"Vid_2f1c&Pid_2001";
    // usbccgp is the system's driver for composite devices. The functions have keys of their own,
    // with &MI_00 for storage and &MI_01 for HID added to the device name.
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, std::wstring(kUsb) + L"\\" + device + L"\\" + serial, L"Service"),
              L"usbccgp");
    const std::vector<std::wstring> storage =
        subKeys(HKEY_LOCAL_MACHINE, std::wstring(kUsb) + L"\\" + device + L"&MI_00");
    const std::vector<std::wstring> hid = subKeys(HKEY_LOCAL_MACHINE, std::wstring(kUsb) + L"\\" + device + L"&MI_01");
    ASSERT_EQ(storage.size(), 1u);
    ASSERT_EQ(hid.size(), 1u);
    // Just the end of the instance name is compared, because the part before it is not known to
    // the test.
    EXPECT_EQ(storage[0].substr(storage[0].size() - 5), L"&0000");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, std::wstring(kUsb) + L"\\" + device + L"&MI_01\\" + hid[0], L"Service"),
              L"HidUsb");

    // A letter keeps the mount point of the drive that held it last.
    const wchar_t letter = m_sim->letter(L"smart", 0);
    const std::wstring smartData = readBinaryText(kMounted, dosDevice(letter).c_str());
    ASSERT_TRUE(m_sim->unplug(L"smart"));
    EXPECT_EQ(readBinaryText(kMounted, dosDevice(letter).c_str()), smartData);
    plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));
    const wchar_t diskLetter = m_sim->letter(L"disk", 0);
    const std::wstring diskData = readBinaryText(kMounted, dosDevice(diskLetter).c_str());
    ASSERT_FALSE(diskData.empty());
    // The checks below tell the two drives apart by this data alone, so it has to differ.
    EXPECT_NE(diskData, smartData);
    // Had the smart drive held the disk's letter before, the disk's data wins;
    // plugged after the disk, the smart drive's wins.
    sim::PnpState smart = sim::loadPnpState(m_sim->folder(L"smart"));
    ASSERT_EQ(smart.luns.size(), 1u);
    // Edits the saved state so that both drives claim one letter. The disk was plugged later and
    // has the higher sequence, so its data must still be served.
    smart.luns[0].letter = diskLetter;
    ASSERT_TRUE(sim::savePnpState(m_sim->folder(L"smart"), smart));
    EXPECT_EQ(readBinaryText(kMounted, dosDevice(diskLetter).c_str()), diskData);
    // One above the disk's sequence makes the smart drive the latest holder: with the disk at 2 it
    // becomes 3. It wins although it is unplugged, so the sequence decides and not presence.
    smart.sequence = sim::loadPnpState(m_sim->folder(L"disk")).sequence + 1;
    ASSERT_TRUE(sim::savePnpState(m_sim->folder(L"smart"), smart));
    EXPECT_EQ(readBinaryText(kMounted, dosDevice(diskLetter).c_str()), smartData);
}

// Uses a second simulator with its own root to check what is hidden, then compares seam and system
// on a foreign letter, short buffers and unrelated keys.
TEST_F(PnpRegistryTest, OtherSimulatorsDrivesStayHiddenAndOtherKeysAreTheSystems) {
    const std::wstring otherRoot = simtest::makeTempFolder(L"qhsim-other");
    sim::Simulator other(otherRoot);
    ASSERT_TRUE(other.create(sim::defaultDrive(sim::Model::Disk, L"theirs")));
    ASSERT_TRUE(other.plug(L"theirs"));
    const wchar_t theirs = other.letter(L"theirs", 0);
    // The other drive must really hold a letter, or the empty answers below would prove nothing.
    ASSERT_NE(theirs, 0);
    EXPECT_TRUE(readBinaryText(kMounted, dosDevice(theirs).c_str()).empty());
    EXPECT_TRUE(subKeys(HKEY_LOCAL_MACHINE, kUsbStor).empty());
    EXPECT_TRUE(interfacePaths(kVolume).empty());

    // Letters the simulators do not own keep the system's data.
    HKEY system = nullptr;
    // Asks the system directly, past the seam, to get the answer that the seam must repeat.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMounted, 0, KEY_READ, &system), ERROR_SUCCESS);
    BYTE expected[1024];
    DWORD expectedSize = sizeof expected;
    const LONG systemAnswer =
        ::RegQueryValueExW(system, L"\\DosDevices\\C:", nullptr, nullptr, expected, &expectedSize);
    ::RegCloseKey(system);
    HKEY seam = nullptr;
    ASSERT_EQ(sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMounted, 0, KEY_READ, &seam), ERROR_SUCCESS);
    BYTE got[1024];
    DWORD gotSize = sizeof got;
    // The result codes are compared first, because a machine may have no value for C:. The
    // contents count just when both buffers were filled.
    EXPECT_EQ(sysdev::RegQueryValueExW(seam, L"\\DosDevices\\C:", nullptr, nullptr, got, &gotSize), systemAnswer);
    if (systemAnswer == ERROR_SUCCESS) {
        EXPECT_EQ(gotSize, expectedSize);
        EXPECT_EQ(memcmp(got, expected, gotSize), 0);
    }
    // Sizes and short buffers as the system answers them.
    plugNew(sim::defaultDrive(sim::Model::Disk, L"ours"));
    // The seam key was opened before this drive was plugged, yet it must serve the new value, so
    // values have to be looked up at query time.
    const std::wstring ours = dosDevice(m_sim->letter(L"ours", 0));
    DWORD size = 0;
    // With no buffer the call reports the needed size in bytes and succeeds.
    ASSERT_EQ(sysdev::RegQueryValueExW(seam, ours.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_GT(size, 20u);
    DWORD small = 4;
    // A buffer of 4 bytes is too short: the call fails and raises the size from 4 to the full one,
    // so a caller can allocate and retry.
    EXPECT_EQ(sysdev::RegQueryValueExW(seam, ours.c_str(), nullptr, nullptr, got, &small), ERROR_MORE_DATA);
    EXPECT_EQ(small, size);
    EXPECT_EQ(sysdev::RegCloseKey(seam), ERROR_SUCCESS);

    // Room for three characters and the terminator, far less than a key name starting with
    // Disk&Ven_ needs.
    wchar_t name[4];
    DWORD length = 4;
    HKEY usbStor = nullptr;
    ASSERT_EQ(sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbStor, 0, KEY_READ, &usbStor), ERROR_SUCCESS);
    EXPECT_EQ(sysdev::RegEnumKeyExW(usbStor, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = 4;
    // One disk gives one key, so index 1 is past the end. That must be reported even though the
    // buffer would be too short. The length is set again because the call may change it.
    EXPECT_EQ(sysdev::RegEnumKeyExW(usbStor, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    sysdev::RegCloseKey(usbStor);

    EXPECT_FALSE(
        readString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentVersion").empty());
    // A device that was never plugged must not appear to exist under a key the seam serves.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, std::wstring(kUsb) + L"\\Vid_dead&Pid_beef"));

    // The other drive is unplugged while its simulator's folder still exists; deleting the tree
    // comes last.
    other.unplugAll();
    simtest::deleteTree(otherRoot);
}

class Pnp9xRegistryTest : public simtest::SimTest {
protected:
    // The reverse of the skip above: on any given system one of the two classes runs and the other
    // is skipped.
    void SetUp() override {
        simtest::SimTest::SetUp();
        if (!nineX()) GTEST_SKIP() << "the keys of Windows 98 and Me";
    }
};

// Follows the way from the dynamic entry of a present drive to its hardware key, which holds the
// letter.
TEST_F(Pnp9xRegistryTest, EnumerationKeysOfPresentDrives) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    const wchar_t letter = plugNew(driveDef);
    const std::wstring serial = sim::fromUtf8(driveDef.state.identity.serial);
    const std::vector<std::wstring> entries = subKeys(HKEY_DYN_DATA, L"Config Manager\\Enum");
    ASSERT_EQ(entries.size(), 1u);
    // The value is a path below HKEY_LOCAL_MACHINE\Enum, so it is both checked as text and used to
    // open the next key.
    const std::wstring hardwareKey = readString(HKEY_DYN_DATA, L"Config Manager\\Enum\\" + entries[0], L"HardWareKey");
    ASSERT_EQ(hardwareKey.substr(0, 5), L"SCSI\\");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, L"Enum\\" + hardwareKey, L"CurrentDriveLetterAssignment"),
              std::wstring(1, letter));
    if (sim::windowsFlavour() == sim::Flavour::Win98) {
        // Guards the fixed positions below: the last piece starts at 75 and is 16 characters long,
        // and 75 + 16 = 91.
        ASSERT_GE(hardwareKey.size(), 91u);
        // The device name fills positions 57 to 73, position 74 is left unchecked, and the serial,
        // cut to 16 characters, follows at 75.
        EXPECT_EQ(hardwareKey.substr(57, 17), L"VID_2F1C&PID_1001");
        EXPECT_EQ(hardwareKey.substr(75, 16), serial.substr(0, 16));
        EXPECT_EQ(
            readString(HKEY_LOCAL_MACHINE, L"Enum\\USB\\VID_2F1C&PID_1001\\" + serial.substr(0, 16), L"SymbolicName"),
            L"\\\\.\\QHSIM98-classic");
    } else {
        // Me carries the full serial in the key, so the text is searched for and not read at fixed
        // positions.
        EXPECT_NE(hardwareKey.find(L"\\USBSTOR&DISK&VEN_ORVANTIX&PROD_CBRUNNER_SECURE&REV_4.70&" + serial + L"&"),
                  std::wstring::npos);
    }
    // Unlike on Windows 2000 and later, both the dynamic entry and the hardware key go as soon as
    // the drive is unplugged.
    ASSERT_TRUE(m_sim->unplug(L"classic"));
    EXPECT_TRUE(subKeys(HKEY_DYN_DATA, L"Config Manager\\Enum").empty());
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"Enum\\" + hardwareKey));
}

}  // namespace
