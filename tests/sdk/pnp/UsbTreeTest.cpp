// The USB device tree walked by the SDK's visitors over the simulated bus:
// finding a smart drive by its serial number and identification string, its
// composite switch and HID reset reads, any device's ids and bus speed, the
// host's layouts, and the Windows 2000 SP4 walk over "\\.\HCD<n>".

#include "DeviceTreeVisit.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "Q7UsbVisitors.h"
#include "USBCapabilitiesVisitor.h"

#include "PnpTestSupport.h"
#include "sim/CommandLog.h"
#include "sim/Text.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// Counts the connected devices the walk shows; never stops it.
class CountingVisitor : public usb::CDeviceTreeVisit::CVisitor {
public:
    bool visit(usb::CUSBNode& node) override {
        ++visits;
        vendors.push_back(node.deviceDescriptor().idVendor);
        return false;
    }
    int visits = 0;
    std::vector<int> vendors;
};

// The string indexes a drive was asked for, in order, since its log was cleared.
std::vector<int> stringReads(sim::Simulator& simulator, const wchar_t* id) {
    std::vector<int> reads;
    // The index is taken from byte 2 of the request, so a shorter record has to be passed over
    // before that byte is read.
    for (const sim::LogRecord& r : simulator.log(id))
        if (r.op == "usb" && r.request.size() >= 3) reads.push_back(r.request[2]);
    return reads;
}

class UsbTreeTest : public simtest::SimTest {
protected:
    // The simulator keeps the serial number in UTF-8 while the visitors are built with wide text,
    // hence the conversion. Reading it from the drive's state keeps the tests free of fixed serial
    // numbers.
    std::wstring serialOf(const wchar_t* id) {
        sim::DriveState s;
        m_sim->state(id, s);
        return sim::fromUtf8(s.identity.serial);
    }
    // Looks for a HID interface path with the smart drive's vendor id every 25 ms, which is 200
    // looks for the default 5000. The time is the sum of the sleeps asked for, not a clock
    // reading, so the real wait can be longer.
    bool waitForHid(DWORD ms = 5000) {
        for (DWORD waited = 0; waited < ms; waited += 25) {
            if (!pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c").empty()) return true;
            Sleep(25);
        }
        return false;
    }
};

TEST_F(UsbTreeTest, ValidationFindsTheSmartDriveByItsSerialNumberAndIdentification) {
    // The disk goes in first, so the walk has to get past a device with another serial number
    // before it reaches the smart drive.
    plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));
    plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    // Cleared after both drives are plugged in, so the messages checked below come from the walk
    // itself.
    qh::test::LogCapture::instance().clear();
    CQ7ValidationVisitor visitor(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(visitor);
    EXPECT_TRUE(visitor.isFound());
    EXPECT_TRUE(visitor.isMatched());
    EXPECT_EQ(visitor.vendorId(), 0x2F1C);
    EXPECT_EQ(visitor.productId(), 0x2001);
    EXPECT_EQ(visitor.description(), L"USB Composite Device");
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"USB Device validation OK: VID 0x2F1C, PID 0x2001, serial " +
                                                          serialOf(L"smart") + L", description: USB Composite Device"));
    // The disk on the first port was looked at and refused.
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(
        L"USB Device validation Fail: VID 0x3E11, PID 0x0100, serial " + serialOf(L"disk")));
    // The extra string follows the standard ones: 1 + the largest of 1, 2, 3.
    EXPECT_EQ(stringReads(*m_sim, L"smart"), (std::vector<int>{3, 4}));
}

TEST_F(UsbTreeTest, ClassicDriveHasNoIdentificationStringAndTheWalkGoesOn) {
    plugNew(sim::defaultDrive(sim::Model::Classic, L"classic"));
    // The serial number is the right one here, so it is the missing identification string that
    // makes the visitor refuse the drive.
    CQ7ValidationVisitor visitor(serialOf(L"classic").c_str());
    usb::CDeviceTreeVisit::visit(visitor);
    EXPECT_FALSE(visitor.isFound());
    EXPECT_FALSE(visitor.isMatched());
    EXPECT_EQ(visitor.productId(), 0x1001);  // recorded in every case
    CQ7ValidationVisitor nobody(L"NO-SUCH-SERIAL");
    usb::CDeviceTreeVisit::visit(nobody);
    EXPECT_FALSE(nobody.isFound());
}

