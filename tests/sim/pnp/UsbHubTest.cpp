// The simulated USB tree through the host-controller and hub control codes:
// names asked twice (size, then name), node and connection information with
// pipes, descriptors with exact byte counts, the host's own layout (external
// hub, other devices, a failed port, controllers without an interface or a
// device node), and a smart drive's command strings.

#include "PnpTestSupport.h"

#include "sim/CommandLog.h"
#include "sim/Text.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pnptest;

namespace {

// Drives the simulated USB tree through opened device paths and control codes, and compares the
// replies with the device nodes, the drive's saved state and its log. A test opens a host
// controller's interface path, asks it for the root hub's name and opens that name; askName,
// connection and descriptor then address one port of the hub by its number. Requests and replies
// share one buffer, so the port number has to be written in front before each call. A layout, a
// USB location or a HID mode is saved before the drive it concerns is plugged.
HANDLE openNode(const std::wstring& path) {
    return sysdev::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A name request asked as the system's callers do: size first, then the name.
std::wstring askName(HANDLE device, DWORD code, ULONG port, bool withPort, DWORD* firstReturned = nullptr) {
    // With a port the reply starts with two ULONGs, port and length; without one it starts with
    // the length alone. The name follows either header.
    const DWORD header = withPort ? 8 : 4;
    unsigned char small[16] = {};
    std::memcpy(small, &port, 4);
    DWORD returned = 0;
    // The two failure marks differ: "?" says that the size request was refused, "!" that the full
    // one was. The check on an empty port below relies on "?".
    if (!sysdev::DeviceIoControl(device, code, small, header + 4, small, header + 4, &returned, nullptr)) return L"?";
    if (firstReturned) *firstReturned = returned;
    ULONG needed = 0;
    // The length is the last field of the header, at offset 4 with a port and at 0 without. It
    // counts the header too, which is why it serves unchanged as the size of the second buffer.
    std::memcpy(&needed, small + header - 4, 4);
    // The two extra zero bytes are not announced to the call; they end the wide string even if the
    // reply fills all the bytes it was given.
    std::vector<unsigned char> full(needed + 2, 0);
    std::memcpy(full.data(), &port, 4);
    if (!sysdev::DeviceIoControl(device, code, full.data(), needed, full.data(), needed, &returned, nullptr))
        return L"!";
    EXPECT_EQ(returned, needed);
    return reinterpret_cast<const wchar_t*>(full.data() + header);
}

// Reads a descriptor from the device on a port. The 12 bytes in front are the port number and the
// 8-byte setup packet, so the descriptor's first byte is reply[12], and `returned` counts those 12
// as well: a 9-byte read gives 21. The buffer comes back on failure too, so callers look at `ok`
// first.
std::vector<unsigned char> descriptor(HANDLE hub, ULONG port, USHORT value, USHORT language, USHORT length,
                                      DWORD& returned, BOOL& ok) {
    std::vector<unsigned char> buffer(12 + length, 0);
    auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(buffer.data());
    request->ConnectionIndex = port;
    // 0x80 is a standard request from device to host, and request 6 is GET_DESCRIPTOR.
    request->SetupPacket.bmRequest = 0x80;
    request->SetupPacket.bRequest = 6;
    // The high byte is the descriptor type and the low byte the index: 0x0303 is string 3, 0x0200
    // the first configuration.
    request->SetupPacket.wValue = value;
    request->SetupPacket.wIndex = language;
    request->SetupPacket.wLength = length;
    returned = 0;
    ok = sysdev::DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(),
                                 DWORD(buffer.size()), buffer.data(), DWORD(buffer.size()), &returned, nullptr);
    return buffer;
}

// Byte 12 holds the descriptor's own length, byte 13 its type, and the UTF-16 text starts at 14,
// low byte first. "Q7-3" has length 10, so the loop takes the pairs at 14, 16, 18 and 20 and stops
// at 22.
std::wstring stringText(const std::vector<unsigned char>& reply) {
    std::wstring text;
    for (unsigned i = 14; i + 1 < 12u + reply[12]; i += 2) text += wchar_t(reply[i] | (reply[i + 1] << 8));
    return text;
}

// 365 bytes hold the 35-byte fixed part and 30 pipe entries of 11 bytes. info() is a view into
// these bytes and must not outlive the object.
struct Connection {
    BOOL ok = FALSE;
    DWORD returned = 0;
    unsigned char bytes[365] = {};
    const USB_NODE_CONNECTION_INFORMATION& info() const {
        return *reinterpret_cast<const USB_NODE_CONNECTION_INFORMATION*>(bytes);
    }
};

// `ok` tells whether the port exists, not whether something is on it: an empty port answers with
// NoDeviceConnected, while a number beyond the hub's last port makes the call fail.
Connection connection(HANDLE hub, ULONG port) {
    Connection c;
    std::memcpy(c.bytes, &port, 4);
    c.ok = sysdev::DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, c.bytes, sizeof c.bytes, c.bytes,
                                   sizeof c.bytes, &c.returned, nullptr);
    return c;
}

