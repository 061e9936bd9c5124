// Device paths of simulated drives by path kind, through the platform
// factory's resolvers: "\\.\X:" on Windows 2000 and later, the maker's
// driver's symbolic name from the Windows 98 registry, nothing on Windows Me;
// and the device record that asks the resolver when a path is needed.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DevicePath.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "SDKUtils.h"
#include "SimTestSupport.h"
#include "VEXCommands.h"
#include "VendorDeviceTraitsVEX.h"

#include <gtest/gtest.h>

#include <cwchar>

using namespace vorn;

namespace {

int platform() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

bool win98() {
    return platform() == CPlatformType::E_PLATFORM_WIN98 || platform() == CPlatformType::E_PLATFORM_WIN98SE;
}

bool winMe() {
    return platform() == CPlatformType::E_PLATFORM_WINME;
}

unsigned int bit(wchar_t letter) {
    return 1u << (letter - L'A');
}

std::wstring volume(wchar_t letter) {
    return std::wstring(L"\\\\.\\") + letter + L":";
}

class DevicePathTest : public simtest::SimTest {
protected:
    void plugClassicWithCd() {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
        sim::setClassicConfiguration(driveDef, 2, 8192);
        driveDef.state.attentionAtAttach = false;
        m_disk = plugNew(driveDef, 0);
        m_cd = m_sim->letter(L"classic", 1);
        ASSERT_NE(m_disk, 0);
        ASSERT_NE(m_cd, 0);
        m_params.setDriveLetters(bit(m_disk) | bit(m_cd));
    }

    STATUS resolve(int kind, int index, std::wstring& out, unsigned int capacity = CDeviceParams::PATH_LEN) {
        wchar_t buffer[CDeviceParams::PATH_LEN] = L"untouched";
        CDevicePath* resolver = PlatformFactorySingleton::Instance()->getDevicePath(kind);
        if (!resolver) return -1;
        const STATUS status = resolver->resolve(m_params, buffer, capacity, index);
        out = buffer;
        return status;
    }

