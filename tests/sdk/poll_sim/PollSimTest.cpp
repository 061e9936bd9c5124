// The poll thread end to end on simulated drives: the simulator's
// device-change notifications reach the poll window, the arrival is
// identified and registered, and the registered window gets the drive
// messages; a drive present when polling starts, a removal, a return to the
// same device object and id, and a resume that reports the present drive as
// changed. Each drive's per-drive key is prepared so that it is ready at its
// first identification.

#include "DeviceEvent.h"
#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DevicePollImpl.h"
#include "DeviceTestSupport.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SafeLogCapture.h"
#include "SimTestSupport.h"
#include "StringConversion.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using devtest::Posted;
using vorn::CDeviceParams;

namespace {

bool limitedRequested() {
    const char* value = std::getenv("QH_LIMITED_USER");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

class RightsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (limitedRequested()) vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_NON_ADMIN;
        ASSERT_EQ(!limitedRequested(), vorn::CSDKUtils::isAdmin());
    }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new RightsEnvironment);

#define ADMIN_ONLY() \
    if (!vorn::CSDKUtils::isAdmin()) GTEST_SKIP() << "an administrator's case"
#define LIMITED_ONLY() \
    if (vorn::CSDKUtils::isAdmin()) GTEST_SKIP() << "a limited user's case"

class PollOnSimulator : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_sim->setAdministrator(!limitedRequested());
        // Polling starts afresh in this test's simulator root.
        const unsigned int flags = limitedRequested() ? vorn::SDK::E_SDK_FLAG_NON_ADMIN : 0;
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(flags, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
    }
    void TearDown() override {
        m_window.reset();
        vorn::SDK::fini();
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        simtest::SimTest::TearDown();
    }
    void listen() {
        vorn::addHWNDListener(m_window->get(), nullptr);
        devtest::waitForPass();
    }
    // The classic drive, with the per-drive key its identified volume has.
    sim::DriveSpec classic(const wchar_t* id) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        driveDef.state.attentionAtAttach = false;
        CDeviceParams key;
        key.setSerialNumber(vorn::toWString(driveDef.state.identity.serial.c_str()).c_str());
        key.setVendor(vorn::toWString(driveDef.state.identity.vendor.c_str()).c_str());
        key.setUsbVendorId(driveDef.state.identity.usbVendorId);
        key.setUsbProductId(driveDef.state.identity.usbProductId);
        key.setVersion(vorn::CVersion(vorn::toWString(driveDef.state.identity.firmware.c_str())));
        key.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        m_keys.push_back(key);
        return driveDef;
    }
    Posted expectOne(UINT message, DWORD timeoutMs = 30000) {
        const std::vector<Posted> posted = devtest::collect(m_window->get(), 1, timeoutMs);
        EXPECT_EQ(1u, posted.size());
        if (posted.empty()) return Posted{0, 0, 0};
        EXPECT_EQ(message, posted[0].message);
        return posted[0];
    }

    std::unique_ptr<devtest::TestWindow> m_window;
    std::vector<CDeviceParams> m_keys;
};

TEST_F(PollOnSimulator, ArrivalRemovalAndReturnReachTheWindow) {
    ADMIN_ONLY();
    listen();
    sim::DriveSpec driveDef = classic(L"e2e-arrival");
    devtest::SafeLogCapture::instance().clear();
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    const Posted connected = expectOne(vorn::WM_VEX_DEVICE_CONNECTED);
    vorn::CUFD* stored = vorn::getCUFDById(static_cast<int>(connected.wParam));
    ASSERT_NE(nullptr, stored);
    vorn::CUFD drive = *stored;
    ASSERT_NE(nullptr, drive.getImpl());
    EXPECT_EQ(vorn::toWString(driveDef.state.identity.serial.c_str()), drive.getImpl()->serialNumber());
    EXPECT_STREQ(L"VEX", drive.getImpl()->traits()->getName());
    EXPECT_EQ(vorn::kStatusOk, drive.getStatus());
    const wchar_t letter = m_sim->letter(driveDef.id, 0);
    EXPECT_EQ(1u << (letter - L'A'), drive.getImpl()->driveLetters());
    // The volume interface's arrival was seen, and the USB device's only logged.
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"CDevicePollWin::WndProc - volume interface arrival: "));
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"CDevicePollWin::WndProc - usb interface arrival: "));

    ASSERT_TRUE(m_sim->unplug(driveDef.id));
    const Posted removed = expectOne(vorn::WM_VEX_DEVICE_DISCONNECTED);
    EXPECT_EQ(connected.wParam, removed.wParam);
    EXPECT_EQ(vorn::kStatusNotConnected, drive.getStatus());
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"CDevicePollWin::WndProc - device removal: "));

    // Back again: the same device object under the same id.
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    const Posted back = expectOne(vorn::WM_VEX_DEVICE_CONNECTED);
    EXPECT_EQ(connected.wParam, back.wParam);
    EXPECT_EQ(vorn::kStatusOk, drive.getStatus());
}