TEST_F(UsbTreeTest, ExtraStringIndexFollowsTheLargestStandardIndex) {
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Smart, L"smart")));
    // With 2, 5 and 1 the largest index is 5, so the identification is expected at 6. The default
    // 1, 2, 3 cannot tell this rule from "serial index plus one", since both give 4; here that
    // other rule would give 2.
    ASSERT_TRUE(sim::setStringIndexes(m_root, L"smart", 2, 5, 1));
    // Plugged in last, so that the device already has the changed indexes when it appears on the
    // bus.
    ASSERT_TRUE(m_sim->plug(L"smart"));
    CQ7HidResetCommandVisitor reset(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(reset);
    EXPECT_TRUE(reset.isFound());
    // Serial at 1, the identification at 6, the reset string at 6 + 2.
    EXPECT_EQ(stringReads(*m_sim, L"smart"), (std::vector<int>{1, 6, 8}));
}

TEST_F(UsbTreeTest, CompositeSwitchReadsItsPatternAndTheDriveComesBackWithHid) {
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Smart, L"smart")));
    ASSERT_TRUE(sim::setHidMode(m_root, L"smart", 0));
    ASSERT_TRUE(m_sim->plug(L"smart"));
    // The drive must start without a HID interface; otherwise the wait at the end would succeed
    // even if the switch had done nothing.
    ASSERT_TRUE(pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c").empty());
    qh::test::LogCapture::instance().clear();
    CQ7CompSwitchTriggerVisitor trigger(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(trigger);
    EXPECT_TRUE(trigger.isMatched());
    EXPECT_TRUE(trigger.isFound());
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"Q7 HID trigger switch 1"));
    // The first two reads find the drive: its serial number at 3 and the identification at 4. The
    // other six are the switch pattern, the two indexes after the identification, each read twice
    // in a row: 5, 5, 6, 6, 5, 5.
    EXPECT_EQ(stringReads(*m_sim, L"smart"), (std::vector<int>{3, 4, 5, 5, 6, 6, 5, 5}));
    // The drive comes back on the bus only some time after the pattern was read, so the interface
    // is polled for and not tested once.
    EXPECT_TRUE(waitForHid());
    // The mode is also read back from the drive's own folder, which shows that the drive itself
    // took the switch from 0 to 1.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"smart")).hidMode, 1);
}

TEST_F(UsbTreeTest, OnlySwitchableGenerationsAreTriggeredOrReset) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
    // This identity field carries the identification text. Generation 1 has no bit of value two (1
    // & 2 is 0), so the drive is a smart drive that cannot be switched.
    driveDef.state.identity.idVendor = "Q7-1";
    plugNew(driveDef);
    CQ7CompSwitchTriggerVisitor trigger(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(trigger);
    EXPECT_FALSE(trigger.isMatched());
    EXPECT_FALSE(trigger.isFound());
    qh::test::LogCapture::instance().clear();
    CQ7HidResetCommandVisitor reset(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(reset);
    EXPECT_FALSE(reset.isFound());
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"Q7 HID reset 0"));
    // Validation finds the very drive that the trigger and the reset refused: the generation
    // limits those two commands, not the recognition.
    CQ7ValidationVisitor validation(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(validation);
    EXPECT_TRUE(validation.isFound());  // still a smart drive
    // The reads of the three earlier walks are dropped, so the loop below sees only those of the
    // repeated reset walk.
    m_sim->clearLog(L"smart");
    usb::CDeviceTreeVisit::visit(reset);
    // Index 6 is the reset string, two after the identification at 4. Reads of 3 and 4 are still
    // allowed, since the visitor needs them to learn the generation.
    for (int index : stringReads(*m_sim, L"smart")) EXPECT_NE(index, 6);
}

TEST_F(UsbTreeTest, CapabilitiesOfAnyDeviceWithItsBusSpeed) {
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Disk, L"full")));
    // Set between create and plug, so that the disk is already a full-speed device when it is
    // connected.
    ASSERT_TRUE(sim::setHighSpeed(m_root, L"full", false));
    ASSERT_TRUE(m_sim->plug(L"full"));
    plugNew(sim::defaultDrive(sim::Model::Classic, L"high"));
    CUSBCapabilitiesVisitor full(serialOf(L"full").c_str());
    usb::CDeviceTreeVisit::visit(full);
    // This visitor goes by the serial number alone: a plain disk and a classic drive, neither of
    // them a smart drive, are both found.
    EXPECT_TRUE(full.isFound());
    EXPECT_EQ(full.vendorId(), 0x3E11);
    EXPECT_EQ(full.busSpeed(), CUSBCapabilitiesVisitor::SPEED_FULL);
    EXPECT_EQ(full.description(), L"USB Mass Storage Device");
    CUSBCapabilitiesVisitor high(serialOf(L"high").c_str());
    usb::CDeviceTreeVisit::visit(high);
    EXPECT_TRUE(high.isFound());
    EXPECT_EQ(high.productId(), 0x1001);
    EXPECT_EQ(high.busSpeed(), CUSBCapabilitiesVisitor::SPEED_HIGH);
    CUSBCapabilitiesVisitor none(L"NO-SUCH-SERIAL");
    usb::CDeviceTreeVisit::visit(none);
    EXPECT_FALSE(none.isFound());
    // An unknown speed is what a visitor reports when no device had its serial number, so it goes
    // together with isFound() being false.
    EXPECT_EQ(none.busSpeed(), CUSBCapabilitiesVisitor::SPEED_UNKNOWN);
}

