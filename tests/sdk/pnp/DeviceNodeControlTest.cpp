// Disabling and enabling a drive's USB device node, found by its vendor id
// and serial number among all present devices, for administrators only.

#include "WDeviceManagerUtils.h"

#include "RightsMode.h"

#include "PnpTestSupport.h"
#include "sim/Text.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// Switches a simulated drive's USB device node off and on through WDeviceManagerUtils and checks
// the effect from outside, by drive letter, HID interface paths, saved plug state and log text. A
// result of 0 goes with a node that was found and switched, 2 with nothing done. The tests skip
// themselves by user rights and Windows version, since limited users, and administrators on
// Windows 98 and Me, get 2 even for a drive that is present.
bool nineX() {
    const sim::Flavour f = sim::windowsFlavour();
    return f == sim::Flavour::Win98 || f == sim::Flavour::WinMe;
}

class DeviceNodeControlTest : public simtest::SimTest {
protected:
    // Reads the serial number from the simulator's own state, so the expected value does not
    // depend on the registry code under test.
    std::wstring serialOf(const wchar_t* id) {
        sim::DriveState s;
        m_sim->state(id, s);
        return sim::fromUtf8(s.identity.serial);
    }
    // Builds a root such as "E:\" and counts the letter as present when Windows calls it a
    // removable drive. A CD-ROM volume would therefore not count.
    static bool present(wchar_t letter) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        return sysdev::GetDriveTypeW(root) == DRIVE_REMOVABLE;
    }
};

TEST_F(DeviceNodeControlTest, AdministratorDisablesAndEnablesTheDrive) {
    if (qh::test::runsAsLimitedUser()) GTEST_SKIP() << "administrators only";
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    const std::wstring serial = serialOf(L"smart");
    qh::test::LogCapture::instance().clear();
    if (nineX()) {
        // Windows 98 and Me keep no USB instances under CurrentControlSet.
        EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x2F1C, 0x2001, serial.c_str()), 2);
        EXPECT_TRUE(present(letter));
        return;
    }
    ASSERT_EQ(WDeviceManagerUtils::disableDevice(0x2F1C, 0x2001, serial.c_str()), 0);
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"EnumerateDevices1 -  Now try to disable device"));
    // Vista writes the ids in the instance name in upper case, the earlier systems in mixed case,
    // and the log search needs the exact spelling.
    std::wstring id = std::wstring(sim::windowsFlavour() == sim::Flavour::Vista ? L"USB\\VID_2F1C&PID_2001\\"
                                                                                : L"USB\\Vid_2f1c&Pid_2001\\") +
                      serial;
    // The log pads the instance name to 60 columns before the colon. The part before the serial
    // number has 22 characters, so a serial number of 16 would be followed by 22 blanks. A name
    // over 60 would be cut here.
    id.resize(60, L' ');
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(id + L": device disabled succeeded"));
    EXPECT_FALSE(present(letter));
    // Disabling the USB node takes the HID interface away together with the volume, although the
    // two belong to different functions of the drive.
    EXPECT_TRUE(pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c").empty());
    EXPECT_TRUE(sim::loadPnpState(m_sim->folder(L"smart")).disabled);

    ASSERT_EQ(WDeviceManagerUtils::enableDevice(0x2F1C, 0x2001, serial.c_str()), 0);
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(id + L": device enabled succeeded"));
    // The letter is asked for again because the volume is mounted anew and need not get its old
    // letter. Zero would mean that it has none.
    const wchar_t again = m_sim->letter(L"smart", 0);
    ASSERT_NE(again, 0);
    EXPECT_TRUE(present(again));
    EXPECT_FALSE(pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c").empty());
}

TEST_F(DeviceNodeControlTest, TheProductIdIsNotCompared) {
    if (qh::test::runsAsLimitedUser() || nineX()) GTEST_SKIP() << "administrators of Windows 2000 and later";
    // "a" enumerates first; its serial number holds the one asked for.
    sim::DriveSpec first = sim::defaultDrive(sim::Model::Classic, L"a");
    first.state.identity.usbProductId = 0x1002;
    // The serial number asked for is this one without its leading X, so a search for contained
    // text matches this drive too. Its product id 0x1002 also differs from the 0x1001 passed
    // below, yet this drive is the one disabled.
    first.state.identity.serial = "XVX0000000000042";
    sim::DriveSpec second = sim::defaultDrive(sim::Model::Classic, L"b");
    second.state.identity.serial = "VX0000000000042";
    const wchar_t a = plugNew(first), b = plugNew(second);
    EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x2F1C, 0x1001, L"VX0000000000042"), 0);
    EXPECT_FALSE(present(a));
    EXPECT_TRUE(present(b));
    // The same loose match has to lead back to the first drive, otherwise it would stay disabled
    // and have no letter.
    EXPECT_EQ(WDeviceManagerUtils::enableDevice(0x2F1C, 0x1001, L"VX0000000000042"), 0);
    EXPECT_NE(m_sim->letter(L"a", 0), 0);
}