TEST_F(PollOnSimulator, DrivePresentWhenPollingStartsIsReported) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = classic(L"e2e-present");
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    listen();  // the poll thread starts now and finds the drive
    const Posted connected = expectOne(vorn::WM_VEX_DEVICE_CONNECTED);
    ASSERT_NE(nullptr, vorn::getCUFDById(static_cast<int>(connected.wParam)));
    EXPECT_EQ(vorn::toWString(driveDef.state.identity.serial.c_str()),
              vorn::getCUFDById(static_cast<int>(connected.wParam))->getImpl()->serialNumber());
}

TEST_F(PollOnSimulator, ResumeReportsThePresentDriveAsChanged) {
    ADMIN_ONLY();
    listen();
    sim::DriveSpec driveDef = classic(L"e2e-resume");
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    const Posted connected = expectOne(vorn::WM_VEX_DEVICE_CONNECTED);
    devtest::SafeLogCapture::instance().clear();
    ASSERT_TRUE(sim::simulateResume(m_root));
    const Posted changed = expectOne(vorn::WM_VEX_DEVICE_UPDATED);
    EXPECT_EQ(connected.wParam, changed.wParam);
    EXPECT_EQ(vorn::UPDATE_TYPE_NULL_EVENT, changed.lParam);
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(
        L"CDevicePollWin::WndProc - System is back from suspend, handle connected devices"));
}

TEST_F(PollOnSimulator, UnidentifiedDriveStaysQueued) {
    ADMIN_ONLY();
    listen();
    // Without its per-drive key a new drive waits for Windows to install it.
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"e2e-new");
    driveDef.state.attentionAtAttach = false;
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    EXPECT_TRUE(devtest::collectFor(m_window->get(), 1500).empty());
    EXPECT_GE(vorn::DevicePollSingleton::Instance()->implementation()->eventCount(), 1u);
    // The drive was identified meanwhile; its key is written when it becomes ready.
    CDeviceParams key;
    key.setSerialNumber(vorn::toWString(driveDef.state.identity.serial.c_str()).c_str());
    key.setVendor(L"ORVANTIX");
    key.setUsbVendorId(driveDef.state.identity.usbVendorId);
    key.setUsbProductId(driveDef.state.identity.usbProductId);
    key.setVersion(vorn::CVersion(L"4.70"));
    key.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    m_keys.push_back(key);
    EXPECT_FALSE(vorn::CRegistryHandler::deviceKeyExists(key));
}

// The Windows arrival's readiness test on its own: identified at its first
// test, ready once enough related notifications came, and the per-drive key
// written then; a drive no family accepts is given up at once.
class ArrivalReadiness : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_sim->setAdministrator(!limitedRequested());
    }
    void TearDown() override {
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        simtest::SimTest::TearDown();
    }
    std::vector<CDeviceParams> m_keys;
};

