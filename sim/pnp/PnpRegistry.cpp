// The plug-and-play registry keys of one root, as the system keeps them: the
// USB and USB storage instances of every drive the system has seen, the
// mount points of the letters they held, and on Windows 98 and Me the
// enumeration keys of the drives that are present.

#include "DriveNames.h"

#include "sim/Bus.h"
#include "sim/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace sim {

namespace {

// Orders the keys at each depth by name, ignoring case, and leaves the values in the order they
// were set. buildRegistry runs it as its last step: sorting moves nodes about inside their
// vectors, so a reference got from key() earlier would afterwards point at a different node.
void sortKeys(RegNode& node) {
    std::sort(node.keys.begin(), node.keys.end(),
              [](const RegNode& a, const RegNode& b) { return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0; });
    for (auto& k : node.keys) sortKeys(k);
}

// Copies the text as raw wchar_t units, two bytes each on Windows with the low byte first. With
// withEnd a closing zero unit follows, so "A" gives 41 00 00 00, and without it 41 00.
std::vector<uint8_t> bytesOf(const std::wstring& text, bool withEnd) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.c_str());
    std::vector<uint8_t> bytes(p, p + text.size() * sizeof(wchar_t));
    if (withEnd) bytes.insert(bytes.end(), sizeof(wchar_t), 0);
    return bytes;
}

std::wstring upperField(const std::string& text, size_t width) {
    return upper(storageField(text, width));
}

// The firmware version's number with two decimals ("4.70E" gives "4.70").
std::wstring revisionNumber(const std::string& firmware) {
    // strtod stops at the first character that does not belong to a number, and text that starts
    // with none yields 0, so the result is "0.00" then. "5.1" becomes "5.10".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::strtod(firmware.c_str(), nullptr));
    return fromUtf8(text);
}

// Names are made from the remembered units (pnp.luns), not the present ones, so the keys stay when
// the drive is unplugged or a unit goes away.
void addUsb(RegNode& usb, const DriveView& view, Flavour flavour) {
    const DriveNames n = namesOf(view, flavour, view.pnp.luns);
    const Identity& id = view.state.identity;
    RegNode& instance = usb.key(n.vidPid).key(n.usbInstance);
    instance.setString(L"DeviceDesc", n.composite ? L"USB Composite Device" : L"USB Mass Storage Device");
    instance.setMultiString(L"HardwareID", {L"USB\\" + n.vidPid + L"&Rev_0100", L"USB\\" + n.vidPid});
    instance.setString(L"Service", n.composite ? L"usbccgp" : L"USBSTOR");
    instance.setString(L"Class", L"USB");
    instance.setString(L"ClassGUID", kSetupClassUsb);
    instance.setString(L"Driver", n.usbDriver);
    instance.setString(L"Mfg", n.composite ? L"(Standard USB Host Controller)" : L"Compatible USB storage device");
    instance.setString(L"LocationInformation", fromUtf8(id.usbProduct));
    instance.setString(L"ParentIdPrefix", n.usbPrefix);
    // everComposite is set at a plug and stays set, while n.composite can change with the HID
    // mode. A drive that was composite once therefore keeps its two function keys even when its
    // main key now describes a plain storage device.
    if (!view.pnp.everComposite) return;
    // The instance name is what follows the last backslash. Without a backslash rfind gives npos,
    // npos + 1 wraps to 0, and the whole id is used.
    const size_t cut = n.storageId.rfind(L'\\');
    RegNode& storage = usb.key(n.vidPid + L"&MI_00").key(n.storageId.substr(cut + 1));
    storage.setString(L"DeviceDesc", L"USB Mass Storage Device");
    storage.setString(L"Service", L"USBSTOR");
    storage.setString(L"Class", L"USB");
    storage.setString(L"ClassGUID", kSetupClassUsb);
    storage.setString(L"Driver", n.storageDriver);
    // This key() call can move the MI_00 node inside usb, so the writes through storage have to be
    // finished before it.
    RegNode& function = usb.key(n.vidPid + L"&MI_01").key(n.hidFunctionId.substr(n.hidFunctionId.rfind(L'\\') + 1));
    function.setString(L"DeviceDesc", L"USB Human Interface Device");
    function.setString(L"Service", L"HidUsb");
    function.setString(L"Class", L"HIDClass");
    function.setString(L"Driver", n.hidFunctionDriver);
}

