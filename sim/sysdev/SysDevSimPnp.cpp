// The seam's simulator backend, plug-and-play side: SetupDi sets, the
// device-node tree, volume names, host-controller and hub requests and HID
// attributes of the simulated bus. What does not belong to the bus goes to
// the system; sets of the system's devices are merged after the simulated
// ones.

#include "SimPnpHandles.h"

#include "sysdev/SysDev.h"

#include "sim/Bus.h"
#include "sim/Letters.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using namespace sim;

// One mutex guards the four tables here: open handles, device-node numbers, live sets and
// preparsed blocks. It is not recursive, so code that holds it must not call a helper that takes
// it, such as findDevice, devInstOf, idOfDevInst or ourSet. Like the tables, it is allocated once
// and not destroyed, so calls made while the process exits still find it.
std::mutex& tableLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// ---------------------------------------------------------------- devices

enum class DeviceKind { HostController, Hub, Hid };

// What an open simulated handle stands for. The kind decides which fields count: controller for a
// host controller, name for a hub, name and drive for a HID interface. It keeps names and an
// index, not pointers into a Bus, because each request builds a new Bus and lets it go afterwards.
struct PnpDevice {
    DeviceKind kind = DeviceKind::Hub;
    std::wstring root;
    // An index into Bus::controllers; -1 fails the range check in hostControllerRequest.
    int controller = -1;
    std::wstring name;  // hub name or HID path
    std::wstring drive;
};

// The keys are real event handles from newDeviceHandle, so while an entry exists no other open
// handle of the process can have the same value.
std::map<HANDLE, PnpDevice>& devices() {
    static auto* table = new std::map<HANDLE, PnpDevice>;
    return *table;
}

// Copies the entry out under the lock, so the caller can work on it without the lock even if the
// handle is closed meanwhile. False means the handle was not issued here, and callers then pass
// the request to the system.
bool findDevice(HANDLE h, PnpDevice& out) {
    std::lock_guard<std::mutex> guard(tableLock());
    auto it = devices().find(h);
    if (it == devices().end()) return false;
    out = it->second;
    return true;
}

// Sets the last error and gives FALSE in one expression; the result also converts to the bool and
// BOOLEAN that some callers return.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The length test comes first, so a text shorter than the prefix is refused without a comparison.
bool startsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// ---------------------------------------------------------------- device-node handles

const DEVINST kFirstDevInst = 0x51D00001;

// Two maps that mirror each other and must be changed together. Entries are not removed, so a
// number keeps meaning the same instance id for the life of the process, even after the node has
// left the bus and come back.
struct DevInstTable {
    std::map<std::wstring, DEVINST> byId;  // upper-case instance id
    std::map<DEVINST, std::wstring> byHandle;
    DEVINST next = kFirstDevInst;
};

DevInstTable& devInsts() {
    static auto* table = new DevInstTable;
    return *table;
}

// Gives the same number for the same id in any letter case. The first id asked for gets
// 0x51D00001, the next new one 0x51D00002, and asking for the first again gives 0x51D00001.
DEVINST devInstOf(const std::wstring& id) {
    std::lock_guard<std::mutex> guard(tableLock());
    DevInstTable& t = devInsts();
    const std::wstring key = upper(id);
    auto it = t.byId.find(key);
    if (it != t.byId.end()) return it->second;
    const DEVINST handle = t.next++;
    t.byId[key] = handle;
    // The reverse map holds the upper-case key, not the caller's spelling. Code that shows an id
    // to a caller therefore reads it from the bus node, as CM_Get_Device_IDW does.
    t.byHandle[handle] = key;
    return handle;
}

// True says only that the number was issued here. Whether the node is still present is a separate
// question, answered by nodeOfDevInst against a fresh Bus.
bool idOfDevInst(DEVINST handle, std::wstring& id) {
    std::lock_guard<std::mutex> guard(tableLock());
    auto it = devInsts().byHandle.find(handle);
    if (it == devInsts().byHandle.end()) return false;
    id = it->second;
    return true;
}

// ---------------------------------------------------------------- properties

// A registry property of a node as SetupDi and the configuration manager
// give it (the configuration manager's numbers are one higher).
bool nodeProperty(const DevNode& node, DWORD spdrp, DWORD& type, std::vector<uint8_t>& data) {
    // An empty string counts as a property the node does not have. The size is in bytes and
    // includes the end, so "USB" gives 8 bytes.
    auto text = [&](const std::wstring& value) {
        if (value.empty()) return false;
        type = REG_SZ;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(value.c_str());
        data.assign(p, p + (value.size() + 1) * sizeof(wchar_t));
        return true;
    };
    switch (spdrp) {
        case SPDRP_DEVICEDESC:
            return text(node.description);
        // A multi-string: each id is stored with its own end, and one more zero character closes
        // the list. The ids "A" and "BC" take 4 + 6 + 2 = 12 bytes.
        case SPDRP_HARDWAREID: {
            if (node.hardwareIds.empty()) return false;
            type = REG_MULTI_SZ;
            data.clear();
            for (const auto& id : node.hardwareIds) {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(id.c_str());
                data.insert(data.end(), p, p + (id.size() + 1) * sizeof(wchar_t));
            }
            data.insert(data.end(), sizeof(wchar_t), 0);
            return true;
        }
        case SPDRP_SERVICE:
            return text(node.service);
        case SPDRP_CLASS:
            return text(node.className);
        case SPDRP_CLASSGUID:
            return text(node.classGuid);
        case SPDRP_DRIVER:
            return text(node.driver);
        case SPDRP_MFG:
            return text(node.manufacturer);
        case SPDRP_FRIENDLYNAME:
            return text(node.friendlyName);
        case SPDRP_LOCATION_INFORMATION:
            return text(node.location);
        default:
            return false;
    }
}

// ---------------------------------------------------------------- SetupDi sets

struct SetDevice {
    // A copy of the bus node, so the set stays a snapshot: it still describes the device after the
    // Bus it came from is gone or the drive has left.
    DevNode node;
    DEVINST devInst = 0;
};

// An interface entry of a set. It refers to its device by position in SimSet::devices, where
// several interfaces of one node share an entry.
struct SetInterface {
    GUID classGuid = {};
    std::wstring path;
    size_t device = 0;
};

// What a simulated HDEVINFO points to. Entries are held through unique_ptr so that their addresses
// stay put while the vectors grow; these addresses are handed out in the Reserved fields and must
// hold until the set is destroyed. The system's own set for the same query hangs on it, or
// INVALID_HANDLE_VALUE when there is none.
struct SimSet {
    std::vector<std::unique_ptr<SetDevice>> devices;
    std::vector<std::unique_ptr<SetInterface>> interfaces;
    HDEVINFO system = INVALID_HANDLE_VALUE;
};

// The addresses of the sets that are alive; membership here is what tells a simulated HDEVINFO
// from a system one.
std::set<SimSet*>& sets() {
    static auto* all = new std::set<SimSet*>;
    return *all;
}