TEST_F(ArrivalReadiness, ReadyDueToTheCounterWritesTheKey) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"ready-counter");
    driveDef.state.attentionAtAttach = false;
    const wchar_t letter = plugNew(driveDef);
    ASSERT_NE(0, letter);
    vorn::CDeviceEventConnectWin arrival(8);
    arrival.params().setDriveLetters(1u << (letter - L'A'));
    arrival.params().setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    EXPECT_FALSE(arrival.process());  // identified, but a new drive waits
    EXPECT_EQ(vorn::CDeviceEventConnectWin::STATE_IDENTIFIED, arrival.state());
    EXPECT_STREQ(L"VEX", arrival.params().traits()->getName());
    m_keys.push_back(arrival.params());
    EXPECT_FALSE(vorn::CRegistryHandler::deviceKeyExists(arrival.params()));
    const size_t commands = m_sim->log(driveDef.id).size();
    EXPECT_FALSE(arrival.process());  // waiting: no identification in between
    EXPECT_EQ(commands, m_sim->log(driveDef.id).size());

    // Removal and arrival notifications of the drive count as repetitions.
    vorn::CDeviceEventDisconnectWin removal;
    removal.params().setDriveLetters(arrival.params().driveLetters());
    for (int i = 0; i < 3; ++i) arrival.retry(removal);
    EXPECT_FALSE(arrival.process());
    devtest::SafeLogCapture::instance().clear();
    arrival.retry(removal);
    EXPECT_EQ(4u, arrival.repetitions());
    EXPECT_TRUE(arrival.process());
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"ready due to counter"));
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(
        L"CDeviceEventConnectWin::TestReady - writing device info into the registry, event type: 1"));
    EXPECT_TRUE(vorn::CRegistryHandler::deviceKeyExists(arrival.params()));

    // The next arrival of the drive is ready at its first test: its key is
    // found once the identification named the drive.
    vorn::CDeviceEventConnectWin again(8);
    again.params().setDriveLetters(arrival.params().driveLetters());
    again.params().setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    devtest::SafeLogCapture::instance().clear();
    EXPECT_TRUE(again.process());
    EXPECT_FALSE(devtest::SafeLogCapture::instance().contains(L"writing device info into the registry"));
    // A record that names the drive already is ready by its key at once.
    vorn::CDeviceEventConnectWin known(8);
    known.params() = arrival.params();
    EXPECT_TRUE(known.process());
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"ready due to registry"));
}

TEST_F(ArrivalReadiness, DriveNoFamilyAcceptsIsGivenUp) {
    LIMITED_ONLY();
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"ready-invalid");
    driveDef.state.attentionAtAttach = false;
    const wchar_t letter = plugNew(driveDef);
    ASSERT_NE(0, letter);
    vorn::CDeviceEventConnectWin arrival(8);
    arrival.params().setDriveLetters(1u << (letter - L'A'));
    arrival.params().setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    devtest::SafeLogCapture::instance().clear();
    EXPECT_FALSE(arrival.process());
    EXPECT_EQ(vorn::CDeviceEventConnectWin::STATE_INVALID, arrival.state());
    EXPECT_EQ(vorn::CDeviceEvent::MAX_TRIES + 1, arrival.tries());
    EXPECT_FALSE(arrival.IsValid());
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L" invalid device"));
}

// A limited user's smart drive arrives twice, as its HID interface and as its
// volume; the registry joins both under its serial number.
TEST_F(PollOnSimulator, LimitedUsersSmartDriveByHidInterfaceAndVolume) {
    LIMITED_ONLY();
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"e2e-smart");
    driveDef.state.attentionAtAttach = false;
    const std::wstring serial = vorn::toWString(driveDef.state.identity.serial.c_str());
    // The keys of both identified records: the HID interface's (manufacturer
    // string, no version) and the volume's (registry revision).
    CDeviceParams hid;
    hid.setSerialNumber(serial.c_str());
    hid.setVendor(L"Orvantix");
    hid.setUsbVendorId(driveDef.state.identity.usbVendorId);
    hid.setUsbProductId(driveDef.state.identity.usbProductId);
    hid.setTypeFlags(CDeviceParams::TYPE_HID);
    CDeviceParams volume = hid;
    volume.setVendor(L"ORVANTIX");
    volume.setVersion(vorn::CVersion(vorn::toWString(driveDef.state.identity.firmware.c_str())));
    volume.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    for (const CDeviceParams& key : {hid, volume}) {
        ASSERT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        m_keys.push_back(key);
    }
    listen();
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    const std::vector<Posted> posted = devtest::collect(m_window->get(), 2);
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), posted[0].message);
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), posted[1].message);
    EXPECT_EQ(posted[0].wParam, posted[1].wParam);
    vorn::CUFDImpl* device = vorn::getCUFDById(static_cast<int>(posted[0].wParam))->getImpl();
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(serial, device->serialNumber());
    EXPECT_STREQ(L"Q7", device->traits()->getName());
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_HID | CDeviceParams::TYPE_REMOVABLE), device->typeFlags());
    EXPECT_TRUE(device->composite());
    const wchar_t letter = m_sim->letter(driveDef.id, 0);
    EXPECT_EQ(1u << (letter - L'A'), device->driveLetters());
}

}  // namespace
