// The device paths of the HID class and of the USB host controllers, one
// after the other, as the poll window and the USB tree walk list them.

#include "DeviceEnum.h"

#include "PnpTestSupport.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// Drains a CDeviceEnum into a list and compares it, order included, with the interface paths
// pnptest reports for the same class. A simulated drive is plugged in before the enumerator is
// built. The log shows whether the constructor accepted the kind it was given.
class DeviceEnumTest : public simtest::SimTest {};

// The empty string is the end mark, so the loop stops at the first one and does not store it.
std::vector<std::wstring> listAll(CDeviceEnum& list) {
    std::vector<std::wstring> paths;
    for (std::wstring path = list.getNextDevice(); !path.empty(); path = list.getNextDevice()) paths.push_back(path);
    return paths;
}

TEST_F(DeviceEnumTest, ListsThePresentInterfacesOfTheClassAndThenNothing) {
    plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    CDeviceEnum hid(CDeviceEnum::KIND_HID);
    const std::vector<std::wstring> listed = listAll(hid);
    EXPECT_EQ(listed, pnptest::interfacePaths(pnptest::kHid));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0], pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c").at(0));
    // Asking twice past the end shows that the enumerator stays finished and does not start over.
    EXPECT_EQ(hid.getNextDevice(), L"");
    EXPECT_EQ(hid.getNextDevice(), L"");

    CDeviceEnum controllers(CDeviceEnum::KIND_USB_HOST_CONTROLLER);
    EXPECT_EQ(listAll(controllers), pnptest::interfacePaths(pnptest::kUsbHostController));
    EXPECT_EQ(pnptest::interfacePaths(pnptest::kUsbHostController).size(), 1u);
}

TEST_F(DeviceEnumTest, AnUnknownKindIsAssertedAndListsNothing) {
    plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    // Cleared first, so that the assertion text found below comes from this constructor call.
    qh::test::LogCapture::instance().clear();
    CDeviceEnum unknown(0);
    EXPECT_TRUE(qh::test::LogCapture::instance().contains(L"vex_assert --- [false]"));
    EXPECT_EQ(unknown.getNextDevice(), L"");
}

}  // namespace