// The handle is compared with the registered addresses before anything reads through it, so a
// system handle or INVALID_HANDLE_VALUE just gives null. The lock is released on return, so a set
// must not be destroyed while another call still uses it.
SimSet* ourSet(HDEVINFO handle) {
    std::lock_guard<std::mutex> guard(tableLock());
    SimSet* set = static_cast<SimSet*>(handle);
    return sets().count(set) ? set : nullptr;
}

// Finds the entry whose address fillDevInfo put in Reserved. The value is only compared with the
// set's own entries and not followed, so a record filled by the system gives null, as do a null
// set and null data.
const SetDevice* ourDevice(const SimSet* set, const SP_DEVINFO_DATA* data) {
    if (!set || !data) return nullptr;
    for (const auto& d : set->devices)
        if (reinterpret_cast<ULONG_PTR>(d.get()) == data->Reserved) return d.get();
    return nullptr;
}

// The same lookup for interface records, whose Reserved is filled by SetupDiEnumDeviceInterfaces.
const SetInterface* ourInterface(const SimSet* set, const SP_DEVICE_INTERFACE_DATA* data) {
    if (!set || !data) return nullptr;
    for (const auto& i : set->interfaces)
        if (reinterpret_cast<ULONG_PTR>(i.get()) == data->Reserved) return i.get();
    return nullptr;
}

// Leaves cbSize alone; callers check it before they come here. The GUID starts as zeros, so a
// class text that does not parse gives a zero GUID. The address in Reserved is valid only as long
// as the set that owns the device.
void fillDevInfo(const SetDevice& d, SP_DEVINFO_DATA* data) {
    GUID guid = {};
    simpnp::parseGuid(d.node.classGuid, guid);
    data->ClassGuid = guid;
    data->DevInst = d.devInst;
    data->Reserved = reinterpret_cast<ULONG_PTR>(&d);
}

// The node of a device-node handle in the bus; -1 when it is gone.
int nodeOfDevInst(const Bus& bus, DEVINST handle) {
    std::wstring id;
    if (!idOfDevInst(handle, id)) return -1;
    return bus.findNode(id);
}

// Also true for a node that has left the bus. The CM_ functions ask this first, so that a number
// issued here ends in CR_NO_SUCH_DEVNODE and does not reach the system, which knows nothing of it.
bool isOurDevInst(DEVINST handle) {
    std::wstring id;
    return idOfDevInst(handle, id);
}

// ---------------------------------------------------------------- hub requests

// A name reply: the fixed part (`header` bytes, the length word last), then
// the name with its end. A short buffer gets the needed length and what fits.
BOOL nameReply(LPVOID out, DWORD outLength, DWORD header, const std::wstring& name, LPDWORD returned) {
    // In bytes, with the end of the name. A header of 4 and a name of 10 characters need 4 + 22 =
    // 26.
    const DWORD needed = header + DWORD((name.size() + 1) * sizeof(wchar_t));
    // Room for at least one character is required, so `room` below is 1 or more and `room - 1`
    // cannot wrap.
    if (!out || outLength < header + sizeof(WCHAR)) return fail(ERROR_INSUFFICIENT_BUFFER);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    // The length word fills the last four bytes of the header: offset 0 for a header of 4, offset
    // 4 for a header of 8.
    std::memcpy(bytes + header - sizeof(ULONG), &needed, sizeof(ULONG));
    const DWORD room = (outLength - header) / sizeof(wchar_t);
    wchar_t* text = reinterpret_cast<wchar_t*>(bytes + header);
    // One character is kept for the end. With a header of 8 and a buffer of 12, room is 2, so a
    // name of 10 characters is cut to 1 character and its end.
    const size_t copied = name.size() < room ? name.size() : room - 1;
    std::memcpy(text, name.c_str(), copied * sizeof(wchar_t));
    text[copied] = 0;
    // A cut name still counts as success. In that example the length word says 30 while 12 is
    // returned, and by this the caller learns to come back with a larger buffer.
    if (returned) *returned = needed <= outLength ? needed : outLength;
    return TRUE;
}

// Ports count from 1, so 0 and numbers above the hub's port count give null, as does an unknown
// hub. The pointer leads into `bus` and is valid only as long as that object.
const UsbPortInfo* portOf(const Bus& bus, const std::wstring& hubName, ULONG port) {
    const int hub = bus.findHub(hubName);
    if (hub < 0 || port < 1 || port > bus.hubs[hub].ports.size()) return nullptr;
    return &bus.hubs[hub].ports[port - 1];
}

// Builds a USB string descriptor: total length, type 3, then the characters with the low byte
// first. "AB" becomes 6, 3, 0x41, 0, 0x42, 0. The cut at 126 characters gives 254 bytes; 127 would
// give 256, which the length byte cannot hold.
std::vector<uint8_t> stringDescriptor(const std::wstring& text) {
    const size_t characters = text.size() < 126 ? text.size() : 126;
    std::vector<uint8_t> d = {uint8_t(2 + 2 * characters), 3};
    for (size_t i = 0; i < characters; ++i) {
        d.push_back(uint8_t(text[i] & 0xFF));
        d.push_back(uint8_t(text[i] >> 8));
    }
    return d;
}

// The input starts with the port number. The whole reply, the fixed part followed by one entry per
// open pipe, is built in a vector first and only then cut to the caller's buffer.
BOOL connectionInformation(const Bus& bus, const PnpDevice& hub, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                           LPDWORD returned) {
    if (!in || inLength < sizeof(ULONG) || !out || outLength < sizeof(USB_NODE_CONNECTION_INFORMATION))
        return fail(ERROR_INVALID_PARAMETER);
    ULONG port = 0;
    // Read before anything is written to `out`, so the caller may pass one buffer as both input
    // and output.
    std::memcpy(&port, in, sizeof port);
    const UsbPortInfo* info = portOf(bus, hub.name, port);
    if (!info) return fail(ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> reply(sizeof(USB_NODE_CONNECTION_INFORMATION), 0);
    ULONG pipes = 0;
    // Walks the configuration block from descriptor to descriptor: the first byte is the length,
    // the second the type. A zero length ends the walk, which could not advance otherwise.
    if (info->status == DeviceConnected) {
        // The open pipes are the configuration's endpoints.
        for (size_t at = 0; at + 2 <= info->configuration.size() && info->configuration[at];
             at += info->configuration[at]) {
            // The seven bytes of an endpoint descriptor must lie within the block, or the copy
            // below would read past its end. The `continue` still runs the loop's step to the next
            // descriptor.
            if (info->configuration[at + 1] != USB_ENDPOINT_DESCRIPTOR_TYPE || at + 7 > info->configuration.size())
                continue;
            USB_PIPE_INFO pipe;
            std::memset(&pipe, 0, sizeof pipe);
            std::memcpy(&pipe.EndpointDescriptor, &info->configuration[at], 7);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&pipe);
            reply.insert(reply.end(), p, p + sizeof pipe);
            ++pipes;
        }
    }
    // Taken only after the loop, because adding pipes may move the vector's storage and leave an
    // earlier pointer dangling.
    auto* c = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(reply.data());
    c->ConnectionIndex = port;
    c->ConnectionStatus = USB_CONNECTION_STATUS(info->status);
    if (info->status == DeviceConnected) {
        // At most 18 bytes, the size of a USB device descriptor, are copied; a shorter one leaves
        // the rest zero.
        std::memcpy(&c->DeviceDescriptor, info->deviceDescriptor.data(),
                    info->deviceDescriptor.size() < 18 ? info->deviceDescriptor.size() : 18);
        c->CurrentConfigurationValue = 1;
        c->LowSpeed = info->lowSpeed;
        c->DeviceIsHub = info->isHub;
        c->DeviceAddress = info->address;
        c->NumberOfOpenPipes = pipes;
    }
    // The fixed part fits, as checked at the top, so only the pipe list can be cut.
    // NumberOfOpenPipes still gives the full count then.
    const DWORD length = DWORD(reply.size()) < outLength ? DWORD(reply.size()) : outLength;
    std::memcpy(out, reply.data(), length);
    if (returned) *returned = length;
    return TRUE;
}