class UsbHubTest : public simtest::SimTest {
protected:
    // The root hub of the first host controller, opened by its name.
    HANDLE openRootHub(std::wstring* name = nullptr) {
        const std::vector<std::wstring> controllers = interfacePaths(kUsbHostController);
        if (controllers.empty()) return INVALID_HANDLE_VALUE;
        HANDLE hc = openNode(controllers[0]);
        const std::wstring hubName = askName(hc, IOCTL_USB_GET_ROOT_HUB_NAME, 0, false);
        sysdev::CloseHandle(hc);
        if (name) *name = hubName;
        // The controller gives the hub's name without a device prefix, so it is added here.
        return openNode(L"\\\\.\\" + hubName);
    }
};

TEST_F(UsbHubTest, HostControllerNamesItsDriverKeyAndRootHub) {
    const std::vector<std::wstring> controllers = interfacePaths(kUsbHostController);
    ASSERT_EQ(controllers.size(), 1u);
    HANDLE hc = openNode(controllers[0]);
    ASSERT_NE(hc, INVALID_HANDLE_VALUE);
    DWORD first = 0;
    EXPECT_EQ(askName(hc, IOCTL_GET_HCD_DRIVERKEY_NAME, 0, false, &first),
              L"{36FC9E60-C465-11CF-8056-444553540000}\\0000");
    // These are the 4-byte header and the 4 spare bytes that askName offers in its size request.
    EXPECT_EQ(first, 8u);  // the short call reports the length only
    const std::wstring hub = askName(hc, IOCTL_USB_GET_ROOT_HUB_NAME, 0, false);
    EXPECT_EQ(hub.substr(0, 15), L"USB#ROOT_HUB20#");
    // 39 characters are the "#" and a GUID of 38 with its braces, here the interface class of USB
    // hubs.
    EXPECT_EQ(hub.substr(hub.size() - 39), L"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
    // The controller's driver key is its device node's driver.
    NodeInfo node;
    ASSERT_TRUE(findNode(L"PCI\\VEN_8086&DEV_24CD&SUBSYS_00000000&REV_01\\3&267A616A&0&E0", node));
    EXPECT_EQ(node.driver, L"{36FC9E60-C465-11CF-8056-444553540000}\\0000");
    EXPECT_TRUE(sysdev::CloseHandle(hc));

    HANDLE byNumber = openNode(L"\\\\.\\HCD0");
    ASSERT_NE(byNumber, INVALID_HANDLE_VALUE);
    // The controller's number and its interface path have to lead to the same root hub.
    EXPECT_EQ(askName(byNumber, IOCTL_USB_GET_ROOT_HUB_NAME, 0, false), hub);
    sysdev::CloseHandle(byNumber);
    EXPECT_EQ(openNode(L"\\\\.\\HCD1"), INVALID_HANDLE_VALUE);
}

TEST_F(UsbHubTest, PortsDescribeTheirDevicesWithDescriptorsAndStrings) {
    const sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    // Nothing else is set up on this host, so the drive gets port 1 and port 2 serves as the empty
    // one below.
    plugNew(driveDef);
    HANDLE hub = openRootHub();
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    USB_NODE_INFORMATION node = {};
    DWORD returned = 0;
    ASSERT_TRUE(sysdev::DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node,
                                        &returned, nullptr));
    EXPECT_EQ(node.NodeType, UsbHub);
    EXPECT_EQ(node.u.HubInformation.HubDescriptor.bNumberOfPorts, 8);

    const Connection drive = connection(hub, 1);
    ASSERT_TRUE(drive.ok);
    EXPECT_EQ(drive.info().ConnectionStatus, DeviceConnected);
    EXPECT_EQ(drive.info().DeviceDescriptor.idVendor, 0x2F1C);
    EXPECT_EQ(drive.info().DeviceDescriptor.idProduct, 0x1001);
    EXPECT_EQ(drive.info().DeviceDescriptor.iSerialNumber, 3);
    EXPECT_FALSE(drive.info().DeviceIsHub);
    ASSERT_EQ(drive.info().NumberOfOpenPipes, 2u);
    // The count covers the pipes really present, 35 + 22 = 57 bytes, although the buffer offered
    // 365.
    EXPECT_EQ(drive.returned, 35u + 2 * 11);
    // Bit 7 marks an IN endpoint, so this is endpoint 1 towards the host; 512 bytes is the bulk
    // packet size at high speed.
    EXPECT_EQ(drive.info().PipeList[0].EndpointDescriptor.bEndpointAddress, 0x81);
    EXPECT_EQ(drive.info().PipeList[0].EndpointDescriptor.wMaxPacketSize, 512);
    const Connection empty = connection(hub, 2);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.info().ConnectionStatus, NoDeviceConnected);
    EXPECT_FALSE(connection(hub, 9).ok);

    NodeInfo usb;
    ASSERT_TRUE(findNode(std::wstring(sim::windowsFlavour() == sim::Flavour::Vista ? L"USB\\VID_2F1C&PID_1001\\"
                                                                                   : L"USB\\Vid_2f1c&Pid_1001\\") +
                             sim::fromUtf8(driveDef.state.identity.serial),
                         usb));
    EXPECT_EQ(askName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 1, true), usb.driver);
    EXPECT_EQ(askName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 2, true), L"?");

    BOOL ok = FALSE;
    // Index 3 is the iSerialNumber that the device descriptor reported above.
    std::vector<unsigned char> reply = descriptor(hub, 1, 0x0303, 0x0409, 255, returned, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(reply[13], 3);
    EXPECT_EQ(returned, 12u + reply[12]);
    EXPECT_EQ(stringText(reply), sim::fromUtf8(driveDef.state.identity.serial));
    reply = descriptor(hub, 1, 0x0301, 0x0409, 255, returned, ok);
    EXPECT_EQ(stringText(reply), L"Orvantix");
    reply = descriptor(hub, 1, 0x0300, 0, 255, returned, ok);
    ASSERT_TRUE(ok);
    // String 0 is the list of languages: two head bytes and one language id make 4, plus the 12 in
    // front.
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(reply[14] | (reply[15] << 8), 0x0409);
    descriptor(hub, 1, 0x0303, 0x0407, 255, returned, ok);
    EXPECT_FALSE(ok);  // no strings in that language
    descriptor(hub, 1, 0x0304, 0x0409, 255, returned, ok);
    EXPECT_FALSE(ok);  // a classic drive has no extra string

    // The configuration descriptor: its head, then all of it.
    reply = descriptor(hub, 1, 0x0200, 0, 9, returned, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(returned, 21u);
    // The total length sits at offset 2 of the configuration descriptor, hence bytes 14 and 15. It
    // covers the configuration (9), one interface (9) and two endpoints (7 each), 32 in all.
    const USHORT total = USHORT(reply[14] | (reply[15] << 8));
    EXPECT_EQ(total, 32);
    reply = descriptor(hub, 1, 0x0200, 0, total, returned, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(returned, 12u + total);
    // The 9 skips the configuration descriptor, and offset 5 of the interface descriptor after it
    // is the class.
    EXPECT_EQ(reply[12 + 9 + 5], 8);  // mass-storage class
    descriptor(hub, 2, 0x0100, 0, 18, returned, ok);
    EXPECT_FALSE(ok);  // nothing on the port

    // The drive's log holds the string reads.
    size_t reads = 0;
    // The count is exact, so it may have to change with the requests above: seven descriptor
    // requests went to port 1, and the log holds four "usb" records.
    for (const sim::LogRecord& r : m_sim->log(L"classic"))
        if (r.op == "usb") ++reads;
    EXPECT_EQ(reads, 4u);
    sysdev::CloseHandle(hub);
}

TEST_F(UsbHubTest, HostLayoutWithAnExternalHubOtherDevicesAndAFailedPort) {
    sim::UsbLayout layout;
    layout.controllers = 2;
    // The index counts from 0, so this is the second controller, the one opened as HCD1 below.
    layout.controllersWithoutNode = {1};
    layout.externalHubPort = 3;
    layout.failedPort = 4;
    sim::UsbOther mouse;
    mouse.port = 1;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC016;
    mouse.manufacturer = "Logitech";
    mouse.product = "Optical USB Mouse";
    mouse.description = "USB Human Interface Device";
    layout.others.push_back(mouse);
    ASSERT_TRUE(sim::saveUsbLayout(m_root, layout));
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Disk, L"disk")));
    sim::UsbLocation location;
    location.externalHub = true;
    location.port = 2;
    // The location is set between create and plug. The "second" drive gets none, which leaves the
    // choice of its port to the plug.
    ASSERT_TRUE(sim::setUsbLocation(m_root, L"disk", location));
    ASSERT_TRUE(m_sim->plug(L"disk"));
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Disk, L"second")));
    ASSERT_TRUE(m_sim->plug(L"second"));

    // A controller without a device node still has its interface, so both are listed.
    EXPECT_EQ(interfacePaths(kUsbHostController).size(), 2u);
    HANDLE hub = openRootHub();
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    EXPECT_EQ(connection(hub, 1).info().DeviceDescriptor.idVendor, 0x046D);
    EXPECT_TRUE(connection(hub, 1).info().LowSpeed);
    const Connection external = connection(hub, 3);
    EXPECT_TRUE(external.info().DeviceIsHub);
    EXPECT_EQ(connection(hub, 4).info().ConnectionStatus, DeviceFailedEnumeration);
    DWORD returned = 0;
    BOOL ok = TRUE;
    descriptor(hub, 4, 0x0200, 0, 9, returned, ok);
    EXPECT_FALSE(ok);
    // The second drive takes the first free port of the root hub.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"second")).location.port, 2);
    EXPECT_FALSE(sim::loadPnpState(m_sim->folder(L"second")).location.externalHub);

    const std::wstring name = askName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, 3, true);
    EXPECT_EQ(askName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, 1, true), L"");  // not a hub
    HANDLE child = openNode(L"\\\\.\\" + name);
    ASSERT_NE(child, INVALID_HANDLE_VALUE);
    USB_NODE_INFORMATION node = {};
    ASSERT_TRUE(sysdev::DeviceIoControl(child, IOCTL_USB_GET_NODE_INFORMATION, &node, sizeof node, &node, sizeof node,
                                        &returned, nullptr));
    // The external hub has 4 ports where the root hub has 8, which shows that the name led to a
    // different hub.
    EXPECT_EQ(node.u.HubInformation.HubDescriptor.bNumberOfPorts, 4);
    EXPECT_EQ(connection(child, 2).info().DeviceDescriptor.idVendor, 0x3E11);
    sysdev::CloseHandle(child);
    sysdev::CloseHandle(hub);

    // The second controller names a driver key that no device node has.
    HANDLE hc = openNode(L"\\\\.\\HCD1");
    ASSERT_NE(hc, INVALID_HANDLE_VALUE);
    const std::wstring key = askName(hc, IOCTL_GET_HCD_DRIVERKEY_NAME, 0, false);
    EXPECT_EQ(key, L"{36FC9E60-C465-11CF-8056-444553540000}\\0001");
    bool any = false;
    for (const NodeInfo& n : nodeTree()) any = any || _wcsicmp(n.driver.c_str(), key.c_str()) == 0;
    EXPECT_FALSE(any);
    sysdev::CloseHandle(hc);

    // Without host-controller interfaces the controllers are still there by number.
    layout.controllerInterfaces = false;
    // The layout is saved again with the drives still plugged, and the calls after it already
    // follow the new one.
    ASSERT_TRUE(sim::saveUsbLayout(m_root, layout));
    EXPECT_TRUE(interfacePaths(kUsbHostController).empty());
    hc = openNode(L"\\\\.\\HCD0");
    EXPECT_NE(hc, INVALID_HANDLE_VALUE);
    sysdev::CloseHandle(hc);
}

