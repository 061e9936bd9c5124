// The seam's simulator backend, media control: "CDAudio" opened on the root
// of a simulated CD-ROM letter. Opening the door makes the drive's CD-ROM
// LUN leave the bus and come back (its volume and interfaces), as the drive
// re-enumerates its CD when told to eject. Every other device and request
// goes to the system's winmm.
//
// Served: MCI_OPEN (MCI_OPEN_TYPE "CDAudio" or the CD-audio type id, and
// MCI_OPEN_ELEMENT naming the root), MCI_SET with MCI_SET_DOOR_OPEN or
// MCI_SET_DOOR_CLOSED, MCI_CLOSE. The fault "mci:eject" makes the door
// request fail with MCIERR_HARDWARE. Each request goes to the drive's
// command log as an "mci" record (message and flags).

#include "sysdev/SysDev.h"

#include "sim/CommandLog.h"
#include "sim/Engine.h"
#include "sim/Letters.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"

#include <cwchar>
#include <map>
#include <mutex>

namespace {

using namespace sim;

// Ids of simulated MCI devices; winmm's own ids are small numbers.
const MCIDEVICEID kFirstId = 0xC000;

struct MciDevice {
    std::wstring root;
    std::wstring drive;
    uint8_t lun = 0;
};

struct MciTable {
    std::mutex lock;
    std::map<MCIDEVICEID, MciDevice> devices;
    MCIDEVICEID next = kFirstId;
};

MciTable& table() {
    static MciTable t;
    return t;
}

bool findDevice(MCIDEVICEID id, MciDevice& out) {
    MciTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.devices.find(id);
    if (it == t.devices.end()) return false;
    out = it->second;
    return true;
}

// "X:", "X:\" or "X:/"
bool rootLetter(const wchar_t* p, wchar_t& letter) {
    if (!p || !iswalpha(p[0]) || p[1] != L':') return false;
    if (p[2] != 0 && !((p[2] == L'\\' || p[2] == L'/') && p[3] == 0)) return false;
    letter = wchar_t(towupper(p[0]));
    return true;
}

bool cdAudioType(DWORD_PTR flags, const MCI_OPEN_PARMSW* open) {
    if (!(flags & MCI_OPEN_TYPE)) return false;
    if (flags & MCI_OPEN_TYPE_ID)
        return LOWORD(reinterpret_cast<DWORD_PTR>(open->lpstrDeviceType)) == MCI_DEVTYPE_CD_AUDIO;
    return open->lpstrDeviceType && _wcsicmp(open->lpstrDeviceType, L"CDAudio") == 0;
}

void logRequest(const MciDevice& d, UINT message, DWORD_PTR flags, MCIERROR result) {
    LogRecord log;
    log.op = "mci";
    log.pid = GetCurrentProcessId();
    log.lun = d.lun;
    log.ioctl = message;
    const uint32_t words[2] = {uint32_t(message), uint32_t(flags)};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    log.request.assign(bytes, bytes + sizeof words);
    log.delivered = result == 0;
    log.error = result;
    appendLog(driveFolder(d.root, d.drive), log);
}

void notifyDone(MCIDEVICEID id, DWORD_PTR flags, DWORD_PTR param2) {
    if (!(flags & MCI_NOTIFY) || !param2) return;
    const MCI_GENERIC_PARMS* generic = reinterpret_cast<const MCI_GENERIC_PARMS*>(param2);
    PostMessageW(reinterpret_cast<HWND>(generic->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, LPARAM(id));
}

// MCI_OPEN; false when the element is no simulated letter (the system's).
bool openSimulated(DWORD_PTR flags, DWORD_PTR param2, MCIERROR& result) {
    MCI_OPEN_PARMSW* open = reinterpret_cast<MCI_OPEN_PARMSW*>(param2);
    if (!open || !(flags & MCI_OPEN_ELEMENT) || (flags & MCI_OPEN_ELEMENT_ID)) return false;
    wchar_t letter = 0;
    LetterOwner owner;
    if (!rootLetter(open->lpstrElementName, letter) || !letterOwner(letter, owner)) return false;
    // Another root's drives are not on this computer's bus.
    if (!samePath(owner.root, simRoot()) || !cdAudioType(flags, open)) {
        result = MCIERR_INVALID_DEVICE_NAME;
        return true;
    }
    uint32_t generation = 0;
    LunInfo info;
    if (!queryLun(driveFolder(owner.root, owner.drive), owner.lun, generation, info) || info.peripheralType != 5) {
        result = MCIERR_INVALID_DEVICE_NAME;
        return true;
    }
    MciDevice d;
    d.root = owner.root;
    d.drive = owner.drive;
    d.lun = owner.lun;
    MCIDEVICEID id = 0;
    {
        MciTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        id = t.next++;
        if (t.next < kFirstId) t.next = kFirstId;
        t.devices[id] = d;
    }
    open->wDeviceID = id;
    result = 0;
    logRequest(d, MCI_OPEN, flags, result);
    notifyDone(id, flags, param2);
    return true;
}

MCIERROR setSimulated(MCIDEVICEID id, const MciDevice& d, DWORD_PTR flags, DWORD_PTR param2) {
    const DWORD_PTR door = flags & (MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED);
    MCIERROR result = 0;
    if (door == 0 || door == (MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED) ||
        (flags & ~(door | MCI_WAIT | MCI_NOTIFY)) != 0) {
        result = MCIERR_UNSUPPORTED_FUNCTION;
    } else if (door == MCI_SET_DOOR_OPEN) {
        const std::wstring folder = driveFolder(d.root, d.drive);
        if (takeFault(folder, "mci:eject"))
            result = MCIERR_HARDWARE;
        else if (!startLunReenumeration(d.root, d.drive, d.lun))
            result = MCIERR_DEVICE_NOT_READY;
    }
    logRequest(d, MCI_SET, flags, result);
    if (result == 0) notifyDone(id, flags, param2);
    return result;
}

}  // namespace

namespace sysdev {

MCIERROR mciSendCommandW(MCIDEVICEID deviceId, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    if (message == MCI_OPEN) {
        MCIERROR result = 0;
        if (openSimulated(param1, param2, result)) return result;
        return ::mciSendCommandW(deviceId, message, param1, param2);
    }
    MciDevice d;
    if (!findDevice(deviceId, d)) return ::mciSendCommandW(deviceId, message, param1, param2);
    switch (message) {
        case MCI_SET:
            return setSimulated(deviceId, d, param1, param2);
        case MCI_CLOSE: {
            {
                MciTable& t = table();
                std::lock_guard<std::mutex> guard(t.lock);
                t.devices.erase(deviceId);
            }
            logRequest(d, MCI_CLOSE, param1, 0);
            notifyDone(deviceId, param1, param2);
            return 0;
        }
        default:
            logRequest(d, message, param1, MCIERR_UNSUPPORTED_FUNCTION);
            return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

}  // namespace sysdev