// Answers with the request header followed by the descriptor, the layout this control code uses on
// Windows. A port number the hub does not have is an invalid parameter, while a port without a
// connected device is a general failure, like a descriptor the device refuses.
BOOL descriptorRequest(const Bus& bus, const PnpDevice& hub, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                       LPDWORD returned) {
    if (!in || inLength < sizeof(USB_DESCRIPTOR_REQUEST) || !out || outLength < sizeof(USB_DESCRIPTOR_REQUEST))
        return fail(ERROR_INVALID_PARAMETER);
    USB_DESCRIPTOR_REQUEST request;
    // Copied out first, because input and output are often the same buffer and the reply
    // overwrites it.
    std::memcpy(&request, in, sizeof request);
    const UsbPortInfo* info = portOf(bus, hub.name, request.ConnectionIndex);
    if (!info) return fail(ERROR_INVALID_PARAMETER);
    if (info->status != DeviceConnected) return fail(ERROR_GEN_FAILURE);
    // The high byte of wValue is the descriptor type and the low byte the index: 0x0302 asks for
    // string 2.
    const uint8_t type = uint8_t(request.SetupPacket.wValue >> 8);
    const uint8_t index = uint8_t(request.SetupPacket.wValue & 0xFF);
    std::vector<uint8_t> descriptor;
    switch (type) {
        case USB_DEVICE_DESCRIPTOR_TYPE:
            descriptor = info->deviceDescriptor;
            break;
        case USB_CONFIGURATION_DESCRIPTOR_TYPE:
            if (index != 0) return fail(ERROR_GEN_FAILURE);
            descriptor = info->configuration;
            break;
        case USB_STRING_DESCRIPTOR_TYPE: {
            // String 0 is the list of languages: 4 bytes, type 3, and 0x0409 with the low byte
            // first. That is the one language the strings below are served in.
            if (index == 0) {
                descriptor = {4, 3, 0x09, 0x04};
                break;
            }
            auto it = info->strings.find(index);
            const bool answered = request.SetupPacket.wIndex == 0x0409 && it != info->strings.end();
            // The read is noted before a stall is returned, so failed reads are noted too, with
            // command 0. The command is 1 or 2 only for an answered read whose index equals
            // commandA or commandB; if both are equal, 2 stands.
            if (!info->drive.empty()) {
                int command = 0;
                if (answered && info->commandA && index == info->commandA) command = 1;
                if (answered && info->commandB && index == info->commandB) command = 2;
                noteStringRead(hub.root, info->drive, index, request.SetupPacket.wIndex, command);
            }
            if (!answered) return fail(ERROR_GEN_FAILURE);  // the device stalls
            descriptor = stringDescriptor(it->second);
            break;
        }
        default:
            return fail(ERROR_GEN_FAILURE);
    }
    // The smallest of three lengths wins: what was asked for, what the descriptor has, and the
    // room behind the header. For a configuration of 32 bytes, a wLength of 9 returns 9 bytes,
    // enough to read the total length before asking again. The subtraction cannot wrap, since
    // `outLength` was checked against the header size.
    DWORD length = request.SetupPacket.wLength;
    if (descriptor.size() < length) length = DWORD(descriptor.size());
    if (outLength - sizeof(USB_DESCRIPTOR_REQUEST) < length) length = outLength - sizeof(USB_DESCRIPTOR_REQUEST);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    std::memmove(bytes, &request, sizeof request);
    std::memcpy(bytes + sizeof request, descriptor.data(), length);
    if (returned) *returned = DWORD(sizeof request) + length;
    return TRUE;
}

// The bus is built anew for each request, so a handle opened earlier sees the present state: once
// its hub is gone, requests fail with ERROR_DEVICE_NOT_CONNECTED although the handle is still
// open.
BOOL hubRequest(const PnpDevice& hub, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                LPDWORD returned) {
    const Bus bus = buildBus(hub.root, windowsFlavour());
    const int index = bus.findHub(hub.name);
    if (index < 0) return fail(ERROR_DEVICE_NOT_CONNECTED);
    switch (code) {
        case IOCTL_USB_GET_NODE_INFORMATION: {
            if (!out || outLength < sizeof(USB_NODE_INFORMATION)) return fail(ERROR_INSUFFICIENT_BUFFER);
            USB_NODE_INFORMATION node;
            std::memset(&node, 0, sizeof node);
            node.NodeType = ::UsbHub;
            USB_HUB_DESCRIPTOR& d = node.u.HubInformation.HubDescriptor;
            d.bDescriptorLength = 9;
            // 0x29 is the USB 2.0 hub descriptor type. The power-on time below counts in units of
            // 2 ms, so 50 means 100 ms.
            d.bDescriptorType = 0x29;
            d.bNumberOfPorts = UCHAR(bus.hubs[index].ports.size());
            d.bPowerOnToPowerGood = 50;
            std::memcpy(out, &node, sizeof node);
            if (returned) *returned = sizeof node;
            return TRUE;
        }
        case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
            return connectionInformation(bus, hub, in, inLength, out, outLength, returned);
        case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
            return descriptorRequest(bus, hub, in, inLength, out, outLength, returned);
        case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        // Both replies have the same layout: the port number, the length word, then the name;
        // hence the header of two ULONGs passed to nameReply.
        case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
            if (!in || inLength < sizeof(ULONG)) return fail(ERROR_INVALID_PARAMETER);
            ULONG port = 0;
            std::memcpy(&port, in, sizeof port);
            const UsbPortInfo* info = portOf(bus, hub.name, port);
            if (!info) return fail(ERROR_INVALID_PARAMETER);
            std::wstring name;
            if (code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME) {
                // A driver key needs a device on the port, though not a working one: a status
                // other than DeviceConnected still gets the key if there is one.
                if (info->status == NoDeviceConnected || info->driverKey.empty()) return fail(ERROR_INVALID_PARAMETER);
                name = info->driverKey;
            } else if (info->isHub && info->hub >= 0) {
                // When the port holds no hub the name stays empty and the reply still succeeds,
                // with only the end of the name: 8 + 2 = 10 bytes needed.
                name = bus.hubs[info->hub].name;
            }
            // nameReply writes only the length word and the text, so the port number must be put
            // in front here. This happens even if nameReply then finds the buffer too short.
            if (out && outLength >= sizeof(ULONG)) std::memcpy(out, &port, sizeof port);
            return nameReply(out, outLength, 2 * sizeof(ULONG), name, returned);
        }
        default:
            return fail(ERROR_INVALID_FUNCTION);
    }
}

