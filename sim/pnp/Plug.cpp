// A drive arriving on and leaving the simulated bus: its port, what it shows
// the system, and the notifications in the order Windows sends them.

#include "DriveNames.h"

#include "sim/Bus.h"
#include "sim/KeyValueFile.h"
#include "sim/NamedLock.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <windows.h>
// The notification types need windows.h first.
#include <dbt.h>

namespace sim {

namespace {

// Announced volumes are kept as "volume|<letter>" beside the interfaces.
const wchar_t kVolumeTag[] = L"volume";

std::wstring busLockKey(const std::wstring& root) {
    return L"pnp-bus:" + upper(fullPath(root));
}

std::wstring busFile(const std::wstring& root) {
    return root + L"\\pnp\\bus.ini";
}

uint64_t nextSequence(const std::wstring& root) {
    CreateDirectoryW((root + L"\\pnp").c_str(), nullptr);
    KeyValueFile f;
    f.load(busFile(root));
    const uint64_t next = f.getNumber("sequence") + 1;
    f.setNumber("sequence", next);
    f.save(busFile(root));
    return next;
}

bool sameLocation(const UsbLocation& a, const UsbLocation& b) {
    return a.controller == b.controller && a.externalHub == b.externalHub && a.port == b.port;
}

// Ports in the order a user fills them: controller 0's root hub first, then
// the other controllers, then the external hub.
std::vector<UsbLocation> freePorts(const std::wstring& root, const std::wstring& id) {
    const UsbLayout layout = loadUsbLayout(root);
    std::vector<UsbLocation> taken;
    for (const DriveView& v : loadDriveViews(root))
        if (v.id != id && v.pnp.attached) taken.push_back(v.pnp.location);
    auto busy = [&](const UsbLocation& l) {
        if (!l.externalHub && l.controller == 0 && (l.port == layout.externalHubPort || l.port == layout.failedPort))
            return true;
        for (const UsbOther& o : layout.others)
            if (o.onExternalHub == l.externalHub && (l.externalHub || l.controller == 0) && o.port == l.port)
                return true;
        for (const UsbLocation& t : taken)
            if (sameLocation(t, l)) return true;
        return false;
    };
    std::vector<UsbLocation> free;
    for (int c = 0; c < layout.controllers; ++c)
        for (uint8_t p = 1; p <= layout.rootPorts; ++p) {
            UsbLocation l;
            l.controller = uint8_t(c);
            l.port = p;
            if (!busy(l)) free.push_back(l);
        }
    if (layout.externalHubPort)
        for (uint8_t p = 1; p <= layout.externalHubPorts; ++p) {
            UsbLocation l;
            l.externalHub = true;
            l.port = p;
            if (!busy(l)) free.push_back(l);
        }
    return free;
}

// Puts the drive on a port (its requested or last one when free) and gives
// it its driver keys' number. Runs under the bus lock.
void place(const std::wstring& root, const std::wstring& id, PnpState& pnp) {
    const std::vector<UsbLocation> free = freePorts(root, id);
    bool kept = false;
    for (const UsbLocation& l : free)
        if (pnp.location.port && sameLocation(l, pnp.location)) kept = true;
    if (!kept) pnp.location = free.empty() ? UsbLocation() : free.front();
    if (pnp.driverIndex == 0) {
        uint32_t highest = 0;
        for (const DriveView& v : loadDriveViews(root))
            if (v.id != id && v.pnp.driverIndex > highest) highest = v.pnp.driverIndex;
        pnp.driverIndex = highest + 1;
    }
}

std::wstring announced(const std::wstring& guid, const std::wstring& name) {
    return guid + L"|" + name;
}

// The notification of one announced entry ("{class}|name" or "volume|X").
bool eventOf(const std::wstring& entry, BusEvent::Kind kind, BusEvent& e) {
    const size_t bar = entry.find(L'|');
    if (bar == std::wstring::npos) return false;
    e = BusEvent();
    e.kind = kind;
    const std::wstring guid = entry.substr(0, bar), name = entry.substr(bar + 1);
    if (guid == kVolumeTag) {
        e.deviceType = DBT_DEVTYP_VOLUME;
        e.unitMask = name.empty() ? 0 : 1u << (towupper(name[0]) - L'A');
    } else {
        e.deviceType = DBT_DEVTYP_DEVICEINTERFACE;
        e.classGuid = guid;
        e.name = name;
    }
    return true;
}

// What the drive shows the system now, in arrival order: its interfaces,
// then the volumes of its letters.
std::vector<std::wstring> shownNow(const std::wstring& root, const std::wstring& id, const DriveState& state,
                                   const PowerState& power) {
    std::vector<std::wstring> shown;
    for (const DevInterface& i : driveInterfaces(root, id, windowsFlavour()))
        shown.push_back(announced(i.classGuid, i.path));
    for (const PnpLun& l : presentLuns(state, power))
        if (l.letter) shown.push_back(announced(kVolumeTag, std::wstring(1, l.letter)));
    return shown;
}

// The system keeps every logical unit it has seen, a disk and a CD-ROM at one
// number apart, so that their registry keys never vanish while a reader walks
// them; a letter belongs to the unit that held it last.
void remember(PnpState& pnp, const std::vector<PnpLun>& present) {
    for (const PnpLun& now : present) {
        bool found = false;
        for (PnpLun& old : pnp.luns) {
            if (old.lun == now.lun && old.cdrom == now.cdrom) {
                if (now.letter) old.letter = now.letter;
                found = true;
            } else if (now.letter && old.letter == now.letter) {
                old.letter = 0;
            }
        }
        if (!found) pnp.luns.push_back(now);
    }
}

bool contains(const std::vector<std::wstring>& list, const std::wstring& entry) {
    for (const std::wstring& e : list)
        if (e == entry) return true;
    return false;
}

}  // namespace

void pnpPlugged(const std::wstring& root, const std::wstring& id, const DriveState& state, const PowerState& power) {
    const std::wstring folder = driveFolder(root, id);
    const Flavour flavour = windowsFlavour();
    PnpState pnp = loadPnpState(folder);
    {
        NamedLock bus(busLockKey(root));
        place(root, id, pnp);
        pnp.sequence = nextSequence(root);
    }
    pnp.seen = pnp.location.port != 0;
    pnp.attached = pnp.location.port != 0;
    pnp.disabled = false;
    if (isComposite(state, pnp)) pnp.everComposite = true;
    remember(pnp, presentLuns(state, power));
    pnp.interfaces.clear();
    pnp.commandReads.clear();
    pnp.reenumeration = 0;
    savePnpState(folder, pnp);
    if (!pnp.attached) return;

    std::vector<BusEvent> events;
    for (const DevInterface& i : driveInterfaces(root, id, flavour)) {
        BusEvent e;
        e.kind = BusEvent::Arrival;
        e.deviceType = DBT_DEVTYP_DEVICEINTERFACE;
        e.classGuid = i.classGuid;
        e.name = i.path;
        events.push_back(e);
        pnp.interfaces.push_back(announced(i.classGuid, i.path));
    }
    for (const PnpLun& l : presentLuns(state, power)) {
        if (!l.letter) continue;
        BusEvent e;
        e.kind = BusEvent::Arrival;
        e.deviceType = DBT_DEVTYP_VOLUME;
        e.unitMask = 1u << (l.letter - L'A');
        events.push_back(e);
        pnp.interfaces.push_back(announced(kVolumeTag, std::wstring(1, l.letter)));
    }
    savePnpState(folder, pnp);
    appendBusEvents(root, events);
}

void pnpUnplugged(const std::wstring& root, const std::wstring& id, bool keepAttached) {
    const std::wstring folder = driveFolder(root, id);
    PnpState pnp = loadPnpState(folder);
    if (!pnp.attached && pnp.interfaces.empty()) return;
    std::vector<BusEvent> events;
    // Volumes leave first, the USB device last: the reverse of the arrival.
    std::vector<BusEvent> volumes;
    for (auto it = pnp.interfaces.rbegin(); it != pnp.interfaces.rend(); ++it) {
        const size_t bar = it->find(L'|');
        if (bar == std::wstring::npos) continue;
        BusEvent e;
        e.kind = BusEvent::Removal;
        const std::wstring guid = it->substr(0, bar), name = it->substr(bar + 1);
        if (guid == kVolumeTag) {
            e.deviceType = DBT_DEVTYP_VOLUME;
            e.unitMask = name.empty() ? 0 : 1u << (towupper(name[0]) - L'A');
            volumes.push_back(e);
        } else {
            e.deviceType = DBT_DEVTYP_DEVICEINTERFACE;
            e.classGuid = guid;
            e.name = name;
            events.push_back(e);
        }
    }
    events.insert(events.begin(), volumes.begin(), volumes.end());
    pnp.interfaces.clear();
    pnp.commandReads.clear();
    if (!keepAttached) pnp.attached = false;
    savePnpState(folder, pnp);
    appendBusEvents(root, events);
}

bool pnpAttachDisabled(const std::wstring& root, const std::wstring& id) {
    const std::wstring folder = driveFolder(root, id);
    PnpState pnp = loadPnpState(folder);
    {
        NamedLock bus(busLockKey(root));
        place(root, id, pnp);
    }
    pnp.attached = pnp.location.port != 0;
    pnp.interfaces.clear();
    return savePnpState(folder, pnp) && pnp.attached;
}

void pnpLunsChanged(const std::wstring& root, const std::wstring& id, const DriveState& state,
                    const PowerState& power) {
    const std::wstring folder = driveFolder(root, id);
    PnpState pnp = loadPnpState(folder);
    if (!pnp.attached || pnp.disabled) return;
    const std::vector<std::wstring> shown = shownNow(root, id, state, power);
    std::vector<BusEvent> events, interfaces;
    // Removals as at an unplug: volumes first, then the interfaces in reverse.
    for (auto it = pnp.interfaces.rbegin(); it != pnp.interfaces.rend(); ++it) {
        BusEvent e;
        if (contains(shown, *it) || !eventOf(*it, BusEvent::Removal, e)) continue;
        (e.deviceType == DBT_DEVTYP_VOLUME ? events : interfaces).push_back(e);
    }
    events.insert(events.end(), interfaces.begin(), interfaces.end());
    for (const std::wstring& entry : shown) {
        BusEvent e;
        if (!contains(pnp.interfaces, entry) && eventOf(entry, BusEvent::Arrival, e)) events.push_back(e);
    }
    remember(pnp, presentLuns(state, power));
    pnp.interfaces = shown;
    savePnpState(folder, pnp);
    appendBusEvents(root, events);
}

}  // namespace sim