TEST_F(UsbHubTest, SmartDriveSwitchesToCompositeModeAfterItsCommandStringPattern) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
    ASSERT_TRUE(m_sim->create(driveDef));
    // Starting with HID off makes the interface that appears later proof of the switch.
    ASSERT_TRUE(sim::setHidMode(m_root, L"smart", 0));
    ASSERT_TRUE(m_sim->plug(L"smart"));
    ASSERT_TRUE(interfacePaths(kHid, L"vid_2f1c").empty());
    HANDLE hub = openRootHub();
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    BOOL ok = FALSE;
    // The identification text follows the standard strings.
    std::vector<unsigned char> reply = descriptor(hub, 1, 0x0304, 0x0409, 255, returned, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stringText(reply), L"Q7-3");
    // An interrupted pattern does nothing.
    for (USHORT index : {5, 5, 6, 3, 6, 5}) descriptor(hub, 1, USHORT(0x0300 + index), 0x0409, 255, returned, ok);
    // The wait gives a wrongly started switch time to show before the check that there is none.
    Sleep(600);
    EXPECT_TRUE(interfacePaths(kHid, L"vid_2f1c").empty());
    // The interrupted run ended with a 5, so the requests now end in 5, 5, 5, 6, 6, 5; the surplus
    // 5 in front must not hide the pattern.
    for (USHORT index : {5, 5, 6, 6, 5}) {
        descriptor(hub, 1, USHORT(0x0300 + index), 0x0409, 255, returned, ok);
        EXPECT_TRUE(ok);
    }
    sysdev::CloseHandle(hub);
    bool composite = false;
    // Polls for up to 5 seconds. Both signs have to hold in the same round, because a composite
    // drive offers the HID interface and still has its volume.
    for (int i = 0; i < 200 && !composite; ++i) {
        Sleep(25);
        composite = interfacePaths(kHid, L"vid_2f1c").size() == 1 && m_sim->letter(L"smart", 0) != 0;
    }
    EXPECT_TRUE(composite);
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"smart")).hidMode, 1);
}

}  // namespace