// Serves the two name requests of a host controller. Here the length word is the whole header, so
// the name begins at offset 4. The stored index is checked against the newly built bus before use.
BOOL hostControllerRequest(const PnpDevice& controller, DWORD code, LPVOID out, DWORD outLength, LPDWORD returned) {
    const Bus bus = buildBus(controller.root, windowsFlavour());
    if (controller.controller < 0 || controller.controller >= (int)bus.controllers.size())
        return fail(ERROR_DEVICE_NOT_CONNECTED);
    const HostController& hc = bus.controllers[controller.controller];
    switch (code) {
        case IOCTL_GET_HCD_DRIVERKEY_NAME:
            return nameReply(out, outLength, sizeof(ULONG), hc.driverKey, returned);
        case IOCTL_USB_GET_ROOT_HUB_NAME:
            return nameReply(out, outLength, sizeof(ULONG), bus.hubs[hc.rootHub].name, returned);
        default:
            return fail(ERROR_INVALID_FUNCTION);
    }
}

// The event serves only as a real kernel handle: keeping it open reserves its value until
// closeDevice. On failure the result is INVALID_HANDLE_VALUE, as from CreateFile.
HANDLE newDeviceHandle(const PnpDevice& device) {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!h) return INVALID_HANDLE_VALUE;
    std::lock_guard<std::mutex> guard(tableLock());
    devices()[h] = device;
    return h;
}

// The drive state of a HID handle's drive while its interface is present.
bool hidDrive(const PnpDevice& device, DriveState& state) {
    // The interface must still be on the bus under the same path and the same drive; otherwise the
    // handle counts as disconnected. The state is loaded on each call, so answers follow changes
    // made since the handle was opened.
    const Bus bus = buildBus(device.root, windowsFlavour());
    for (const DevInterface& i : bus.interfaces)
        if (i.drive == device.drive && _wcsicmp(i.path.c_str(), device.name.c_str()) == 0)
            return loadDriveState(driveFolder(device.root, device.drive), state);
    return false;
}

// Serves the three HID string calls: `which` is 0 for the manufacturer, 1 for the product and
// anything else for the serial number.
BOOLEAN hidString(const PnpDevice& device, PVOID buffer, ULONG bufferLength, int which) {
    DriveState state;
    if (!hidDrive(device, state)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    const std::string& utf8 = which == 0   ? state.identity.usbManufacturer
                              : which == 1 ? state.identity.usbProduct
                                           : state.identity.serial;
    // Cut at 126 characters, the same limit as in stringDescriptor. The size check below counts
    // bytes with the end, so 10 characters need 22, and a shorter buffer is refused, not filled in
    // part.
    const std::wstring text = fromUtf8(utf8).substr(0, 126);
    const ULONG needed = ULONG((text.size() + 1) * sizeof(wchar_t));
    if (!buffer || bufferLength < needed) return fail(ERROR_INVALID_USER_BUFFER);
    std::memcpy(buffer, text.c_str(), needed);
    return TRUE;
}

// The preparsed data of a simulated HID interface: what its report
// descriptor describes, by model. Blocks handed out are kept in a set, so
// that the system's own preparsed data goes to the system.
struct SimPreparsed {
    Model model = Model::Smart;
};

std::set<const void*>& preparsedBlocks() {
    static auto* blocks = new std::set<const void*>;
    return *blocks;
}

// Membership is tested before the pointer is followed, so the system's data is not read as a
// SimPreparsed. The model is copied under the lock, which keeps HidD_FreePreparsedData from
// deleting the block meanwhile. On false, `model` is left unset.
bool isSimPreparsed(const void* data, Model& model) {
    std::lock_guard<std::mutex> guard(tableLock());
    if (preparsedBlocks().count(data) == 0) return false;
    model = static_cast<const SimPreparsed*>(data)->model;
    return true;
}

// The smart drive's interface: 63-byte reports behind a report id; input
// values of the pages 0xFF00, 0xFE00 and 0xFD00. The classic drive's has one.
std::vector<USAGE> inputValuePages(Model model) {
    if (model == Model::Smart) return {0xFF00, 0xFE00, 0xFD00};
    return {0xFF00};
}

HIDP_CAPS capsOf(Model model) {
    HIDP_CAPS caps = {};
    caps.Usage = 1;
    caps.UsagePage = 0xFF00;
    // 63 bytes of data and the report id in front.
    caps.InputReportByteLength = 64;
    caps.OutputReportByteLength = 64;
    caps.NumberLinkCollectionNodes = 1;
    // Counted from the same list that HidP_GetSpecificValueCaps searches, so the two calls agree:
    // 3 for the smart model, 1 otherwise.
    caps.NumberInputValueCaps = static_cast<USHORT>(inputValuePages(model).size());
    caps.NumberOutputValueCaps = 1;
    if (model == Model::Smart) {
        caps.NumberInputDataIndices = 5;
        caps.NumberOutputDataIndices = 69;
    } else {
        caps.NumberInputDataIndices = 1;
        caps.NumberOutputDataIndices = 1;
    }
    return caps;
}

// A letter of this root's drives; `foreign` when another root holds it.
bool ourLetter(wchar_t letter, bool& foreign) {
    // There are three outcomes: true for a letter of this root; false with `foreign` set when
    // another root holds it; false with `foreign` clear when it is no simulated letter and may be
    // the system's.
    LetterOwner owner;
    foreign = false;
    if (!letterOwner(letter, owner)) return false;
    if (!samePath(owner.root, simRoot())) {
        foreign = true;
        return false;
    }
    return true;
}

}  // namespace