TEST_F(DeviceNodeControlTest, NothingToDoForAnUnknownOrEmptySerialNumberOrAnotherVendor) {
    if (qh::test::runsAsLimitedUser()) GTEST_SKIP() << "administrators only";
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));
    EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x3E11, 0x0100, L"NO-SUCH-SERIAL"), 2);
    EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x3E11, 0x0100, L""), 2);
    // Null is accepted like the empty text. Neither may act as a wildcard that matches whatever
    // drive is plugged in.
    EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x3E11, 0x0100, nullptr), 2);
    // The serial number is the drive's own this time, so the vendor id alone rules it out.
    EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x2F1C, 0x0100, serialOf(L"disk").c_str()), 2);
    EXPECT_TRUE(present(letter));
}

TEST_F(DeviceNodeControlTest, InstancesAreFoundByDriverKeyUnderTheVendorsKeys) {
    if (nineX()) GTEST_SKIP() << "the keys of Windows 2000 and later";
    plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    const std::wstring serial = serialOf(L"smart");
    const std::wstring base =
        sim::windowsFlavour() == sim::Flavour::Vista ? L"VID_2F1C&PID_2001" : L"Vid_2f1c&Pid_2001";
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\" + base;
    // The Driver value of the instance key is what findDeviceInstance searches for. The answer is
    // the name of the key holding it, which for this drive is the serial number.
    const std::wstring driver = pnptest::readString(HKEY_LOCAL_MACHINE, key + L"\\" + serial, L"Driver");
    ASSERT_FALSE(driver.empty());
    std::wstring instance;
    ASSERT_TRUE(WDeviceManagerUtils::findDeviceInstance(driver.c_str(), instance, 0x2F1C));
    EXPECT_EQ(instance, serial);
    // The vendor id is off by one in its last digit, which is enough to leave the drive's keys out
    // of the search although the driver key exists.
    EXPECT_FALSE(WDeviceManagerUtils::findDeviceInstance(driver.c_str(), instance, 0x2F1D));
    // The composite device's functions sit under longer keys and are not looked at.
    const std::vector<std::wstring> functions = pnptest::subKeys(HKEY_LOCAL_MACHINE, key + L"&MI_00");
    // Exactly one instance must exist, as functions[0] is used to build the next key.
    ASSERT_EQ(functions.size(), 1u);
    const std::wstring storageDriver =
        pnptest::readString(HKEY_LOCAL_MACHINE, key + L"&MI_00\\" + functions[0], L"Driver");
    ASSERT_FALSE(storageDriver.empty());
    EXPECT_FALSE(WDeviceManagerUtils::findDeviceInstance(storageDriver.c_str(), instance, 0x2F1C));
    // The comparison of driver keys is exact.
    EXPECT_FALSE(WDeviceManagerUtils::findDeviceInstance(pnptest::lowerText(driver).c_str(), instance, 0x2F1C));
}

TEST_F(DeviceNodeControlTest, LimitedUserTouchesNothing) {
    if (!qh::test::runsAsLimitedUser()) GTEST_SKIP() << "limited users";
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    // Cleared before both calls, so the missing "EnumerateDevices1" text proves that they gave up
    // before walking the devices.
    qh::test::LogCapture::instance().clear();
    EXPECT_EQ(WDeviceManagerUtils::disableDevice(0x2F1C, 0x2001, serialOf(L"smart").c_str()), 2);
    EXPECT_EQ(WDeviceManagerUtils::enableDevice(0x2F1C, 0x2001, serialOf(L"smart").c_str()), 2);
    EXPECT_FALSE(qh::test::LogCapture::instance().contains(L"EnumerateDevices1"));
    EXPECT_TRUE(present(letter));
}

}  // namespace
