/*
 * Rebuilds the host's USB tree in memory from the simulator root's files on each call: device
 * nodes, hubs with their ports, host controllers and device interfaces. Entries refer to each
 * other by index into the vectors of `Bus`, so a parent or hub must be added before whatever hangs
 * below it. Controllers and root hubs come first, then the external hub, the failed port, the
 * other devices and finally the drives. A port whose status is not 0 is taken, so an earlier
 * occupant keeps it and a later one is left out of the tree. The names of a drive come ready-made
 * from its view; the rest is put together here.
 */
#include "DriveNames.h"

#include "sim/Bus.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace sim {

namespace {

const uint16_t kHubVendor = 0x05E3, kHubProduct = 0x0608;

// Numbers in the USB setup class used here: controllers from 0, root hubs from 4, the external hub
// 8, other devices from 16. The ranges stay apart only with at most four controllers.
std::wstring usbDriverKey(uint32_t number) {
    return driverKey(kSetupClassUsb, number);
}

// Only the Vista flavour has the prefixes in capitals; the three older ones share the mixed-case
// spelling.
std::wstring vidPidOf(uint16_t vid, uint16_t pid, Flavour flavour) {
    const bool vista = flavour == Flavour::Vista;
    return vista ? L"VID_" + hex4(vid, true) + L"&PID_" + hex4(pid, true)
                 : L"Vid_" + hex4(vid, false) + L"&Pid_" + hex4(pid, false);
}

// Appends the node and enters it in its parent's child list; -1 as parent makes a root. Callers
// keep the returned index rather than a reference, because the next push_back may move the nodes.
int addNode(Bus& bus, int parent, DevNode node) {
    node.parent = parent;
    bus.nodes.push_back(node);
    const int index = int(bus.nodes.size()) - 1;
    if (parent >= 0) bus.nodes[parent].children.push_back(index);
    return index;
}

// USB descriptors are little-endian: 0x0200 is stored as 00 02.
void put16(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back(uint8_t(v & 0xFF));
    d.push_back(uint8_t(v >> 8));
}

// An 18-byte USB device descriptor: USB 2.0, 64-byte packets on endpoint 0, one configuration. A
// string index of 0 tells the host that the device has no such string.
std::vector<uint8_t> deviceDescriptor(uint8_t deviceClass, uint16_t vid, uint16_t pid, uint16_t release,
                                      uint8_t iManufacturer, uint8_t iProduct, uint8_t iSerial) {
    std::vector<uint8_t> d = {18, 1};
    put16(d, 0x0200);
    d.push_back(deviceClass);
    d.push_back(0);
    d.push_back(0);
    d.push_back(64);
    put16(d, vid);
    put16(d, pid);
    put16(d, release);
    d.push_back(iManufacturer);
    d.push_back(iProduct);
    d.push_back(iSerial);
    d.push_back(1);
    return d;
}

// Bit 7 of the address marks an IN endpoint (0x81 is endpoint 1 IN, 0x02 is endpoint 2 OUT).
// Attributes 2 means bulk, 3 interrupt.
void endpoint(std::vector<uint8_t>& d, uint8_t address, uint8_t attributes, uint16_t packet, uint8_t interval) {
    d.push_back(7);
    d.push_back(5);
    d.push_back(address);
    d.push_back(attributes);
    put16(d, packet);
    d.push_back(interval);
}

// `endpoints` must equal the number of endpoint descriptors the caller appends for this interface,
// since a host parses the block by that count.
void interfaceDescriptor(std::vector<uint8_t>& d, uint8_t number, uint8_t endpoints, uint8_t cls, uint8_t sub,
                         uint8_t protocol) {
    const uint8_t bytes[] = {9, 4, number, 0, endpoints, cls, sub, protocol, 0};
    d.insert(d.end(), bytes, bytes + sizeof bytes);
}

// HID 1.11 with one report descriptor (type 0x22), of which only the length is given here. It
// belongs between the interface descriptor and its endpoints.
void hidDescriptor(std::vector<uint8_t>& d, uint16_t reportLength) {
    const uint8_t bytes[] = {9, 0x21, 0x11, 0x01, 0, 1, 0x22};
    d.insert(d.end(), bytes, bytes + sizeof bytes);
    put16(d, reportLength);
}

// Prefixes the header once the body is complete, because the total length counts both: a plain
// drive has 9 + 9 + 7 + 7 = 32 bytes, a composite one 64. `interfaces` must match the interface
// descriptors in the body. 0x80 means bus-powered, and 50 stands for 100 mA in units of 2 mA.
std::vector<uint8_t> configuration(const std::vector<uint8_t>& body, uint8_t interfaces) {
    std::vector<uint8_t> d = {9, 2};
    put16(d, uint16_t(9 + body.size()));
    d.push_back(interfaces);
    d.push_back(1);
    d.push_back(0);
    d.push_back(0x80);
    d.push_back(50);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// Interface 0 is mass storage (class 8, SCSI commands, bulk-only transport) in both modes, so the
// disk keeps its interface number when HID is added as interface 1. Bulk packets are 512 bytes at
// high speed and 64 at full speed.
std::vector<uint8_t> driveConfiguration(bool composite, bool highSpeed) {
    std::vector<uint8_t> body;
    const uint16_t packet = highSpeed ? 512 : 64;
    interfaceDescriptor(body, 0, 2, 8, 6, 0x50);
    endpoint(body, 0x81, 2, packet, 0);
    endpoint(body, 0x02, 2, packet, 0);
    if (composite) {
        interfaceDescriptor(body, 1, 2, 3, 0, 0);
        hidDescriptor(body, 34);
        endpoint(body, 0x83, 3, 64, 1);
        endpoint(body, 0x04, 3, 64, 1);
    }
    return configuration(body, composite ? 2 : 1);
}

// Every non-drive device gets this same configuration, a HID boot mouse, whatever its description
// in the layout says.
std::vector<uint8_t> otherConfiguration() {
    std::vector<uint8_t> body;
    interfaceDescriptor(body, 0, 1, 3, 1, 2);
    hidDescriptor(body, 52);
    endpoint(body, 0x81, 3, 8, 10);
    return configuration(body, 1);
}

std::vector<uint8_t> hubConfiguration() {
    std::vector<uint8_t> body;
    interfaceDescriptor(body, 0, 1, 9, 0, 0);
    endpoint(body, 0x81, 3, 1, 12);
    return configuration(body, 1);
}

// Ports count from 1, so port n is element n - 1. A hub index of -1 or a port outside the hub
// gives null, which callers take as "not there". The pointer must be fetched again after a hub is
// added to the bus.
UsbPortInfo* portAt(Bus& bus, int hub, uint8_t port) {
    if (hub < 0 || hub >= (int)bus.hubs.size()) return nullptr;
    auto& ports = bus.hubs[hub].ports;
    if (port < 1 || port > ports.size()) return nullptr;
    return &ports[port - 1];
}

// The host's hubs: [0..controllers) the root hubs, then the external hub.
int hubOf(const Bus& bus, const UsbLocation& location, int externalHub) {
    // The external hub wins over the controller number. Its index is -1 when the layout has none,
    // and `portAt` then finds no port.
    if (location.externalHub) return externalHub;
    if (location.controller >= bus.controllers.size()) return -1;
    return bus.controllers[location.controller].rootHub;
}

// Only the class GUID is put in lower case; the instance id keeps the case the caller passes.
// Unlike a controller's interface path, the name has no leading \\?\.
std::wstring hubName(const std::wstring& instanceId) {
    std::wstring name = instanceId;
    std::replace(name.begin(), name.end(), L'\\', L'#');
    return name + L"#" + lower(kGuidUsbHub);
}

// Puts one drive on its port with its nodes and interfaces. A drive that is detached, not placed,
// or on a missing or taken port adds nothing at all.
void addDrive(Bus& bus, const DriveView& view, Flavour flavour, int externalHub) {
    const PnpState& pnp = view.pnp;
    if (!pnp.attached || pnp.location.port == 0) return;
    const int hub = hubOf(bus, pnp.location, externalHub);
    UsbPortInfo* port = portAt(bus, hub, pnp.location.port);
    if (!port || port->status != 0) return;

    // A drive that is not started presents no LUNs, so no LUN names are made for it.
    const std::vector<PnpLun> luns = view.started() ? presentLuns(view.state, view.power) : std::vector<PnpLun>();
    const DriveNames n = namesOf(view, flavour, luns);
    const Identity& id = view.state.identity;

    port->status = 1;  // DeviceConnected
    // Port 3 gives address 4 on a root hub and 20 on the external hub. Address 1 is left to the
    // external hub itself, and other devices start at 32.
    port->address = uint8_t(pnp.location.port + 1 + (pnp.location.externalHub ? 16 : 0));
    // Without a serial number the descriptor's index is 0 and no string is stored below, so the
    // two agree.
    port->deviceDescriptor = deviceDescriptor(0, id.usbVendorId, id.usbProductId, 0x0100, pnp.iManufacturer,
                                              pnp.iProduct, n.hasSerial ? pnp.iSerialNumber : 0);
    port->configuration = driveConfiguration(n.composite, pnp.highSpeed);
    // The indexes are test settings: when two are equal, the string stored later replaces the
    // earlier one.
    port->strings[pnp.iManufacturer] = fromUtf8(id.usbManufacturer);
    port->strings[pnp.iProduct] = fromUtf8(id.usbProduct);
    if (n.hasSerial) port->strings[pnp.iSerialNumber] = n.serial;
    if (id.model == Model::Smart) {
        // The extra strings of a smart drive follow the highest standard index: with 1, 2 and 3
        // the vendor string is 4 and the two command strings are 5 and 6. The serial index counts
        // even when the drive shows no serial number.
        const uint8_t extra = uint8_t(1 + std::max(pnp.iManufacturer, std::max(pnp.iProduct, pnp.iSerialNumber)));
        port->strings[extra] = fromUtf8(id.idVendor);
        port->commandA = uint8_t(extra + 1);
        port->commandB = uint8_t(extra + 2);
        port->strings[port->commandA] = L"SWITCH";
        port->strings[port->commandB] = L"RESET";
    }
    // The same key goes into the device node below, which lets a port be matched to its node.
    port->driverKey = n.usbDriver;
    port->drive = view.id;

    DevNode usb;
    usb.id = n.usbId;
    usb.description = n.composite ? L"USB Composite Device" : L"USB Mass Storage Device";
    usb.service = n.composite ? L"usbccgp" : L"USBSTOR";
    usb.driver = n.usbDriver;
    usb.className = L"USB";
    usb.classGuid = kSetupClassUsb;
    usb.manufacturer = n.composite ? L"(Standard USB Host Controller)" : L"Compatible USB storage device";
    usb.hardwareIds = {L"USB\\" + n.vidPid + L"&Rev_0100", L"USB\\" + n.vidPid};
    usb.location = fromUtf8(id.usbProduct);
    usb.disabled = pnp.disabled;
    usb.drive = view.id;
    const int usbNode = addNode(bus, bus.hubs[hub].node, usb);
    // A drive that is not started, such as a disabled one, still occupies its port and has its USB
    // node, but shows no child nodes and no interfaces.
    if (!view.started()) return;

    DevInterface usbInterface;
    usbInterface.classGuid = kGuidUsbDevice;
    usbInterface.path = n.usbPath;
    usbInterface.node = usbNode;
    usbInterface.drive = view.id;
    bus.interfaces.push_back(usbInterface);

    // In plain mode the LUNs hang directly below the USB node; in composite mode the storage
    // function's node comes between.
    int storageParent = usbNode;
    if (n.composite) {
        DevNode storage;
        storage.id = n.storageId;
        storage.description = L"USB Mass Storage Device";
        storage.service = L"USBSTOR";
        storage.driver = n.storageDriver;
        storage.className = L"USB";
        storage.classGuid = kSetupClassUsb;
        storage.manufacturer = L"Compatible USB storage device";
        storage.drive = view.id;
        storageParent = addNode(bus, usbNode, storage);

        // The HID side takes two nodes: the USB function and, below it, the HID device. The
        // interface belongs to the lower one.
        DevNode function;
        function.id = n.hidFunctionId;
        function.description = L"USB Human Interface Device";
        function.service = L"HidUsb";
        function.driver = n.hidFunctionDriver;
        function.className = L"HIDClass";
        function.classGuid = kSetupClassHid;
        function.manufacturer = L"(Standard system devices)";
        function.drive = view.id;
        const int functionNode = addNode(bus, usbNode, function);

        DevNode hid;
        hid.id = n.hidId;
        hid.description = L"HID-compliant device";
        hid.driver = n.hidDriver;
        hid.className = L"HIDClass";
        hid.classGuid = kSetupClassHid;
        hid.manufacturer = L"(Standard system devices)";
        hid.drive = view.id;
        const int hidNode = addNode(bus, functionNode, hid);
        DevInterface hidInterface;
        hidInterface.classGuid = kGuidHid;
        hidInterface.path = n.hidPath;
        hidInterface.node = hidNode;
        hidInterface.drive = view.id;
        bus.interfaces.push_back(hidInterface);
    }

    for (const LunNames& l : n.luns) {
        // Leaves four numbers per drive: driver index 2 and LUN 1 give 9. More than four LUNs
        // would run into the next drive's numbers.
        const uint32_t number = 4 * pnp.driverIndex + l.lun.lun;
        DevNode stor;
        stor.id = l.storId;
        stor.description = l.description;
        stor.friendlyName = l.description;
        stor.service = l.lun.cdrom ? L"cdrom" : L"disk";
        stor.className = l.lun.cdrom ? L"CDROM" : L"DiskDrive";
        stor.classGuid = l.lun.cdrom ? kSetupClassCdRom : kSetupClassDisk;
        stor.driver = driverKey(l.lun.cdrom ? kSetupClassCdRom : kSetupClassDisk, number);
        stor.manufacturer = l.lun.cdrom ? L"(Standard CD-ROM drives)" : L"(Standard disk drives)";
        stor.hardwareIds = {L"USBSTOR\\" + l.storKey, L"USBSTOR\\GenDisk"};
        stor.drive = view.id;
        const int storNode = addNode(bus, storageParent, stor);

        DevInterface classInterface;
        classInterface.classGuid = l.lun.cdrom ? kGuidCdRom : kGuidDisk;
        classInterface.path = l.classPath;
        classInterface.node = storNode;
        classInterface.drive = view.id;
        classInterface.lun = l.lun.lun;
        bus.interfaces.push_back(classInterface);

        // A disk's volume has a node of its own below the disk; a CD-ROM's volume interface sits
        // on the CD-ROM node itself.
        int volumeNode = storNode;
        if (!l.lun.cdrom) {
            DevNode volume;
            volume.id = l.volumeId;
            volume.description = L"Generic volume";
            volume.service = L"";
            volume.className = L"Volume";
            volume.classGuid = kSetupClassVolume;
            volume.driver = driverKey(kSetupClassVolume, number);
            volume.manufacturer = L"(Standard volumes)";
            volume.drive = view.id;
            volumeNode = addNode(bus, storNode, volume);
        }
        // Windows 98 and Me get no volume interfaces; the disk's volume node above is added all
        // the same.
        if (flavour == Flavour::Win98 || flavour == Flavour::WinMe) continue;
        DevInterface volumeInterface;
        volumeInterface.classGuid = kGuidVolume;
        volumeInterface.path = l.volumePath;
        volumeInterface.node = volumeNode;
        volumeInterface.drive = view.id;
        volumeInterface.lun = l.lun.lun;
        volumeInterface.letter = l.lun.letter;
        volumeInterface.volumeName = l.volumeName;
        bus.interfaces.push_back(volumeInterface);
    }
}

}  // namespace

// Compares without regard to case, because the same instance id is spelled differently in places.
// Returns -1 when there is no match.
int Bus::findNode(const std::wstring& id) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (_wcsicmp(nodes[i].id.c_str(), id.c_str()) == 0) return int(i);
    return -1;
}

