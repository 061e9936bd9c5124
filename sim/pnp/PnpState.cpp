/*
 * Keeps the bus simulation's settings on disk: the USB layout in the root's usb.ini, and each
 * drive's plug state in pnp.ini in its own folder. The load functions fill a struct with defaults
 * for what is absent, and the save functions write a new set of keys from the whole struct, so a
 * new field has to be added to both sides. Loading and saving take no lock themselves; the setters
 * at the end go through changePnp, which holds the drive's lock from load to save. The running
 * Windows version is also reduced here to the few flavours that the key and name builders tell
 * apart.
 */
#include "sim/Pnp.h"

#include "sim/KeyValueFile.h"
#include "sim/NamedLock.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <windows.h>

#include <cstdio>

namespace sim {

namespace {

// Builds the key of one list entry: "lun", 0 and "letter" give "lun0.letter". Loading and saving
// both use it, so a change of the form makes existing files unreadable.
std::string indexed(const char* prefix, size_t i, const char* field) {
    char key[64];
    std::snprintf(key, sizeof key, "%s%u.%s", prefix, (unsigned)i, field);
    return key;
}

std::wstring layoutPath(const std::wstring& root) {
    return root + L"\\usb.ini";
}

std::wstring pnpPath(const std::wstring& folder) {
    return folder + L"\\pnp.ini";
}

// Loads the state, lets change edit it and saves it, all under the drive's lock, so that two
// setters cannot overwrite each other's fields. The result is false when the drive does not exist
// or the save fails.
template <class Change>
bool changePnp(const std::wstring& root, const std::wstring& id, Change change) {
    const std::wstring folder = driveFolder(root, id);
    NamedLock lock(driveLockKey(folder));
    // Without this check, an unknown id would go on to a save of default state for a drive that is
    // not there.
    if (GetFileAttributesW((folder + L"\\drive.ini").c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    PnpState state = loadPnpState(folder);
    change(state);
    return savePnpState(folder, state);
}

}  // namespace

Flavour windowsFlavour() {
    OSVERSIONINFOW info = {};
    // GetVersionExW fails unless the size is filled in first; a failed call counts as Nt5.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return Flavour::Nt5;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return info.dwMinorVersion >= 90 ? Flavour::WinMe : Flavour::Win98;
    return info.dwMajorVersion >= 6 ? Flavour::Vista : Flavour::Nt5;
}

UsbLayout loadUsbLayout(const std::wstring& root) {
    UsbLayout l;
    KeyValueFile f;
    // With no file the struct's own initial values apply; the defaults below count only for keys
    // absent from a file that exists.
    if (!f.load(layoutPath(root))) return l;
    l.controllers = (int)f.getNumber("controllers", 1);
    // Out-of-range counts are pulled to the nearest limit instead of being refused: 0 controllers
    // become 1 and 9 become 4. The port counts below are held to 1 to 15 in the same way.
    if (l.controllers < 1) l.controllers = 1;
    if (l.controllers > 4) l.controllers = 4;
    l.controllerInterfaces = f.getBool("controller_interfaces", true);
    for (int i = 0; i < l.controllers; ++i)
        if (!f.getBool(indexed("controller", i, "node"), true)) l.controllersWithoutNode.push_back(i);
    l.rootPorts = (uint8_t)f.getNumber("root_ports", 8);
    if (l.rootPorts < 1) l.rootPorts = 1;
    if (l.rootPorts > 15) l.rootPorts = 15;
    // Port numbers start at 1, so 0 stands for no external hub here and for no failed port below.
    l.externalHubPort = (uint8_t)f.getNumber("external_hub.port", 0);
    l.externalHubPorts = (uint8_t)f.getNumber("external_hub.ports", 4);
    if (l.externalHubPorts < 1) l.externalHubPorts = 1;
    if (l.externalHubPorts > 15) l.externalHubPorts = 15;
    l.failedPort = (uint8_t)f.getNumber("failed_port", 0);
    size_t n = (size_t)f.getNumber("others");
    for (size_t i = 0; i < n; ++i) {
        UsbOther o;
        o.port = (uint8_t)f.getNumber(indexed("other", i, "port"));
        o.onExternalHub = f.getBool(indexed("other", i, "external"));
        o.vendorId = (uint16_t)f.getNumber(indexed("other", i, "vid"));
        o.productId = (uint16_t)f.getNumber(indexed("other", i, "pid"));
        o.serial = f.get(indexed("other", i, "serial"));
        o.manufacturer = f.get(indexed("other", i, "manufacturer"));
        o.product = f.get(indexed("other", i, "product"));
        o.description = f.get(indexed("other", i, "description"));
        l.others.push_back(o);
    }
    return l;
}

bool saveUsbLayout(const std::wstring& root, const UsbLayout& l) {
    CreateDirectoryW(root.c_str(), nullptr);
    KeyValueFile f;
    f.setNumber("controllers", (uint64_t)l.controllers);
    f.setBool("controller_interfaces", l.controllerInterfaces);
    // Only the controllers without a node are written, since loading takes an absent entry as
    // true.
    for (int i : l.controllersWithoutNode) f.setBool(indexed("controller", (size_t)i, "node"), false);
    f.setNumber("root_ports", l.rootPorts);
    f.setNumber("external_hub.port", l.externalHubPort);
    f.setNumber("external_hub.ports", l.externalHubPorts);
    f.setNumber("failed_port", l.failedPort);
    f.setNumber("others", l.others.size());
    for (size_t i = 0; i < l.others.size(); ++i) {
        const UsbOther& o = l.others[i];
        f.setNumber(indexed("other", i, "port"), o.port);
        f.setBool(indexed("other", i, "external"), o.onExternalHub);
        f.setHexNumber(indexed("other", i, "vid"), o.vendorId);
        f.setHexNumber(indexed("other", i, "pid"), o.productId);
        f.set(indexed("other", i, "serial"), o.serial);
        f.set(indexed("other", i, "manufacturer"), o.manufacturer);
        f.set(indexed("other", i, "product"), o.product);
        f.set(indexed("other", i, "description"), o.description);
    }
    return f.save(layoutPath(root));
}

PnpState loadPnpState(const std::wstring& folder) {
    PnpState s;
    KeyValueFile f;
    if (!f.load(pnpPath(folder))) return s;
    s.seen = f.getBool("seen");
    s.attached = f.getBool("attached");
    s.disabled = f.getBool("disabled");
    s.location.controller = (uint8_t)f.getNumber("location.controller");
    s.location.externalHub = f.getBool("location.external");
    s.location.port = (uint8_t)f.getNumber("location.port");
    s.locationRequested = f.getBool("location.requested");
    s.driverIndex = (uint32_t)f.getNumber("driver_index");
    s.sequence = f.getNumber("sequence");
    // -1 means that no mode was chosen, and isComposite then decides by the drive's model. It has
    // to stay distinct from a stored 0, which forces the drive to be not composite.
    s.hidMode = f.has("hid_mode") ? (int)f.getNumber("hid_mode") : -1;
    s.everComposite = f.getBool("ever_composite");
    s.iManufacturer = (uint8_t)f.getNumber("string.manufacturer", 1);
    s.iProduct = (uint8_t)f.getNumber("string.product", 2);
    s.iSerialNumber = (uint8_t)f.getNumber("string.serial", 3);
    s.highSpeed = f.getBool("high_speed", true);
    size_t n = (size_t)f.getNumber("luns");
    for (size_t i = 0; i < n; ++i) {
        PnpLun l;
        l.lun = (uint8_t)f.getNumber(indexed("lun", i, "number"));
        l.cdrom = f.getBool(indexed("lun", i, "cdrom"));
        std::string letter = f.get(indexed("lun", i, "letter"));
        // An empty entry means the unit has no letter. The step through unsigned char keeps a byte
        // above 127 from turning into a negative number.
        l.letter = letter.empty() ? 0 : wchar_t((unsigned char)letter[0]);
        s.luns.push_back(l);
    }
    n = (size_t)f.getNumber("interfaces");
    // The index keeps the order of arrival, which pnpUnplugged and pnpLunsChanged walk backwards
    // to send the removals.
    for (size_t i = 0; i < n; ++i) s.interfaces.push_back(fromUtf8(f.get(indexed("interface", i, "name"))));
    s.commandReads = f.get("command_reads");
    s.reenumeration = f.getNumber("reenumeration");
    return s;
}

bool savePnpState(const std::wstring& folder, const PnpState& s) {
    KeyValueFile f;
    f.setBool("seen", s.seen);
    f.setBool("attached", s.attached);
    f.setBool("disabled", s.disabled);
    f.setNumber("location.controller", s.location.controller);
    f.setBool("location.external", s.location.externalHub);
    f.setNumber("location.port", s.location.port);
    f.setBool("location.requested", s.locationRequested);
    f.setNumber("driver_index", s.driverIndex);
    f.setNumber("sequence", s.sequence);
    // A negative mode is left out rather than written, because the number is stored unsigned;
    // loading turns the absent key back into -1.
    if (s.hidMode >= 0) f.setNumber("hid_mode", (uint64_t)s.hidMode);
    f.setBool("ever_composite", s.everComposite);
    f.setNumber("string.manufacturer", s.iManufacturer);
    f.setNumber("string.product", s.iProduct);
    f.setNumber("string.serial", s.iSerialNumber);
    f.setBool("high_speed", s.highSpeed);
    f.setNumber("luns", s.luns.size());
    for (size_t i = 0; i < s.luns.size(); ++i) {
        f.setNumber(indexed("lun", i, "number"), s.luns[i].lun);
        f.setBool(indexed("lun", i, "cdrom"), s.luns[i].cdrom);
        if (s.luns[i].letter) f.set(indexed("lun", i, "letter"), std::string(1, (char)s.luns[i].letter));
    }
    f.setNumber("interfaces", s.interfaces.size());
    for (size_t i = 0; i < s.interfaces.size(); ++i) f.set(indexed("interface", i, "name"), toUtf8(s.interfaces[i]));
    if (!s.commandReads.empty()) f.set("command_reads", s.commandReads);
    if (s.reenumeration) f.setNumber("reenumeration", s.reenumeration);
    return f.save(pnpPath(folder));
}

// A mode set by setHidMode overrides the drive's identity: 1 is composite, 0 is not. Only without
// one does the model decide, and then it must be Smart and able to do HID.
bool isComposite(const DriveState& state, const PnpState& pnp) {
    if (pnp.hidMode >= 0) return pnp.hidMode == 1;
    return state.identity.model == Model::Smart && state.identity.hidCapable;
}

// Stores the wanted port and sends no notification. At the next plug place() keeps the port if it
// is free and otherwise takes the first free one; port 0 withdraws the request.
bool setUsbLocation(const std::wstring& root, const std::wstring& id, const UsbLocation& location) {
    return changePnp(root, id, [&](PnpState& s) {
        s.location = location;
        s.locationRequested = location.port != 0;
    });
}

bool setHidMode(const std::wstring& root, const std::wstring& id, int hidMode) {
    // Any negative value is stored as -1 and any positive one as 1, so -3 becomes -1 and 5 becomes
    // 1. isComposite relies on this, as it compares with exactly 1.
    return changePnp(root, id, [&](PnpState& s) { s.hidMode = hidMode < 0 ? -1 : (hidMode ? 1 : 0); });
}

bool setStringIndexes(const std::wstring& root, const std::wstring& id, uint8_t manufacturer, uint8_t product,
                      uint8_t serialNumber) {
    // The three indexes go into one locked change, so another setter cannot save a state that has
    // only some of them.
    return changePnp(root, id, [&](PnpState& s) {
        s.iManufacturer = manufacturer;
        s.iProduct = product;
        s.iSerialNumber = serialNumber;
    });
}

bool setHighSpeed(const std::wstring& root, const std::wstring& id, bool highSpeed) {
    return changePnp(root, id, [&](PnpState& s) { s.highSpeed = highSpeed; });
}

}  // namespace sim