namespace simpnp {

// The text has 38 characters with its braces and fits the 40 of the buffer. The digits are upper
// case; comparisons with the bus's class texts ignore case.
std::wstring guidText(const GUID& g) {
    wchar_t text[40];
    _snwprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g.Data1,
               (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
               g.Data4[5], g.Data4[6], g.Data4[7]);
    text[39] = 0;
    return text;
}

// Succeeds only when all eleven numbers are read and leaves `guid` untouched otherwise, so callers
// that ignore the result start from a zeroed GUID. The parts are read into wide integers, as
// swscanf's formats demand, and narrowed afterwards.
bool parseGuid(const std::wstring& text, GUID& guid) {
    unsigned long a = 0;
    unsigned int b = 0, c = 0, d[8] = {};
    if (swscanf(text.c_str(), L"{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                &d[4], &d[5], &d[6], &d[7]) != 11)
        return false;
    guid.Data1 = a;
    guid.Data2 = (unsigned short)b;
    guid.Data3 = (unsigned short)c;
    for (int i = 0; i < 8; ++i) guid.Data4[i] = (unsigned char)d[i];
    return true;
}

// Tells whether the path names something on the simulated bus. True does not promise a usable
// handle: if creating one fails, `handle` is INVALID_HANDLE_VALUE and the path still counts as
// simulated. Controllers are tried first, then hubs, then HID interfaces, and the first match
// wins.
bool openDevice(LPCWSTR path, DWORD, HANDLE& handle) {
    if (!path) return false;
    const std::wstring name(path);
    // Both prefixes are four characters long, so the rest of the path is compared without them and
    // either spelling reaches the same device. The `+ 4` on the bus's own paths below skips their
    // prefix likewise.
    if (!startsWithNoCase(name, L"\\\\?\\") && !startsWithNoCase(name, L"\\\\.\\")) return false;
    const std::wstring rest = name.substr(4);
    const std::wstring root = simRoot();
    const Bus bus = buildBus(root, windowsFlavour());
    PnpDevice device;
    device.root = root;
    bool found = false;
    // The short form HCD0 to HCD9, one digit exactly. A number beyond the controllers present is
    // refused at once, without trying the other forms.
    if (startsWithNoCase(rest, L"HCD") && rest.size() == 4 && iswdigit(rest[3])) {
        const int n = rest[3] - L'0';
        if (n >= (int)bus.controllers.size()) return false;
        device.kind = DeviceKind::HostController;
        device.controller = n;
        found = true;
    }
    for (size_t c = 0; c < bus.controllers.size() && !found; ++c)
        if (_wcsicmp(bus.controllers[c].interfacePath.c_str() + 4, rest.c_str()) == 0) {
            device.kind = DeviceKind::HostController;
            device.controller = int(c);
            found = true;
        }
    if (!found && bus.findHub(rest) >= 0) {
        device.kind = DeviceKind::Hub;
        // The name as the bus spells it is kept, not the caller's text, so later lookups do not
        // depend on how the path was typed.
        device.name = bus.hubs[bus.findHub(rest)].name;
        found = true;
    }
    for (size_t i = 0; i < bus.interfaces.size() && !found; ++i) {
        const DevInterface& face = bus.interfaces[i];
        // Only interfaces of the HID class open here; a path of any other interface class ends in
        // false.
        if (_wcsicmp(face.classGuid.c_str(), kGuidHid) == 0 && _wcsicmp(face.path.c_str() + 4, rest.c_str()) == 0) {
            device.kind = DeviceKind::Hid;
            // The full path with its prefix, because hidDrive compares it with whole interface
            // paths.
            device.name = face.path;
            device.drive = face.drive;
            found = true;
        }
    }
    if (!found) return false;
    handle = newDeviceHandle(device);
    return true;
}

bool closeDevice(HANDLE handle) {
    {
        std::lock_guard<std::mutex> guard(tableLock());
        // The entry goes before the handle is closed. Windows may reuse a closed handle's value at
        // once, and an entry left behind would claim a stranger's handle as simulated.
        if (!devices().erase(handle)) return false;
    }
    ::CloseHandle(handle);
    return true;
}

// The return value says whether the handle is simulated at all; the outcome of the request is in
// `result`. On false, `result` is not set and the request belongs to the system.
bool ioControl(HANDLE handle, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
               BOOL& result) {
    PnpDevice device;
    if (!findDevice(handle, device)) return false;
    // Cleared first, so a request that fails early reports no bytes.
    if (returned) *returned = 0;
    switch (device.kind) {
        case DeviceKind::HostController:
            result = hostControllerRequest(device, code, out, outLength, returned);
            break;
        case DeviceKind::Hub:
            result = hubRequest(device, code, in, inLength, out, outLength, returned);
            break;
        case DeviceKind::Hid:
            result = fail(ERROR_INVALID_FUNCTION);
            break;
    }
    return true;
}

}  // namespace simpnp

namespace sysdev {

// Sorts the mount point into three cases: one of this root's letters or a path the bus knows is
// answered here, a letter of another root is reported as not found, and the rest goes to the
// system.
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength) {
    if (volumeMountPoint) {
        const std::wstring point(volumeMountPoint);
        bool foreign = false;
        // Exactly "X:\" counts as a letter's root. Other forms, such as a folder, are looked up
        // through volumeNameOf without asking who owns the letter.
        const bool rootForm = point.size() == 3 && point[1] == L':' && point[2] == L'\\';
        const bool ours = rootForm && ourLetter(wchar_t(towupper(point[0])), foreign);
        if (foreign) return fail(ERROR_FILE_NOT_FOUND);
        std::wstring name;
        if ((ours || !rootForm) && volumeNameOf(simRoot(), windowsFlavour(), point, name)) {
            if (!volumeName || bufferLength < name.size() + 1) return fail(ERROR_FILENAME_EXCED_RANGE);
            std::memcpy(volumeName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
            return TRUE;
        }
        // A letter of this root without a volume ends here, since the system must not answer for a
        // simulated letter.
        if (ours) return fail(ERROR_FILE_NOT_FOUND);
    }
    typedef BOOL(WINAPI * Function)(LPCWSTR, LPWSTR, DWORD);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    Function function = kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(
                                     ::GetProcAddress(kernel, "GetVolumeNameForVolumeMountPointW")))
                               : nullptr;
    if (!function) return fail(ERROR_CALL_NOT_IMPLEMENTED);
    return function(volumeMountPoint, volumeName, bufferLength);
}

// Builds a snapshot of the matching simulated devices, with their interfaces if asked for, and
// attaches the system's set for the same query. The caller releases both with
// SetupDiDestroyDeviceInfoList.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) {
    std::unique_ptr<SimSet> set(new SimSet);
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    const std::wstring wanted = classGuid ? simpnp::guidText(*classGuid) : std::wstring();
    // The backslash makes the enumerator match as a whole: "USB" becomes "USB\", which does not
    // match an id that begins with "USBSTOR\".
    const std::wstring prefix = enumerator && enumerator[0] ? std::wstring(enumerator) + L"\\" : std::wstring();
    // Maps a bus node to its place in the set, so a node is added once. Two interfaces of node 5
    // give one SetDevice, and both entries carry its index.
    std::map<int, size_t> added;
    auto addDevice = [&](int node) {
        auto it = added.find(node);
        if (it != added.end()) return it->second;
        std::unique_ptr<SetDevice> d(new SetDevice);
        d->node = bus.nodes[node];
        d->devInst = devInstOf(d->node.id);
        set->devices.push_back(std::move(d));
        added[node] = set->devices.size() - 1;
        return set->devices.size() - 1;
    };
    if (interfaces) {
        for (const DevInterface& i : bus.interfaces) {
            if (!allClasses && _wcsicmp(i.classGuid.c_str(), wanted.c_str()) != 0) continue;
            if (!prefix.empty() && !startsWithNoCase(bus.nodes[i.node].id, prefix.c_str())) continue;
            std::unique_ptr<SetInterface> entry(new SetInterface);
            simpnp::parseGuid(i.classGuid, entry->classGuid);
            entry->path = i.path;
            // Reached only after both filters, so an interface set lists just the devices that
            // have a matching interface.
            entry->device = addDevice(i.node);
            set->interfaces.push_back(std::move(entry));
        }
    } else {
        // Starts at 1 because node 0 is the root of the tree, the one CM_Locate_DevNodeW gives for
        // an empty id; it is not listed as a device.
        for (size_t n = 1; n < bus.nodes.size(); ++n) {
            if (!allClasses && _wcsicmp(bus.nodes[n].classGuid.c_str(), wanted.c_str()) != 0) continue;
            if (!prefix.empty() && !startsWithNoCase(bus.nodes[n].id, prefix.c_str())) continue;
            addDevice(int(n));
        }
    }
    // A failure here does not fail the call: INVALID_HANDLE_VALUE is kept, and the set then holds
    // the simulated devices alone.
    set->system = ::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
    SimSet* handle = set.release();
    // The lock is taken only now, as devInstOf takes it for itself while devices are added. The
    // set is registered when complete, so other calls do not see it half built.
    std::lock_guard<std::mutex> guard(tableLock());
    sets().insert(handle);
    return handle;
}

// Indexes run over the matching simulated interfaces first and continue into the system's set.
// With three matches here, index 4 asks the system for its index 1.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
    SimSet* set = ourSet(deviceInfoSet);
    if (!set)
        return ::SetupDiEnumDeviceInterfaces(deviceInfoSet, deviceInfoData, interfaceClassGuid, memberIndex,
                                             deviceInterfaceData);
    if (!deviceInterfaceData || deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || !interfaceClassGuid)
        return fail(ERROR_INVALID_PARAMETER);
    const SetDevice* owner = ourDevice(set, deviceInfoData);
    std::vector<const SetInterface*> matching;
    for (const auto& i : set->interfaces) {
        if (std::memcmp(&i->classGuid, interfaceClassGuid, sizeof(GUID)) != 0) continue;
        if (owner && set->devices[i->device].get() != owner) continue;
        matching.push_back(i.get());
    }
    if (memberIndex < matching.size()) {
        deviceInterfaceData->InterfaceClassGuid = matching[memberIndex]->classGuid;
        deviceInterfaceData->Flags = SPINT_ACTIVE;
        // The entry's address is the mark by which ourInterface recognises the record in later
        // calls.
        deviceInterfaceData->Reserved = reinterpret_cast<ULONG_PTR>(matching[memberIndex]);
        return TRUE;
    }
    // When the caller limited the search to a simulated device, the list ends with its interfaces,
    // since the system's set does not contain that device.
    if (owner || set->system == INVALID_HANDLE_VALUE) return fail(ERROR_NO_MORE_ITEMS);
    return ::SetupDiEnumDeviceInterfaces(set->system, deviceInfoData, interfaceClassGuid,
                                         DWORD(memberIndex - matching.size()), deviceInterfaceData);
}