TEST_F(UsbTreeTest, HostLayoutsAreWalkedThroughHubsPastOtherDevicesAndFailures) {
    sim::UsbLayout layout;
    layout.controllers = 2;
    // One of the two controllers has no device node and port 1 fails, so the walk has to carry on
    // past both to reach the remaining devices.
    layout.controllersWithoutNode = {0};
    layout.externalHubPort = 2;
    layout.failedPort = 1;
    sim::UsbOther mouse;
    mouse.port = 3;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC016;
    mouse.product = "Optical USB Mouse";
    mouse.description = "USB Human Interface Device";
    layout.others.push_back(mouse);
    ASSERT_TRUE(sim::saveUsbLayout(m_root, layout));
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Smart, L"smart")));
    // The smart drive sits on port 4 of the external hub, so it is found only if the walk goes
    // down into hubs.
    sim::UsbLocation location;
    location.externalHub = true;
    location.port = 4;
    ASSERT_TRUE(sim::setUsbLocation(m_root, L"smart", location));
    ASSERT_TRUE(m_sim->plug(L"smart"));
    plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));

    CountingVisitor counter;
    usb::CDeviceTreeVisit::visit(counter);
    // On Windows 2000 SP4 the devices are expected twice, so three devices make 6 visits there and
    // 3 elsewhere.
    const int walks =
        PlatformFactorySingleton::Instance()->getPlatformType() == CPlatformType::E_PLATFORM_WIN2K_SP4 ? 2 : 1;
    EXPECT_EQ(counter.visits, 3 * walks);  // the disk, the mouse, the drive behind the hub
    CQ7ValidationVisitor visitor(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(visitor);
    EXPECT_TRUE(visitor.isFound());

    // Without host-controller interfaces the controllers are walked by number.
    layout.controllerInterfaces = false;
    ASSERT_TRUE(sim::saveUsbLayout(m_root, layout));
    // A fresh visitor starts from zero; the first one would add these visits to its earlier count.
    CountingVisitor byNumber;
    usb::CDeviceTreeVisit::visit(byNumber);
    // Not multiplied by walks: with the interfaces gone, each device is shown once on Windows 2000
    // SP4 as well.
    EXPECT_EQ(byNumber.visits, 3);
    CQ7ValidationVisitor again(serialOf(L"smart").c_str());
    usb::CDeviceTreeVisit::visit(again);
    EXPECT_TRUE(again.isFound());
}

TEST_F(UsbTreeTest, DescriptionsByDriverKey) {
    plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));
    pnptest::NodeInfo usb;
    bool found = false;
    for (const pnptest::NodeInfo& n : pnptest::nodeTree())
        if (n.description == L"USB Mass Storage Device") {
            usb = n;
            found = true;
        }
    // Without the node its driver key would be empty and the lookups below would mean nothing, so
    // the test ends here.
    ASSERT_TRUE(found);
    wchar_t text[512] = L"stale";
    // The key is passed in lower case to show that its case does not matter. The size is given in
    // bytes, as sizeof text, not in characters.
    ASSERT_TRUE(usb::CDeviceTreeVisit::getDeviceDescriptionByDriverKey(pnptest::lowerText(usb.driver).c_str(), text,
                                                                       sizeof text));
    EXPECT_EQ(std::wstring(text), L"USB Mass Storage Device");
    // An unknown key still returns true and empties the buffer, which held the disk's description
    // until now. A caller has to look at the text, not the result, to learn whether a description
    // was found.
    ASSERT_TRUE(usb::CDeviceTreeVisit::getDeviceDescriptionByDriverKey(L"{00000000-0000}\\9999", text, sizeof text));
    EXPECT_EQ(std::wstring(text), L"");
    wchar_t small[8];
    ASSERT_TRUE(usb::CDeviceTreeVisit::getDeviceDescriptionByDriverKey(usb.driver.c_str(), small, sizeof small));
    // Eight wide characters hold seven of the text and the terminator, so a long description is
    // cut and the call still succeeds.
    EXPECT_EQ(std::wstring(small), L"USB Mas");
}

}  // namespace