// Adds one instance for each remembered unit. A disk and a CD-ROM with the same unit number are
// separate entries in pnp.luns, and they differ here in service, class and driver key.
void addUsbStor(RegNode& usbStor, const DriveView& view, Flavour flavour) {
    const DriveNames n = namesOf(view, flavour, view.pnp.luns);
    for (size_t i = 0; i < n.luns.size(); ++i) {
        const LunNames& l = n.luns[i];
        RegNode& instance = usbStor.key(l.storKey).key(l.storInstance);
        instance.setString(L"DeviceDesc", l.description);
        instance.setString(L"FriendlyName", l.description);
        instance.setMultiString(L"HardwareID", {L"USBSTOR\\" + l.storKey, L"USBSTOR\\GenDisk"});
        instance.setString(L"Service", l.lun.cdrom ? L"cdrom" : L"disk");
        instance.setString(L"Class", l.lun.cdrom ? L"CDROM" : L"DiskDrive");
        instance.setString(L"ClassGUID", l.lun.cdrom ? kSetupClassCdRom : kSetupClassDisk);
        // Each drive owns a block of four driver numbers: index 1 covers 4 to 7, index 2 covers 8
        // to 11. Units 0 to 3 of different drives thus never share a number, and place() starts
        // the indexes at 1. A disk and a CD-ROM may have the same number because their class GUIDs
        // differ.
        instance.setString(L"Driver", driverKey(l.lun.cdrom ? kSetupClassCdRom : kSetupClassDisk,
                                                4 * view.pnp.driverIndex + l.lun.lun));
        instance.setString(L"ParentIdPrefix", l.storPrefix);
    }
}

// Adds what is on the bus besides the drives: one root hub for each controller and the other
// devices of the USB layout. These keys are there even when no drive has been seen.
void addHostParts(RegNode& usb, const std::wstring& root, Flavour flavour) {
    const UsbLayout layout = loadUsbLayout(root);
    for (int c = 0; c < layout.controllers; ++c) {
        RegNode& hub = usb.key(L"ROOT_HUB20").key(L"4&1a2b3c4d&" + std::to_wstring(c));
        hub.setString(L"DeviceDesc", L"USB Root Hub");
        hub.setString(L"Service", L"usbhub");
        hub.setString(L"Class", L"USB");
    }
    for (const UsbOther& o : layout.others) {
        wchar_t key[32];
        // Only the case of the name depends on the flavour: vendor 0x046D gives "VID_046D" on
        // Vista and "Vid_046d" on the older NT systems. RegNode compares names without case, so
        // lookups work with both.
        _snwprintf(key, 32, flavour == Flavour::Vista ? L"VID_%04X&PID_%04X" : L"Vid_%04x&Pid_%04x",
                   (unsigned)o.vendorId, (unsigned)o.productId);
        // _snwprintf writes no end mark when the text fills the buffer, so the last place is set
        // by hand.
        key[31] = 0;
        // A device with a serial number uses it as its instance name. One without is told apart by
        // its port, so port 3 gives "5&1F2E3D4C&0&3".
        RegNode& instance =
            usb.key(key).key(o.serial.empty() ? L"5&1F2E3D4C&0&" + std::to_wstring(o.port) : fromUtf8(o.serial));
        instance.setString(L"DeviceDesc", fromUtf8(o.description));
        instance.setString(L"Service", L"HidUsb");
    }
}

// The Windows 98 hardware key of a logical unit: "SCSI\<device>\<instance>"
// with the drive's two identifiers at characters 57 (17) and 75 (16).
std::wstring hardwareKey98(const std::wstring& device, const std::wstring& first, const std::wstring& second) {
    // Zeros fill the key up to 57 characters, so first starts at index 57. Its 17 characters end
    // at 73, the "&" stands at 74, and second starts at 75. A prefix already longer than 57 gets
    // no filling and moves both identifiers to the right.
    std::wstring key = L"SCSI\\" + device + L"\\USBSTOR&";
    while (key.size() < 57) key += L'0';
    return key + first + L"&" + second;
}