// Made for the usual pair of calls: the first, with no buffer and size 0, gets the needed size and
// ERROR_INSUFFICIENT_BUFFER; the second gets the path.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
    SimSet* set = ourSet(deviceInfoSet);
    if (!set)
        return ::SetupDiGetDeviceInterfaceDetailW(deviceInfoSet, deviceInterfaceData, deviceInterfaceDetailData,
                                                  deviceInterfaceDetailDataSize, requiredSize, deviceInfoData);
    const SetInterface* entry = ourInterface(set, deviceInterfaceData);
    if (!entry) {
        if (set->system == INVALID_HANDLE_VALUE) return fail(ERROR_INVALID_PARAMETER);
        return ::SetupDiGetDeviceInterfaceDetailW(set->system, deviceInterfaceData, deviceInterfaceDetailData,
                                                  deviceInterfaceDetailDataSize, requiredSize, deviceInfoData);
    }
    // Counted from the offset of DevicePath and not from the size of the structure, which already
    // includes one character. A path of 50 characters needs 4 + 102 = 106 bytes.
    const DWORD needed =
        DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (entry->path.size() + 1) * sizeof(wchar_t));
    if (requiredSize) *requiredSize = needed;
    // Filled before the buffer is checked, so the sizing call already yields the device record.
    if (deviceInfoData) {
        if (deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
        fillDevInfo(*set->devices[entry->device], deviceInfoData);
    }
    if (!deviceInterfaceDetailData)
        return fail(deviceInterfaceDetailDataSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
    // cbSize must be the size of the fixed structure, not of the caller's whole buffer; that is in
    // the size argument.
    if (deviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return fail(ERROR_INVALID_USER_BUFFER);
    if (deviceInterfaceDetailDataSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(deviceInterfaceDetailData->DevicePath, entry->path.c_str(), (entry->path.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData) {
    SimSet* set = ourSet(deviceInfoSet);
    if (!set) return ::SetupDiEnumDeviceInfo(deviceInfoSet, memberIndex, deviceInfoData);
    if (!deviceInfoData || deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
    if (memberIndex < set->devices.size()) {
        fillDevInfo(*set->devices[memberIndex], deviceInfoData);
        return TRUE;
    }
    if (set->system == INVALID_HANDLE_VALUE) return fail(ERROR_NO_MORE_ITEMS);
    // The system's indexes start after the simulated ones: with two simulated devices, index 2
    // becomes the system's index 0.
    return ::SetupDiEnumDeviceInfo(set->system, DWORD(memberIndex - set->devices.size()), deviceInfoData);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize) {
    SimSet* set = ourSet(deviceInfoSet);
    const SetDevice* device = ourDevice(set, deviceInfoData);
    if (!device) {
        // The record is not simulated, which leaves two cases: a system device found through one
        // of our sets, asked of the attached set, or a set that is the system's altogether.
        HDEVINFO target = set ? set->system : deviceInfoSet;
        if (target == INVALID_HANDLE_VALUE) return fail(ERROR_INVALID_PARAMETER);
        return ::SetupDiGetDeviceRegistryPropertyW(target, deviceInfoData, property, propertyRegDataType,
                                                   propertyBuffer, propertyBufferSize, requiredSize);
    }
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!nodeProperty(device->node, property, type, data)) return fail(ERROR_INVALID_DATA);
    if (propertyRegDataType) *propertyRegDataType = type;
    // Type and size are reported before the buffer is checked, so a call without a buffer learns
    // how much to allocate. Both sizes are in bytes.
    if (requiredSize) *requiredSize = DWORD(data.size());
    if (!propertyBuffer || propertyBufferSize < data.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(propertyBuffer, data.data(), data.size());
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, PDWORD requiredSize) {
    SimSet* set = ourSet(deviceInfoSet);
    const SetDevice* device = ourDevice(set, deviceInfoData);
    if (!device) {
        HDEVINFO target = set ? set->system : deviceInfoSet;
        if (target == INVALID_HANDLE_VALUE) return fail(ERROR_INVALID_PARAMETER);
        return ::SetupDiGetDeviceInstanceIdW(target, deviceInfoData, deviceInstanceId, deviceInstanceIdSize,
                                             requiredSize);
    }
    // Counted in characters with the end, unlike the byte sizes of the property call: an id of 21
    // characters needs 22.
    const DWORD needed = DWORD(device->node.id.size() + 1);
    if (requiredSize) *requiredSize = needed;
    if (!deviceInstanceId || deviceInstanceIdSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(deviceInstanceId, device->node.id.c_str(), needed * sizeof(wchar_t));
    return TRUE;
}

// Also ends the life of every device and interface record taken from the set, because their
// Reserved fields point into it.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
    SimSet* set = ourSet(deviceInfoSet);
    if (!set) return ::SetupDiDestroyDeviceInfoList(deviceInfoSet);
    {
        std::lock_guard<std::mutex> guard(tableLock());
        // Unregistered before the memory is freed, so that a later handle with the same address is
        // not taken for this set.
        sets().erase(set);
    }
    if (set->system != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set->system);
    delete set;
    return TRUE;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
    if (!devInst) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    // A null or empty id means the root of the tree, node 0. An id the bus does not know goes to
    // the system, so real devices can still be located.
    const int node = (!deviceId || !deviceId[0]) ? 0 : bus.findNode(deviceId);
    if (node < 0) return ::CM_Locate_DevNodeW(devInst, deviceId, flags);
    *devInst = devInstOf(bus.nodes[node].id);
    return CR_SUCCESS;
}

// The owner of the number is settled before the pointer is checked, so system nodes get the
// system's own checks. The root has no parent and gives CR_NO_SUCH_DEVNODE, the same answer as for
// a node that has gone.
CONFIGRET CM_Get_Parent(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Get_Parent(devInst, dnDevInst, flags);
    if (!devInst) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0 || bus.nodes[node].parent < 0) return CR_NO_SUCH_DEVNODE;
    *devInst = devInstOf(bus.nodes[bus.nodes[node].parent].id);
    return CR_SUCCESS;
}

// Gives the first child only; a caller reaches the others by repeating CM_Get_Sibling until it
// returns CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_Child(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Get_Child(devInst, dnDevInst, flags);
    if (!devInst) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0 || bus.nodes[node].children.empty()) return CR_NO_SUCH_DEVNODE;
    *devInst = devInstOf(bus.nodes[bus.nodes[node].children.front()].id);
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Sibling(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Get_Sibling(devInst, dnDevInst, flags);
    if (!devInst) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0 || bus.nodes[node].parent < 0) return CR_NO_SUCH_DEVNODE;
    const std::vector<int>& siblings = bus.nodes[bus.nodes[node].parent].children;
    // The last child is left out of the search because nothing follows it. With children 4, 7 and
    // 9, node 4 leads to 7 and node 9 falls through to CR_NO_SUCH_DEVNODE. Writing `i + 1 <` keeps
    // the unsigned arithmetic right for an empty list too.
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i] == node) {
            *devInst = devInstOf(bus.nodes[siblings[i + 1]].id);
            return CR_SUCCESS;
        }
    return CR_NO_SUCH_DEVNODE;
}

// The length is in characters without the end, so a caller adds one when it allocates the buffer
// for CM_Get_Device_IDW.
CONFIGRET CM_Get_Device_ID_Size(PULONG len, DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Get_Device_ID_Size(len, dnDevInst, flags);
    if (!len) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0) return CR_NO_SUCH_DEVNODE;
    *len = ULONG(bus.nodes[node].id.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR buffer, ULONG bufferLen, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Get_Device_IDW(dnDevInst, buffer, bufferLen, flags);
    if (!buffer) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0) return CR_NO_SUCH_DEVNODE;
    const std::wstring& id = bus.nodes[node].id;
    // As the system does: a buffer without room for the end gets the text alone.
    if (bufferLen < id.size()) return CR_BUFFER_SMALL;
    std::memcpy(buffer, id.c_str(), id.size() * sizeof(wchar_t));
    // An id of 20 characters in a buffer of 20 comes back without an end; with 21 it gets one, and
    // with 19 the call has already failed.
    if (bufferLen > id.size()) buffer[id.size()] = 0;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST dnDevInst, ULONG property, PULONG regDataType, PVOID buffer,
                                            PULONG length, ULONG flags) {
    if (!isOurDevInst(dnDevInst))
        return ::CM_Get_DevNode_Registry_PropertyW(dnDevInst, property, regDataType, buffer, length, flags);
    if (!length) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0) return CR_NO_SUCH_DEVNODE;
    DWORD type = 0;
    std::vector<uint8_t> data;
    // Property 0 is refused first, since subtracting 1 would wrap it to a huge number. Property 1
    // becomes 0, the device description.
    if (property == 0 || !nodeProperty(bus.nodes[node], property - 1, type, data)) return CR_NO_SUCH_VALUE;
    if (regDataType) *regDataType = type;
    // `length` works both ways: the buffer's size in bytes on entry, the property's size on
    // return, also when the buffer is too small or missing.
    if (!buffer || *length < data.size()) {
        *length = ULONG(data.size());
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, data.data(), data.size());
    *length = ULONG(data.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Get_DevNode_Status(status, problemNumber, dnDevInst, flags);
    if (!status || !problemNumber) return CR_INVALID_POINTER;
    const Bus bus = buildBus(simRoot(), windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0) return CR_NO_SUCH_DEVNODE;
    const DevNode& n = bus.nodes[node];
    *problemNumber = 0;
    *status = DN_DRIVER_LOADED | DN_STARTED | (n.drive.empty() ? 0 : DN_DISABLEABLE | DN_REMOVABLE);
    // A disabled node gets a new status, not added bits: it must no longer show as started or with
    // its driver loaded.
    if (n.disabled) {
        *status = DN_HAS_PROBLEM | DN_DISABLEABLE | DN_REMOVABLE;
        *problemNumber = CM_PROB_DISABLED;
    }
    return CR_SUCCESS;
}