    wchar_t m_disk = 0, m_cd = 0;
    CDeviceParams m_params;
};

TEST_F(DevicePathTest, FactoryKeepsOneResolverOfThePlatformsFormPerIndex) {
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    for (int index = 0; index < 8; ++index) {
        CDevicePath* resolver = factory->getDevicePath(index);
        ASSERT_NE(resolver, nullptr);
        EXPECT_EQ(resolver, factory->getDevicePath(index));
        EXPECT_EQ(resolver->kind(), index);
        if (win98())
            EXPECT_NE(dynamic_cast<CDevicePathWin98*>(resolver), nullptr);
        else if (winMe())
            EXPECT_NE(dynamic_cast<CDevicePathWinMe*>(resolver), nullptr);
        else
            EXPECT_NE(dynamic_cast<CDevicePathWin2k*>(resolver), nullptr);
    }
    EXPECT_EQ(factory->getDevicePath(8), nullptr);
    EXPECT_EQ(factory->getDevicePath(-1), nullptr);
}

TEST_F(DevicePathTest, EachKindFollowsTheDriveTypeOfTheLetters) {
    if (win98() || winMe()) GTEST_SKIP() << "the Windows 2000 form";
    plugClassicWithCd();
    const wchar_t first = m_disk < m_cd ? m_disk : m_cd;
    const wchar_t second = m_disk < m_cd ? m_cd : m_disk;
    std::wstring path;
    ASSERT_EQ(resolve(0, -1, path), kStatusOk);
    EXPECT_EQ(path, volume(first));
    ASSERT_EQ(resolve(1, -1, path), kStatusOk);
    EXPECT_EQ(path, volume(m_disk));
    ASSERT_EQ(resolve(2, -1, path), kStatusOk);
    EXPECT_EQ(path, volume(m_cd));
    // A letter index picks that letter for kind 0 and is ignored by the volume kinds.
    ASSERT_EQ(resolve(0, second - L'A', path), kStatusOk);
    EXPECT_EQ(path, volume(second));
    ASSERT_EQ(resolve(1, m_cd - L'A', path), kStatusOk);
    EXPECT_EQ(path, volume(m_disk));
    ASSERT_EQ(resolve(2, m_disk - L'A', path), kStatusOk);
    EXPECT_EQ(path, volume(m_cd));
    // An index of a letter the drive does not have gives no path for kind 0.
    EXPECT_EQ(resolve(0, 0, path), kStatusPathError);
    EXPECT_EQ(resolve(4, -1, path), kStatusPathError);  // no drive type is a HID interface
    // The fixed disk C: is no removable volume, but any letter will do for kind 0.
    m_params.setDriveLetters(bit(L'C'));
    EXPECT_EQ(resolve(1, -1, path), kStatusPathError);
    ASSERT_EQ(resolve(0, -1, path), kStatusOk);
    EXPECT_EQ(path, L"\\\\.\\C:");
    m_params.setDriveLetters(0);
    EXPECT_EQ(resolve(0, -1, path), kStatusPathError);
    EXPECT_EQ(path, L"untouched");
    m_params.setDriveLetters(bit(m_disk));
    EXPECT_EQ(resolve(0, -1, path, 6), kStatusBufferTooSmall);
    EXPECT_EQ(resolve(0, -1, path, 7), kStatusOk);
    EXPECT_EQ(path, volume(m_disk));
}

TEST_F(DevicePathTest, DrivesOfEachFamilyOnThisPlatform) {
    const struct {
        sim::Model model;
        const wchar_t* id;
    } families[] = {{sim::Model::Disk, L"disk"}, {sim::Model::Classic, L"classic"}, {sim::Model::Smart, L"smart"}};
    for (const auto& f : families) {
        SCOPED_TRACE(sim::modelName(f.model));
        const wchar_t letter = plugNew(sim::defaultDrive(f.model, f.id));
        ASSERT_NE(letter, 0);
        m_params.setDriveLetters(bit(letter));
        for (int kind : {0, 1}) {
            std::wstring path;
            ASSERT_EQ(resolve(kind, -1, path), kStatusOk);
            if (win98())
                EXPECT_EQ(path, std::wstring(L"\\\\.\\QHSIM98-") + f.id);
            else if (winMe())
                EXPECT_EQ(path, L"untouched");
            else
                EXPECT_EQ(path, volume(letter));
        }
        std::wstring path;
        EXPECT_EQ(resolve(2, -1, path), winMe() ? kStatusOk : kStatusPathError);  // no CD-ROM volume
        ASSERT_TRUE(m_sim->unplug(f.id));
    }
}

TEST_F(DevicePathTest, RecordAsksTheResolverWhenAPathIsNeeded) {
    if (win98() || winMe()) GTEST_SKIP() << "the Windows 2000 form";
    plugClassicWithCd();
    // The volume kinds are resolved anew on every read, even after a store.
    m_params.setPath(L"\\\\.\\Q:", CDeviceParams::TYPE_REMOVABLE);
    EXPECT_EQ(std::wstring(m_params.getPath(CDeviceParams::TYPE_REMOVABLE)), volume(m_disk));
    EXPECT_EQ(std::wstring(m_params.getPath(CDeviceParams::TYPE_CDROM)), volume(m_cd));
    // A stored main path is kept unless a letter index is given.
    m_params.setPath(L"\\\\.\\Q:", 0);
    EXPECT_EQ(std::wstring(m_params.getPath(0)), L"\\\\.\\Q:");
    EXPECT_EQ(std::wstring(m_params.getPath(0, m_cd - L'A')), volume(m_cd));
    // The HID interface path is stored text only.
    m_params.setPath(L"\\\\?\\hid#stored", CDeviceParams::TYPE_HID);
    EXPECT_EQ(std::wstring(m_params.getPath(CDeviceParams::TYPE_HID)), L"\\\\?\\hid#stored");
    EXPECT_EQ(m_params.getPath(3), nullptr);
    // A failed resolution leaves the path empty.
    CDeviceParams away;
    EXPECT_EQ(std::wstring(away.getPath(CDeviceParams::TYPE_REMOVABLE)), L"");

    // A command reaches the drive through the path the record resolves (a
    // limited user sends none to a drive without HID).
    if (!CSDKUtils::isAdmin()) return;
    CVendorDeviceTraitsVEX traits;
    CDeviceParams drive;
    drive.setTraits(&traits);
    drive.setVersion(CVersion(L"4.70"));
    drive.setDriveLetters(bit(m_disk));
    CDeviceHandle handle(&drive);
    CVEXGetConfigurationCommand configuration;
    ASSERT_TRUE(executePrivateCommand(handle, configuration));
    EXPECT_EQ(configuration.getType(), 2u);
}

TEST_F(DevicePathTest, WindowsNinetyEightFindsTheDriversSymbolicName) {
    if (!win98()) GTEST_SKIP() << "Windows 98";
    plugClassicWithCd();
    std::wstring path;
    ASSERT_EQ(resolve(0, -1, path), kStatusOk);
    EXPECT_EQ(path, L"\\\\.\\QHSIM98-classic");
    ASSERT_EQ(resolve(1, -1, path), kStatusOk);
    EXPECT_EQ(path, L"\\\\.\\QHSIM98-classic");
    EXPECT_EQ(resolve(0, -1, path, 127), kStatusBufferTooSmall);
    m_params.setDriveLetters(bit(L'C'));  // no drive of the maker holds C:
    EXPECT_EQ(resolve(0, -1, path), kStatusPathError);
    m_params.setDriveLetters(0);
    EXPECT_EQ(resolve(0, -1, path), kStatusPathError);

    std::wstring first, second;
    ASSERT_TRUE(CDevicePathWin98::findDriveOfLetter(m_disk, first, second));
    EXPECT_EQ(first, L"VID_2F1C&PID_1001");
    std::wstring name;
    ASSERT_TRUE(CDevicePathWin98::findSymbolicName(first, second, name));
    EXPECT_EQ(name, L"\\\\.\\QHSIM98-classic");
    EXPECT_FALSE(CDevicePathWin98::findSymbolicName(L"VID_0000&PID_0000", L"NONE", name));

    // The record resolves its main path and a command reaches the drive through it.
    CVendorDeviceTraitsVEX traits;
    CDeviceParams drive;
    drive.setTraits(&traits);
    drive.setVersion(CVersion(L"4.70"));
    drive.setDriveLetters(bit(m_disk));
    EXPECT_EQ(std::wstring(drive.getPath(0)), L"\\\\.\\QHSIM98-classic");
    CDeviceHandle handle(&drive);
    CVEXGetConfigurationCommand configuration;
    ASSERT_TRUE(executePrivateCommand(handle, configuration));
    EXPECT_EQ(configuration.getType(), 2u);

    ASSERT_TRUE(m_sim->unplug(L"classic"));
    EXPECT_FALSE(CDevicePathWin98::findDriveOfLetter(m_disk, first, second));
}

TEST_F(DevicePathTest, WindowsMeLeavesThePathsToItsConnectEvent) {
    if (!winMe()) GTEST_SKIP() << "Windows Me";
    plugClassicWithCd();
    for (int kind = 0; kind < 3; ++kind) {
        std::wstring path;
        EXPECT_EQ(resolve(kind, -1, path), kStatusOk);
        EXPECT_EQ(path, L"untouched");
    }
    EXPECT_EQ(std::wstring(m_params.getPath(CDeviceParams::TYPE_REMOVABLE)), L"");
}

}  // namespace