// Writes the hardware keys of one started drive below enumKey and, when dynamic is not null, an
// entry there that names each hardware key. In contrast to the USB and USBSTOR keys it uses the
// units present now, so nothing remains here of a drive that has left.
void addEnum9x(RegNode& enumKey, RegNode* dynamic, const DriveView& view, Flavour flavour) {
    if (!view.started()) return;
    const Identity& id = view.state.identity;
    const std::wstring vendor = upperField(id.vendor, 8);
    const std::wstring product = upperField(id.product, 16);
    const std::wstring device = vendor + L"&" + product;
    wchar_t ids[32];
    _snwprintf(ids, 32, L"VID_%04X&PID_%04X", (unsigned)id.usbVendorId, (unsigned)id.usbProductId);
    ids[31] = 0;
    const std::wstring first = ids;
    const std::wstring second = fromUtf8(id.serial).substr(0, 16);
    for (const PnpLun& lun : presentLuns(view.state, view.power)) {
        if (!lun.letter) continue;
        std::wstring hardwareKey;
        if (flavour == Flavour::WinMe) {
            hardwareKey = L"SCSI\\" + device + L"\\USBSTOR&" + (lun.cdrom ? L"CDROM" : L"DISK") + L"&VEN_" + vendor +
                          L"&PROD_" + product + L"&REV_" + revisionNumber(id.firmware) + L"&" + fromUtf8(id.serial) +
                          L"&" + std::to_wstring(lun.lun);
        } else {
            // Unit 0 adds nothing to the serial number; unit 1 adds "&1". The suffix comes after
            // the fixed columns and does not shift them.
            hardwareKey = hardwareKey98(device, first, second + (lun.lun ? L"&" + std::to_wstring(lun.lun) : L""));
        }
        RegNode* node = &enumKey;
        // Walks down one level for each part between backslashes, creating what is missing:
        // "SCSI\a\b" makes SCSI, then a below it, then b. After the last part at becomes size + 1,
        // which ends the loop.
        for (size_t at = 0; at <= hardwareKey.size();) {
            size_t end = hardwareKey.find(L'\\', at);
            if (end == std::wstring::npos) end = hardwareKey.size();
            node = &node->key(hardwareKey.substr(at, end - at));
            at = end + 1;
        }
        node->setString(L"CurrentDriveLetterAssignment", std::wstring(1, lun.letter));
        node->setString(L"DeviceDesc", fromUtf8(id.vendor) + L" " + fromUtf8(id.product));
        // Written once for a drive, with its unit 0, and only if that unit has a letter. It must
        // follow the last use of node, because adding the USB key to enumKey can move the nodes
        // below it.
        if (flavour == Flavour::Win98 && lun.lun == 0) {
            RegNode& symbolic = enumKey.key(L"USB").key(first).key(second);
            symbolic.setString(L"SymbolicName", L"\\\\.\\QHSIM98-" + view.id);
        }
        if (dynamic) {
            // The entry's name depends only on the drive's folder and the unit number, so two
            // units of one drive are hashed from different texts. HardWareKey holds the path below
            // Enum that leads to the unit's own key.
            RegNode& entry = dynamic->key(upper(hex8(hashOf(view.folder + L"|" + std::to_wstring(lun.lun)))));
            entry.setString(L"HardWareKey", hardwareKey);
            entry.setDword(L"Status", 0x0180200B);
        }
    }
}

}  // namespace

// Finds the direct child of that name, ignoring case, or adds an empty one. The reference points
// into the keys vector: adding another child to the same parent can invalidate it, while adding
// children below the returned node does not.
RegNode& RegNode::key(const std::wstring& name) {
    for (auto& k : keys)
        if (_wcsicmp(k.name.c_str(), name.c_str()) == 0) return k;
    RegNode k;
    k.name = name;
    keys.push_back(k);
    return keys.back();
}

// Looks at direct children only and adds nothing; null means there is no such key. The pointer
// holds until this node's keys change.
const RegNode* RegNode::find(const std::wstring& name) const {
    for (const auto& k : keys)
        if (_wcsicmp(k.name.c_str(), name.c_str()) == 0) return &k;
    return nullptr;
}

// A value of the same name, compared without case, is replaced in its old place, so writing it
// again keeps both the count and the order of the values.
void RegNode::setString(const std::wstring& name, const std::wstring& text) {
    RegValue v;
    v.name = name;
    v.type = REG_SZ;
    v.data = bytesOf(text, true);
    for (auto& old : values)
        if (_wcsicmp(old.name.c_str(), name.c_str()) == 0) {
            old = v;
            return;
        }
    values.push_back(v);
}

void RegNode::setMultiString(const std::wstring& name, const std::vector<std::wstring>& texts) {
    RegValue v;
    v.name = name;
    v.type = REG_MULTI_SZ;
    for (const auto& t : texts) {
        std::vector<uint8_t> b = bytesOf(t, true);
        v.data.insert(v.data.end(), b.begin(), b.end());
    }
    // Each string already has its own end mark; this extra one closes the list. {"a", "b"} takes
    // 10 bytes: a, 0, b, 0, 0 at two bytes each. An empty list is just the closing mark.
    v.data.insert(v.data.end(), sizeof(wchar_t), 0);
    values.push_back(v);
}