int Bus::findHub(const std::wstring& name) const {
    for (size_t i = 0; i < hubs.size(); ++i)
        if (_wcsicmp(hubs[i].name.c_str(), name.c_str()) == 0) return int(i);
    return -1;
}

Bus buildBus(const std::wstring& root, Flavour flavour) {
    Bus bus;
    // Must be the first node: the controllers name index 0 as their parent.
    DevNode top;
    top.id = L"HTREE\\ROOT\\0";
    addNode(bus, -1, top);
    const UsbLayout layout = loadUsbLayout(root);

    for (int c = 0; c < layout.controllers; ++c) {
        const std::wstring instance = L"3&267A616A&0&E" + std::to_wstring(c);
        DevNode hc;
        hc.id = L"PCI\\VEN_8086&DEV_24CD&SUBSYS_00000000&REV_01\\" + instance;
        hc.description = L"Standard Enhanced PCI to USB Host Controller";
        hc.service = L"usbehci";
        hc.className = L"USB";
        hc.classGuid = kSetupClassUsb;
        hc.manufacturer = L"(Standard USB Host Controller)";
        const bool withoutNode = std::find(layout.controllersWithoutNode.begin(), layout.controllersWithoutNode.end(),
                                           c) != layout.controllersWithoutNode.end();
        HostController controller;
        controller.driverKey = usbDriverKey(uint32_t(c));
        // The controller still reports its driver key, but its node has none, so a search for the
        // node by that key fails as the layout asks.
        if (!withoutNode) hc.driver = controller.driverKey;
        controller.node = addNode(bus, 0, hc);
        std::wstring path = hc.id;
        std::replace(path.begin(), path.end(), L'\\', L'#');
        controller.interfacePath = lower(L"\\\\?\\" + path + L"#" + kGuidUsbHostController);

        DevNode rootHub;
        rootHub.id = L"USB\\ROOT_HUB20\\4&1A2B3C4D&" + std::to_wstring(c);
        rootHub.description = L"USB Root Hub";
        rootHub.service = L"usbhub";
        rootHub.driver = usbDriverKey(uint32_t(4 + c));
        rootHub.className = L"USB";
        rootHub.classGuid = kSetupClassUsb;
        rootHub.manufacturer = L"(Standard USB Host Controller)";
        UsbHub hub;
        hub.node = addNode(bus, controller.node, rootHub);
        // The hub's name has the instance in lower case while the node id above has it in
        // capitals, so comparing the two needs to ignore case.
        hub.name = hubName(L"USB\\ROOT_HUB20\\4&1a2b3c4d&" + std::to_wstring(c));
        hub.ports.resize(layout.rootPorts);
        for (uint8_t p = 0; p < layout.rootPorts; ++p) hub.ports[p].port = uint8_t(p + 1);
        bus.hubs.push_back(hub);
        // One root hub is added per controller before any other hub, so controller c has hub c.
        controller.rootHub = int(bus.hubs.size()) - 1;
        bus.controllers.push_back(controller);
        if (layout.controllerInterfaces) {
            DevInterface hcInterface;
            hcInterface.classGuid = kGuidUsbHostController;
            hcInterface.path = controller.interfacePath;
            hcInterface.node = controller.node;
            bus.interfaces.push_back(hcInterface);
        }
    }

    int externalHub = -1;
    // This block and the ones below use controller 0 directly and rely on the layout having at
    // least one.
    if (layout.externalHubPort) {
        UsbPortInfo* port = portAt(bus, bus.controllers[0].rootHub, layout.externalHubPort);
        if (port) {
            const std::wstring vidPid = vidPidOf(kHubVendor, kHubProduct, flavour);
            DevNode node;
            node.id = L"USB\\" + vidPid + L"\\5&3A4B5C6D&0&" + std::to_wstring(layout.externalHubPort);
            node.description = L"Generic USB Hub";
            node.service = L"usbhub";
            node.driver = usbDriverKey(8);
            node.className = L"USB";
            node.classGuid = kSetupClassUsb;
            node.manufacturer = L"(Generic USB Hub)";
            node.hardwareIds = {L"USB\\" + vidPid + L"&Rev_0100", L"USB\\" + vidPid};
            UsbHub hub;
            hub.node = addNode(bus, bus.hubs[bus.controllers[0].rootHub].node, node);
            // The name keeps the older spelling of the ids in every flavour, while the node id
            // follows the running one.
            hub.name = hubName(L"USB\\" + vidPidOf(kHubVendor, kHubProduct, Flavour::Nt5) + L"\\5&3a4b5c6d&0&" +
                               std::to_wstring(layout.externalHubPort));
            hub.ports.resize(layout.externalHubPorts);
            for (uint8_t p = 0; p < layout.externalHubPorts; ++p) hub.ports[p].port = uint8_t(p + 1);
            bus.hubs.push_back(hub);
            externalHub = int(bus.hubs.size()) - 1;
            // Adding the hub may have moved the hubs in memory, so the root hub's port is looked
            // up anew before it is written.
            port = portAt(bus, bus.controllers[0].rootHub, layout.externalHubPort);
            port->status = 1;
            port->isHub = true;
            port->hub = externalHub;
            port->address = 1;
            port->deviceDescriptor = deviceDescriptor(9, kHubVendor, kHubProduct, 0x0100, 0, 1, 0);
            port->configuration = hubConfiguration();
            port->strings[1] = L"USB2.0 Hub";
            port->driverKey = node.driver;
        }
    }
    if (layout.failedPort) {
        UsbPortInfo* port = portAt(bus, bus.controllers[0].rootHub, layout.failedPort);
        // An external hub on the same port takes precedence. Otherwise the non-zero status also
        // keeps other devices and drives off this port.
        if (port && port->status == 0) port->status = 2;  // DeviceFailedEnumeration
    }
    for (size_t i = 0; i < layout.others.size(); ++i) {
        const UsbOther& o = layout.others[i];
        UsbPortInfo* port = portAt(bus, o.onExternalHub ? externalHub : bus.controllers[0].rootHub, o.port);
        // Also drops a device meant for an external hub that does not exist (index -1), so the hub
        // index used further down is valid.
        if (!port || port->status != 0) continue;
        const std::wstring vidPid = vidPidOf(o.vendorId, o.productId, flavour);
        DevNode node;
        // As on Windows, the serial number serves as the instance when there is one; otherwise the
        // instance is made from the port.
        node.id = L"USB\\" + vidPid + L"\\" +
                  (o.serial.empty() ? L"5&1F2E3D4C&0&" + std::to_wstring(o.port) : fromUtf8(o.serial));
        node.description = fromUtf8(o.description);
        node.service = L"HidUsb";
        // Key and address follow the position in the layout, so a skipped device leaves a gap: the
        // third entry has key 18 and address 34 even if the second found no port.
        node.driver = usbDriverKey(uint32_t(16 + i));
        node.className = L"HIDClass";
        node.classGuid = kSetupClassHid;
        node.hardwareIds = {L"USB\\" + vidPid};
        addNode(bus, bus.hubs[o.onExternalHub ? externalHub : bus.controllers[0].rootHub].node, node);
        port->status = 1;
        port->lowSpeed = true;
        port->address = uint8_t(32 + i);
        port->deviceDescriptor = deviceDescriptor(0, o.vendorId, o.productId, 0x0100, 1, 2, o.serial.empty() ? 0 : 3);
        port->configuration = otherConfiguration();
        port->strings[1] = fromUtf8(o.manufacturer);
        port->strings[2] = fromUtf8(o.product);
        if (!o.serial.empty()) port->strings[3] = fromUtf8(o.serial);
        port->driverKey = node.driver;
    }
    // Drives come last, so the host's own devices win a contested port; between two drives the one
    // earlier in the list does.
    for (const DriveView& view : loadDriveViews(root)) addDrive(bus, view, flavour, externalHub);
    return bus;
}

// Builds the whole bus and keeps the drive's entries in bus order: the USB device, HID when
// composite, then for each LUN its disk or CD-ROM interface and its volume. Empty for an unknown,
// detached or not started drive.
std::vector<DevInterface> driveInterfaces(const std::wstring& root, const std::wstring& id, Flavour flavour) {
    std::vector<DevInterface> result;
    // The loop's reference to the member keeps the temporary bus alive until the loop ends.
    for (const DevInterface& i : buildBus(root, flavour).interfaces)
        if (i.drive == id) result.push_back(i);
    return result;
}

}  // namespace sim