// Only the USB device node of a simulated drive can be disabled.
CONFIGRET CM_Disable_DevNode(DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Disable_DevNode(dnDevInst, flags);
    const std::wstring root = simRoot();
    const Bus bus = buildBus(root, windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0) return CR_NO_SUCH_DEVNODE;
    const DevNode& n = bus.nodes[node];
    // All nodes of a drive carry its name, so the topmost is the one whose parent does not. The
    // nodes below it, the nodes of no drive and the root are refused, and this is decided before
    // the caller's rights are looked at.
    if (n.drive.empty() || n.parent < 0 || bus.nodes[n.parent].drive == n.drive) return CR_NOT_DISABLEABLE;
    if (!isAdministrator(root)) return CR_ACCESS_DENIED;
    return disableDrive(root, n.drive) ? CR_SUCCESS : CR_FAILURE;
}

CONFIGRET CM_Enable_DevNode(DEVINST dnDevInst, ULONG flags) {
    if (!isOurDevInst(dnDevInst)) return ::CM_Enable_DevNode(dnDevInst, flags);
    const std::wstring root = simRoot();
    const Bus bus = buildBus(root, windowsFlavour());
    const int node = nodeOfDevInst(bus, dnDevInst);
    if (node < 0) return CR_NO_SUCH_DEVNODE;
    const DevNode& n = bus.nodes[node];
    // Enabling a node that is not disabled, or belongs to no drive, succeeds and changes nothing;
    // administrator rights are asked for only when there is work to do.
    if (n.drive.empty() || !n.disabled) return CR_SUCCESS;
    if (!isAdministrator(root)) return CR_ACCESS_DENIED;
    return enableDrive(root, n.drive) ? CR_SUCCESS : CR_FAILURE;
}

