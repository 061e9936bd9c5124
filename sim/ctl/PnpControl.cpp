// What the system does to simulated drives through their device nodes:
// disabling and enabling them, and the smart drive's composite switch.

#include "sim/CommandLog.h"
#include "sim/Control.h"
#include "sim/NamedLock.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"

#include <windows.h>

namespace sim {

namespace {

// Commands 1, 1, 2, 2, 1 in that order, as noteStringRead spells them.
const char kSwitchPattern[] = "aabba";

}  // namespace

// Records the disabled flag before unplugging; if the flag can't be saved, the drive is left as it
// was.
bool disableDrive(const std::wstring& root, const std::wstring& id) {
    if (!isAdministrator(root)) return false;
    const std::wstring folder = driveFolder(root, id);
    if (takeFault(folder, "pnp:disable")) return false;
    {
        NamedLock lock(driveLockKey(folder));
        PnpState pnp = loadPnpState(folder);
        if (!pnp.attached) return false;
        // Already disabled counts as success, with no second unplug.
        if (pnp.disabled) return true;
        pnp.disabled = true;
        if (!savePnpState(folder, pnp)) return false;
    }
    // The drive stays on its port: unplug sees the disabled node and keeps it.
    return Simulator(root).unplug(id);
}

bool enableDrive(const std::wstring& root, const std::wstring& id) {
    if (!isAdministrator(root)) return false;
    const std::wstring folder = driveFolder(root, id);
    if (takeFault(folder, "pnp:enable")) return false;
    {
        NamedLock lock(driveLockKey(folder));
        PnpState pnp = loadPnpState(folder);
        // Nothing to undo, so the answer is just whether the drive is on its port.
        if (!pnp.disabled) return pnp.attached;
        pnp.disabled = false;
        if (!savePnpState(folder, pnp)) return false;
        // With no drive on the port, clearing the flag is all there is to do.
        if (!pnp.attached) return true;
    }
    return Simulator(root).reattach(id);
}

void noteStringRead(const std::wstring& root, const std::wstring& id, uint8_t index, uint16_t language, int command) {
    const std::wstring folder = driveFolder(root, id);
    bool fire = false;
    {
        NamedLock lock(driveLockKey(folder));
        LogRecord record;
        record.op = "usb";
        record.pid = GetCurrentProcessId();
        // A GET_DESCRIPTOR setup packet for a string; the language goes low byte first, so 0x0409
        // is logged as 09 04.
        const uint8_t setup[] = {0x80, 6, index, 3, uint8_t(language & 0xFF), uint8_t(language >> 8), 255, 0};
        record.request.assign(setup, setup + sizeof setup);
        appendLog(folder, record);

        PnpState pnp = loadPnpState(folder);
        // Command 0 breaks the run, so the pattern must start again.
        if (command == 0) {
            pnp.commandReads.clear();
        } else {
            pnp.commandReads += command == 1 ? 'a' : 'b';
            // Keeps the last five letters, so an extra leading read does no harm: "aaabba" becomes
            // "aabba" and matches.
            if (pnp.commandReads.size() > 5) pnp.commandReads.erase(0, pnp.commandReads.size() - 5);
            if (pnp.commandReads == kSwitchPattern) {
                pnp.commandReads.clear();
                fire = true;
            }
        }
        savePnpState(folder, pnp);
    }
    // Started once the lock's scope has closed, as the re-enumeration takes the drive's lock
    // itself; HID mode 1 is set just before the drive returns.
    if (fire) startReenumeration(root, id, 1);
}

}  // namespace sim