void RegNode::setBinary(const std::wstring& name, const std::wstring& textWithoutEnd) {
    RegValue v;
    v.name = name;
    v.type = REG_BINARY;
    v.data = bytesOf(textWithoutEnd, false);
    values.push_back(v);
}

// The bytes are stored as they lie in memory, lowest first on Windows: 0x0180200B becomes 0B 20 80
// 01.
void RegNode::setDword(const std::wstring& name, DWORD value) {
    RegValue v;
    v.name = name;
    v.type = REG_DWORD;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    v.data.assign(p, p + sizeof value);
    values.push_back(v);
}

// Builds the wanted tree anew from the drives' saved state at each call. A hive that does not
// belong to the flavour comes back as a named key with nothing in it, not as an error.
RegNode buildRegistry(const std::wstring& root, Flavour flavour, PnpHive hive) {
    RegNode top;
    const bool nineX = flavour == Flavour::Win98 || flavour == Flavour::WinMe;
    const std::vector<DriveView> views = loadDriveViews(root);
    switch (hive) {
        case PnpHive::MountedDevices: {
            top.name = L"MountedDevices";
            if (nineX) break;
            for (int i = 0; i < 26; ++i) {
                const wchar_t letter = wchar_t(L'A' + i);
                const DriveView* best = nullptr;
                const PnpLun* bestLun = nullptr;
                for (const DriveView& v : views) {
                    if (!v.pnp.seen) continue;
                    for (const PnpLun& l : v.pnp.luns)
                        if (l.letter == letter && (!best || v.pnp.sequence > best->pnp.sequence)) {
                            best = &v;
                            bestLun = &l;
                        }
                }
                if (!best) continue;
                // Only the winning unit is handed over, so that luns[0] below is that unit and not
                // the drive's first one.
                const DriveNames n = namesOf(*best, flavour, std::vector<PnpLun>(1, *bestLun));
                top.setBinary(std::wstring(L"\\DosDevices\\") + letter + L":", n.luns[0].mountedData);
            }
            break;
        }
        case PnpHive::EnumUsb:
            top.name = L"USB";
            if (nineX) break;
            addHostParts(top, root, flavour);
            for (const DriveView& v : views)
                if (v.pnp.seen) addUsb(top, v, flavour);
            break;
        case PnpHive::EnumUsbStor:
            top.name = L"USBSTOR";
            if (nineX) break;
            for (const DriveView& v : views)
                if (v.pnp.seen) addUsbStor(top, v, flavour);
            break;
        case PnpHive::Enum9x:
            top.name = L"Enum";
            if (!nineX) break;
            for (const DriveView& v : views) addEnum9x(top, nullptr, v, flavour);
            break;
        case PnpHive::DynamicEnum: {
            top.name = L"Enum";
            if (!nineX) break;
            // addEnum9x always needs a tree for the hardware keys. Here only the dynamic entries
            // are wanted, so those keys go into scratch and are dropped.
            RegNode scratch;
            for (const DriveView& v : views) addEnum9x(scratch, &top, v, flavour);
            break;
        }
    }
    sortKeys(top);
    return top;
}

// Accepts a drive root such as "E:\" or an interface path with a backslash at its end, and takes
// the first interface with a volume name that matches. name is left untouched when the result is
// false.
bool volumeNameOf(const std::wstring& root, Flavour flavour, const std::wstring& mountPoint, std::wstring& name) {
    if (mountPoint.size() < 2) return false;
    const Bus bus = buildBus(root, flavour);
    const bool rootForm = mountPoint.size() == 3 && mountPoint[1] == L':' && mountPoint[2] == L'\\';
    for (const DevInterface& i : bus.interfaces) {
        if (i.volumeName.empty()) continue;
        // A zero letter never matches a drive root. The typed letter is raised to upper case
        // first, so "e:\" finds the interface whose letter is E.
        if (rootForm ? (i.letter && towupper(mountPoint[0]) == i.letter)
                     : _wcsicmp((i.path + L"\\").c_str(), mountPoint.c_str()) == 0) {
            name = i.volumeName;
            return true;
        }
    }
    return false;
}

}  // namespace sim