// Answered without the system, from the same constant that openDevice compares interface classes
// with.
void HidD_GetHidGuid(LPGUID hidGuid) {
    if (hidGuid) simpnp::parseGuid(kGuidHid, *hidGuid);
}

// A handle of another simulated kind is an invalid function, and a drive that has left the bus
// counts as not connected even though the handle is open. The ids come from the drive's current
// state.
BOOLEAN HidD_GetAttributes(HANDLE hidDeviceObject, PHIDD_ATTRIBUTES attributes) {
    PnpDevice device;
    if (!findDevice(hidDeviceObject, device)) return ::HidD_GetAttributes(hidDeviceObject, attributes);
    if (device.kind != DeviceKind::Hid) return fail(ERROR_INVALID_FUNCTION);
    DriveState state;
    if (!hidDrive(device, state)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    if (!attributes) return fail(ERROR_INVALID_PARAMETER);
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    attributes->VendorID = state.identity.usbVendorId;
    attributes->ProductID = state.identity.usbProductId;
    attributes->VersionNumber = 0x0100;
    return TRUE;
}

BOOLEAN HidD_GetManufacturerString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    PnpDevice device;
    if (!findDevice(hidDeviceObject, device))
        return ::HidD_GetManufacturerString(hidDeviceObject, buffer, bufferLength);
    if (device.kind != DeviceKind::Hid) return fail(ERROR_INVALID_FUNCTION);
    return hidString(device, buffer, bufferLength, 0);
}

BOOLEAN HidD_GetProductString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    PnpDevice device;
    if (!findDevice(hidDeviceObject, device)) return ::HidD_GetProductString(hidDeviceObject, buffer, bufferLength);
    if (device.kind != DeviceKind::Hid) return fail(ERROR_INVALID_FUNCTION);
    return hidString(device, buffer, bufferLength, 1);
}

// Follows the same path as the manufacturer and product calls: system handles go on to the system,
// hubs and controllers are refused, and hidString does the rest.
BOOLEAN HidD_GetSerialNumberString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    PnpDevice device;
    if (!findDevice(hidDeviceObject, device))
        return ::HidD_GetSerialNumberString(hidDeviceObject, buffer, bufferLength);
    if (device.kind != DeviceKind::Hid) return fail(ERROR_INVALID_FUNCTION);
    return hidString(device, buffer, bufferLength, 2);
}

// Hands out a block that remembers only the drive's model at this moment, so the HidP_ calls keep
// working after the drive has left. The caller owns the block and must return it through
// HidD_FreePreparsedData.
BOOLEAN HidD_GetPreparsedData(HANDLE hidDeviceObject, PHIDP_PREPARSED_DATA* preparsedData) {
    PnpDevice device;
    if (!findDevice(hidDeviceObject, device)) return ::HidD_GetPreparsedData(hidDeviceObject, preparsedData);
    if (device.kind != DeviceKind::Hid) return fail(ERROR_INVALID_FUNCTION);
    DriveState state;
    if (!hidDrive(device, state)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    if (!preparsedData) return fail(ERROR_INVALID_PARAMETER);
    SimPreparsed* block = new SimPreparsed;
    block->model = state.identity.model;
    {
        std::lock_guard<std::mutex> guard(tableLock());
        // Registered before the caller sees the pointer; without this the HidP_ calls would take
        // it for the system's data.
        preparsedBlocks().insert(block);
    }
    *preparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(block);
    return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
    {
        std::lock_guard<std::mutex> guard(tableLock());
        // Search, removal and delete happen under one hold of the lock, so isSimPreparsed cannot
        // read a block that is being deleted.
        auto it = preparsedBlocks().find(preparsedData);
        if (it != preparsedBlocks().end()) {
            preparsedBlocks().erase(it);
            delete reinterpret_cast<SimPreparsed*>(preparsedData);
            return TRUE;
        }
    }
    return ::HidD_FreePreparsedData(preparsedData);
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
    Model model;
    if (!isSimPreparsed(preparsedData, model)) return ::HidP_GetCaps(preparsedData, capabilities);
    if (!capabilities) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    *capabilities = capsOf(model);
    return HIDP_STATUS_SUCCESS;
}

// On entry `valueCapsLength` is the number of elements the array holds, on return the number found
// or needed. For the smart model, page 0 matches three entries and page 0xFE00 one.
NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE reportType, USAGE usagePage, USHORT linkCollection, USAGE usage,
                                   PHIDP_VALUE_CAPS valueCaps, PUSHORT valueCapsLength,
                                   PHIDP_PREPARSED_DATA preparsedData) {
    Model model;
    if (!isSimPreparsed(preparsedData, model))
        return ::HidP_GetSpecificValueCaps(reportType, usagePage, linkCollection, usage, valueCaps, valueCapsLength,
                                           preparsedData);
    if (!valueCapsLength) return HIDP_STATUS_INVALID_PREPARSED_DATA;
    // 0 for the page, collection or usage matches any; every value is usage 1
    // of collection 0.
    std::vector<USAGE> pages;
    if (reportType == HidP_Input) {
        for (USAGE page : inputValuePages(model))
            if ((usagePage == 0 || usagePage == page) && linkCollection == 0 && (usage == 0 || usage == 1))
                pages.push_back(page);
    }
    if (pages.empty()) {
        *valueCapsLength = 0;
        return HIDP_STATUS_USAGE_NOT_FOUND;
    }
    // The needed count is written back before failing, so a caller with room for 1 that matches 3
    // can allocate and call again.
    if (*valueCapsLength < pages.size() || !valueCaps) {
        *valueCapsLength = static_cast<USHORT>(pages.size());
        return HIDP_STATUS_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        // Clearing the element leaves IsRange false, which makes NotRange the valid part of the
        // union filled below.
        valueCaps[i] = HIDP_VALUE_CAPS();
        valueCaps[i].UsagePage = pages[i];
        valueCaps[i].LinkCollection = 0;
        valueCaps[i].BitSize = 8;
        valueCaps[i].ReportCount = 1;
        valueCaps[i].NotRange.Usage = 1;
    }
    *valueCapsLength = static_cast<USHORT>(pages.size());
    return HIDP_STATUS_SUCCESS;
}

}  // namespace sysdev
