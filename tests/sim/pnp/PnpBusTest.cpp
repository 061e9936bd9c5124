// Plugging a simulated drive makes the system's side appear as Windows shows
// it: device interfaces of the disk, CD-ROM, volume, HID and USB device
// classes, the device-node tree with its properties, volume names, HID
// attributes; unplugging takes them away; disabling a drive's device node
// stops it on its port.

#include "PnpTestSupport.h"

#include "sim/Text.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pnptest;

namespace {

// The tests plug simulated drives and look at them as a program would, through interface paths,
// device nodes, volume names and HID calls, then unplug or disable them and check that the same
// names and handles stop working. Expected strings are put together from the serial in the drive's
// spec and from the simulated Windows flavour, because the spelling of ids differs between
// flavours. The fixture skips its tests on the 9x flavours. Paths and node handles are kept across
// an unplug on purpose, to see that stale ones are refused.
bool nineX() {
    const sim::Flavour f = sim::windowsFlavour();
    return f == sim::Flavour::Win98 || f == sim::Flavour::WinMe;
}

bool vista() {
    return sim::windowsFlavour() == sim::Flavour::Vista;
}

bool contains(const std::vector<std::wstring>& list, const std::wstring& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// An empty result means that no volume answers at this path. Windows wants the path to end in a
// backslash, for a drive root and for an interface path alike, so callers append one.
std::wstring volumeName(const std::wstring& mountPoint) {
    wchar_t name[MAX_PATH] = {};
    if (!sysdev::GetVolumeNameForVolumeMountPointW(mountPoint.c_str(), name, MAX_PATH)) return std::wstring();
    return name;
}

class PnpBusTest : public simtest::SimTest {
protected:
    // The base fixture is set up before the skip, since its tear-down runs for a skipped test too.
    void SetUp() override {
        simtest::SimTest::SetUp();
        if (nineX()) GTEST_SKIP() << "device interfaces of Windows 2000 and later";
    }

    // Configuration 2 puts a CD-ROM beside the disk. The tests reach it as unit 1, and its device
    // ids end in &1 where those of the disk end in &0.
    sim::DriveSpec classicWithCd(const wchar_t* id) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        sim::setClassicConfiguration(driveDef, 2, 8192);
        return driveDef;
    }

    std::wstring serialOf(const sim::DriveSpec& driveDef) { return sim::fromUtf8(driveDef.state.identity.serial); }
};

TEST_F(PnpBusTest, ClassicDriveShowsItsInterfacesAndLosesThemWhenUnplugged) {
    const sim::DriveSpec driveDef = classicWithCd(L"classic");
    const wchar_t disk = plugNew(driveDef, 0);
    const wchar_t cd = m_sim->letter(L"classic", 1);
    ASSERT_NE(disk, 0);
    ASSERT_NE(cd, 0);
    const std::wstring serial = serialOf(driveDef);
    // This part is common to the disk, CD-ROM and volume paths below: vendor, product and
    // revision, then the serial. What goes before it names the kind of device, and what follows
    // gives the unit and the interface class.
    const std::wstring storage = L"Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70#" + serial;

    const std::wstring vidPid = vista() ? L"VID_2F1C&PID_1001" : L"Vid_2f1c&Pid_1001";
    // An interface path is the device's instance id with each backslash turned into #, then # and
    // the class GUID. Comparing with a one-element list also proves that the class holds nothing
    // else.
    EXPECT_EQ(interfacePaths(kUsbDevice), std::vector<std::wstring>{L"\\\\?\\USB#" + vidPid + L"#" + serial +
                                                                    L"#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"});
    EXPECT_EQ(interfacePaths(kDisk), std::vector<std::wstring>{L"\\\\?\\USBSTOR#Disk&" + storage +
                                                               L"&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"});
    EXPECT_EQ(interfacePaths(kCdRom), std::vector<std::wstring>{L"\\\\?\\USBSTOR#CdRom&" + storage +
                                                                L"&1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"});
    const std::vector<std::wstring> volumes = interfacePaths(kVolume);
    ASSERT_EQ(volumes.size(), 2u);
    // The CD-ROM has no separate volume device: its volume path is its CD-ROM path with the volume
    // class GUID at the end, 53f5630d in place of 53f56308.
    const std::wstring cdVolume = L"\\\\?\\USBSTOR#CdRom&" + storage + L"&1#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
    EXPECT_TRUE(contains(volumes, cdVolume));
    std::wstring diskVolume;
    if (vista()) {
        // On Vista the volume's id contains the whole interface path of its disk, so two GUIDs
        // follow each other: the disk class, then the volume class.
        diskVolume = L"\\\\?\\STORAGE#Volume#_??_USBSTOR#Disk&" + storage +
                     L"&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
    } else {
        // Named after the parent prefix of the drive's USB storage instance.
        const std::wstring prefix =
            readString(HKEY_LOCAL_MACHINE,
                       L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70\\" +
                           serial + L"&0",
                       L"ParentIdPrefix");
        // The prefix is read from the registry because the test cannot derive it from the spec;
        // its first two characters are all that is checked before it goes into the expected path.
        ASSERT_EQ(prefix.substr(0, 2), L"7&");
        diskVolume = L"\\\\?\\STORAGE#RemovableMedia#" + prefix + L"&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
    }
    // The order of the volumes is left open, hence the search; the first path is printed on a
    // failure to show which form was found.
    EXPECT_TRUE(contains(volumes, diskVolume)) << sim::toUtf8(volumes[0]);
    EXPECT_TRUE(interfacePaths(kHid, L"vid_2f1c").empty());  // a classic drive in disk mode

    // The volume name of an interface is the volume name of its letter.
    const std::wstring diskRoot = std::wstring(1, disk) + L":\\", cdRoot = std::wstring(1, cd) + L":\\";
    const std::wstring name = volumeName(diskRoot);
    EXPECT_EQ(name.substr(0, 11), L"\\\\?\\Volume{");
    EXPECT_EQ(volumeName(diskVolume + L"\\"), name);
    EXPECT_EQ(volumeName(cdVolume + L"\\"), volumeName(cdRoot));
    EXPECT_NE(volumeName(cdRoot), name);

    // The paths and the root saved above are asked for again after the unplug and must no longer
    // resolve.
    ASSERT_TRUE(m_sim->unplug(L"classic"));
    EXPECT_TRUE(interfacePaths(kUsbDevice).empty());
    EXPECT_TRUE(interfacePaths(kDisk).empty());
    EXPECT_TRUE(interfacePaths(kVolume).empty());
    EXPECT_EQ(volumeName(diskVolume + L"\\"), L"");
    EXPECT_EQ(volumeName(diskRoot), L"");
    EXPECT_EQ(interfacePaths(kUsbHostController).size(), 1u);  // the host stays
}

TEST_F(PnpBusTest, DeviceNodesFormTheTreeWithTheirProperties) {
    const sim::DriveSpec driveDef = classicWithCd(L"classic");
    plugNew(driveDef);
    const std::wstring serial = serialOf(driveDef);
    const std::vector<NodeInfo> tree = nodeTree();
    // Seven is the least for this drive: root, host controller, hub, USB device, disk, the disk's
    // volume and the CD-ROM. More are allowed.
    ASSERT_GE(tree.size(), 7u);
    EXPECT_EQ(tree[0].id, L"HTREE\\ROOT\\0");
    EXPECT_EQ(tree[1].depth, 1);
    EXPECT_EQ(tree[1].description, L"Standard Enhanced PCI to USB Host Controller");
    EXPECT_EQ(tree[2].description, L"USB Root Hub");
    const std::wstring usbId =
        std::wstring(vista() ? L"USB\\VID_2F1C&PID_1001\\" : L"USB\\Vid_2f1c&Pid_1001\\") + serial;
    NodeInfo usb, disk, cd;
    ASSERT_TRUE(findNode(usbId, usb));
    EXPECT_EQ(usb.depth, 3);
    EXPECT_EQ(usb.description, L"USB Mass Storage Device");
    // The GUID in braces has 38 characters and the backslash makes 39. The part after it is not
    // checked.
    EXPECT_EQ(usb.driver.substr(0, 39), L"{36FC9E60-C465-11CF-8056-444553540000}\\");
    EXPECT_EQ(nodeProperty(usb.devInst, CM_DRP_SERVICE), L"USBSTOR");
    ASSERT_TRUE(findNode(L"USBSTOR\\Disk&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70\\" + serial + L"&0", disk));
    ASSERT_TRUE(findNode(L"USBSTOR\\CdRom&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70\\" + serial + L"&1", cd));
    EXPECT_EQ(disk.depth, 4);
    EXPECT_EQ(cd.depth, 4);
    EXPECT_EQ(disk.description, L"ORVANTIX CBRUNNER Secure USB Device");
    EXPECT_EQ(nodeProperty(cd.devInst, CM_DRP_CLASS), L"CDROM");
    DEVINST parent = 0;
    // Going up from the disk must lead to the same node handle that the tree walk gave for the USB
    // device, so both ways of reaching a node agree.
    ASSERT_EQ(sysdev::CM_Get_Parent(&parent, disk.devInst, 0), CR_SUCCESS);
    EXPECT_EQ(parent, usb.devInst);
    // The disk's volume hangs below it.
    const auto at =
        std::find_if(tree.begin(), tree.end(), [&](const NodeInfo& n) { return n.devInst == disk.devInst; });
    // The list runs depth first, so the entry right after the disk is its first child.
    ASSERT_NE(at + 1, tree.end());
    EXPECT_EQ((at + 1)->depth, 5);
    EXPECT_EQ((at + 1)->description, L"Generic volume");

    // Instance ids: the size, a buffer without room for the end, one too small.
    ULONG size = 0;
    // This size leaves out the terminating null, unlike the one SetupDi reports further down.
    ASSERT_EQ(sysdev::CM_Get_Device_ID_Size(&size, usb.devInst, 0), CR_SUCCESS);
    EXPECT_EQ(size, usbId.size());
    // With room for exactly the id the call succeeds without writing a null, so the text is taken
    // by its length. One character less is an error.
    std::vector<wchar_t> exact(size, L'#');
    EXPECT_EQ(sysdev::CM_Get_Device_IDW(usb.devInst, exact.data(), size, 0), CR_SUCCESS);
    EXPECT_EQ(std::wstring(exact.data(), size), usbId);
    EXPECT_EQ(sysdev::CM_Get_Device_IDW(usb.devInst, exact.data(), size - 1, 0), CR_BUFFER_SMALL);
    // This length counts bytes, and 4 is the two characters of the buffer. The failed call
    // replaces it with what the text needs, null included: (23 + 1) * 2 = 48.
    ULONG length = 4;
    wchar_t tiny[2];
    EXPECT_EQ(sysdev::CM_Get_DevNode_Registry_PropertyW(usb.devInst, CM_DRP_DEVICEDESC, nullptr, tiny, &length, 0),
              CR_BUFFER_SMALL);
    EXPECT_EQ(length, (wcslen(L"USB Mass Storage Device") + 1) * sizeof(wchar_t));
    EXPECT_EQ(sysdev::CM_Get_DevNode_Registry_PropertyW(usb.devInst, CM_DRP_FRIENDLYNAME, nullptr, tiny, &length, 0),
              CR_NO_SUCH_VALUE);

    // SetupDi's devices of all classes carry the same nodes and properties.
    HDEVINFO set = sysdev::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    // Without this flag the test would pass if the enumeration never reached the drive's node, as
    // the checks inside the loop would not run.
    bool seen = false;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA data = {};
        // SetupDi checks the size field of the structure, so it has to be set before the call.
        data.cbSize = sizeof data;
        if (!sysdev::SetupDiEnumDeviceInfo(set, i, &data)) break;
        if (data.DevInst != usb.devInst) continue;
        seen = true;
        wchar_t text[256] = {};
        DWORD type = 0;
        ASSERT_TRUE(sysdev::SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_DRIVER, &type,
                                                              reinterpret_cast<BYTE*>(text), sizeof text, nullptr));
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(std::wstring(text), usb.driver);
        DWORD needed = 0;
        // Room for 3 characters is too little. The size handed back counts characters with the
        // null, so it is one more than the length of the id.
        EXPECT_FALSE(sysdev::SetupDiGetDeviceInstanceIdW(set, &data, text, 3, &needed));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(needed, usbId.size() + 1);
        ASSERT_TRUE(sysdev::SetupDiGetDeviceInstanceIdW(set, &data, text, 256, nullptr));
        EXPECT_EQ(std::wstring(text), usbId);
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(sysdev::SetupDiDestroyDeviceInfoList(set));

    ASSERT_TRUE(m_sim->unplug(L"classic"));
    EXPECT_FALSE(findNode(usbId, usb));
    wchar_t id[256];
    // The handle comes from before the unplug; it must be refused, not lead to some other node.
    EXPECT_EQ(sysdev::CM_Get_Device_IDW(disk.devInst, id, 256, 0), CR_NO_SUCH_DEVNODE);
}

TEST_F(PnpBusTest, CompositeSmartDriveHasAHidInterfaceWithAttributes) {
    const sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
    plugNew(driveDef);
    // The system's own HID devices come after the simulated ones.
    const std::vector<std::wstring> all = interfacePaths(kHid);
    const std::vector<std::wstring> hid = interfacePaths(kHid, L"vid_2f1c");
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_EQ(all.at(0), hid[0]);
    EXPECT_EQ(hid[0], lowerText(hid[0]));  // the system names HID interfaces in lower case
    // The mi_01 part names interface 1 of the composite device. The instance part between this
    // start and the class GUID, 38 characters with its braces, is left open.
    EXPECT_EQ(hid[0].substr(0, 32), L"\\\\?\\hid#vid_2f1c&pid_2001&mi_01#");
    EXPECT_EQ(hid[0].substr(hid[0].size() - 38), L"{4d1e55b2-f16f-11cf-88cb-001111000030}");

    // The handle stays open until after the unplug, where it serves to test a device that has
    // gone.
    HANDLE device = sysdev::CreateFileW(hid[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(sysdev::HidD_GetAttributes(device, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x2F1C);
    EXPECT_EQ(attributes.ProductID, 0x2001);
    wchar_t text[127] = {};
    // The HID string calls take their buffer size in bytes: 54 is 27 characters, and 254 is the
    // whole buffer of 127.
    ASSERT_TRUE(sysdev::HidD_GetManufacturerString(device, text, 54));
    EXPECT_EQ(std::wstring(text), L"Orvantix");
    ASSERT_TRUE(sysdev::HidD_GetProductString(device, text, 102));
    EXPECT_EQ(std::wstring(text), L"Cobaltrunner Secure");
    ASSERT_TRUE(sysdev::HidD_GetSerialNumberString(device, text, 254));
    EXPECT_EQ(std::wstring(text), serialOf(driveDef));
    // Ten bytes hold 5 characters, while the name needs 19 and a null, 40 bytes in all.
    EXPECT_FALSE(sysdev::HidD_GetProductString(device, text, 10));  // no room for the text
    // The HID interface takes no SCSI request.
    DWORD returned = 0;
    unsigned char request[80] = {};
    EXPECT_FALSE(
        sysdev::DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, request, 44, request, 80, &returned, nullptr));

    NodeInfo usb;
    const std::wstring usbId =
        std::wstring(vista() ? L"USB\\VID_2F1C&PID_2001\\" : L"USB\\Vid_2f1c&Pid_2001\\") + serialOf(driveDef);
    ASSERT_TRUE(findNode(usbId, usb));
    EXPECT_EQ(usb.description, L"USB Composite Device");
    EXPECT_EQ(nodeProperty(usb.devInst, CM_DRP_SERVICE), L"usbccgp");

    ASSERT_TRUE(m_sim->unplug(L"smart"));
    // An unplug does not close the handle. Requests on it fail as not connected, and it still has
    // to be closed.
    EXPECT_FALSE(sysdev::HidD_GetAttributes(device, &attributes));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(sysdev::CloseHandle(device));

    // In plain mass-storage mode the drive shows no HID interface.
    ASSERT_TRUE(sim::setHidMode(m_root, L"smart", 0));
    // The mode was changed while the drive was unplugged, so this plug brings it up in the new
    // form. Its USB id stays the same, which lets usbId find it again with another description.
    ASSERT_TRUE(m_sim->plug(L"smart"));
    EXPECT_TRUE(interfacePaths(kHid, L"vid_2f1c").empty());
    ASSERT_TRUE(findNode(usbId, usb));
    EXPECT_EQ(usb.description, L"USB Mass Storage Device");
}

TEST_F(PnpBusTest, DisablingTheDeviceNodeStopsTheDriveOnItsPort) {
    const sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"disk");
    const wchar_t letter = plugNew(driveDef);
    const std::wstring root = std::wstring(1, letter) + L":\\";
    ASSERT_EQ(sysdev::GetDriveTypeW(root.c_str()), UINT(DRIVE_REMOVABLE));
    const std::wstring usbId =
        std::wstring(vista() ? L"USB\\VID_3E11&PID_0100\\" : L"USB\\Vid_3e11&Pid_0100\\") + serialOf(driveDef);
    NodeInfo usb, disk;
    ASSERT_TRUE(findNode(usbId, usb));
    ASSERT_TRUE(findNode(L"USBSTOR\\Disk&Ven_GENERIC&Prod_USB_Flash_Disk&Rev_1.00\\" + serialOf(driveDef) + L"&0", disk));

    // Only the drive's USB device node can be disabled, and only by an administrator.
    EXPECT_EQ(sysdev::CM_Disable_DevNode(disk.devInst, 0), CR_NOT_DISABLEABLE);
    ASSERT_TRUE(m_sim->setAdministrator(false));
    EXPECT_EQ(sysdev::CM_Disable_DevNode(usb.devInst, 0), CR_ACCESS_DENIED);
    // A refused disable must leave the drive running with its letter.
    EXPECT_EQ(sysdev::GetDriveTypeW(root.c_str()), UINT(DRIVE_REMOVABLE));
    ASSERT_TRUE(m_sim->setAdministrator(true));

    // Disabling takes away the letter, the interfaces, the child nodes and the units, but the USB
    // node itself stays and carries the problem code. That is what sets it apart from an unplug,
    // which removes the node too.
    ASSERT_EQ(sysdev::CM_Disable_DevNode(usb.devInst, 0), CR_SUCCESS);
    EXPECT_EQ(sysdev::GetDriveTypeW(root.c_str()), UINT(DRIVE_NO_ROOT_DIR));
    EXPECT_TRUE(interfacePaths(kVolume).empty());
    EXPECT_TRUE(interfacePaths(kUsbDevice).empty());
    ULONG status = 0, problem = 0;
    ASSERT_EQ(sysdev::CM_Get_DevNode_Status(&status, &problem, usb.devInst, 0), CR_SUCCESS);
    EXPECT_TRUE(status & DN_HAS_PROBLEM);
    EXPECT_EQ(problem, ULONG(CM_PROB_DISABLED));
    DEVINST child = 0;
    EXPECT_EQ(sysdev::CM_Get_Child(&child, usb.devInst, 0), CR_NO_SUCH_DEVNODE);
    EXPECT_TRUE(m_sim->power(L"disk").luns.empty());

    // Plugged in again, a disabled drive stays on its port without starting.
    ASSERT_TRUE(m_sim->unplug(L"disk"));
    EXPECT_FALSE(findNode(usbId, usb));
    ASSERT_TRUE(m_sim->plug(L"disk"));
    // The node is looked up afresh, because the handle from before the unplug need not be valid
    // for the drive plugged in again. The enable below uses this new one.
    ASSERT_TRUE(findNode(usbId, usb));
    EXPECT_EQ(m_sim->letter(L"disk", 0), 0);

    ASSERT_EQ(sysdev::CM_Enable_DevNode(usb.devInst, 0), CR_SUCCESS);
    // The letter is asked for again, since the drive may come back under another one.
    const wchar_t again = m_sim->letter(L"disk", 0);
    ASSERT_NE(again, 0);
    EXPECT_EQ(sysdev::GetDriveTypeW((std::wstring(1, again) + L":\\").c_str()), UINT(DRIVE_REMOVABLE));
    EXPECT_EQ(interfacePaths(kVolume).size(), 1u);
    ASSERT_EQ(sysdev::CM_Get_DevNode_Status(&status, &problem, usb.devInst, 0), CR_SUCCESS);
    EXPECT_FALSE(status & DN_HAS_PROBLEM);
    EXPECT_EQ(sysdev::CM_Enable_DevNode(usb.devInst, 0), CR_SUCCESS);  // enabled already
}

TEST_F(PnpBusTest, DrivesTakeFreePortsAndKeepTheirsWhenTheyCanAndTheSystemsDevicesFollow) {
    plugNew(sim::defaultDrive(sim::Model::Disk, L"a"));
    plugNew(sim::defaultDrive(sim::Model::Disk, L"b"));
    // Ports count from 1, and a new drive takes the lowest free one: a gets 1 and b gets 2.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"a")).location.port, 1);
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"b")).location.port, 2);
    ASSERT_TRUE(m_sim->unplug(L"a"));
    plugNew(sim::defaultDrive(sim::Model::Disk, L"c"));
    // Unplugging a freed port 1, so c moves in there although a had it before.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"c")).location.port, 1);
    ASSERT_TRUE(m_sim->plug(L"a"));
    // The old port of a is taken by c and port 2 by b, so a goes to 3.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"a")).location.port, 3);
    ASSERT_TRUE(m_sim->unplug(L"c"));
    ASSERT_TRUE(m_sim->unplug(L"a"));
    ASSERT_TRUE(m_sim->plug(L"a"));
    // Port 1 is free again, but a returns to 3: a drive's last port goes before the lowest free
    // one.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"a")).location.port, 3);
    // Drives a and b are left, c being unplugged.
    EXPECT_EQ(interfacePaths(kUsbDevice).size(), 2u);

    // The seam hands everything that is not simulated to the system: an
    // unknown device id, and sets of classes the bus does not have.
    DEVINST node = 0;
    EXPECT_NE(sysdev::CM_Locate_DevNodeW(&node, const_cast<wchar_t*>(L"PCI\\VEN_1234\\NONE"), 0), CR_SUCCESS);
    // A made-up class GUID must give an empty list, not the interfaces of the simulated drives.
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_TRUE(interfacePaths(other).empty());
}

}  // namespace
