/*
 * Runs SCSI commands, volume operations and device controls against a simulated drive whose state
 * is loaded from its folder. The three entry points that act on a drive share one course: take the
 * drive's lock, load state, power and faults into a DriveContext, check that the device is still
 * present, apply the first matching fault or do the work, save what changed and append a log
 * record. The lock spans load to log, so concurrent callers cannot overwrite each other's changes.
 * The query functions take the same lock but save nothing.
 */
#include "sim/Engine.h"

#include "Firmware.h"
#include "sim/NamedLock.h"
#include "sim/Text.h"

#include <windows.h>

#include <cstring>

namespace sim {

namespace {

// A reference with generation 0 fits any plugged drive; any other must equal the current
// generation, so one taken at generation 3 is stale once the power state says 4. A LUN marked off
// the bus is absent even while the drive is plugged.
bool present(const PowerState& p, const DeviceRef& d) {
    if (!p.plugged || (d.generation != 0 && d.generation != p.generation)) return false;
    for (const LunPower& l : p.luns)
        if (l.lun == d.lun && l.offBus) return false;
    return true;
}

// NotReady faults are left out because Firmware::mediumCheck() applies them itself. Volume and
// ioctl faults have other prefixes and end at false, so a SCSI command does not use them up.
// compare() from position 0 accepts match strings shorter than the prefix.
bool matches(const Fault& f, const ScsiRequest& q, int vendorOpcode) {
    if (f.remaining == 0 || f.action == FaultAction::NotReady) return false;
    if (f.match == "any") return true;
    uint64_t v = 0;
    if (f.match.compare(0, 5, "scsi:") == 0) return parseNumber(f.match.substr(5), v) && v == q.cdb[0];
    // vendorOpcode is -1 for a block outside the vendor family; that is tested first because the
    // cast would turn -1 into a huge unsigned value.
    if (f.match.compare(0, 7, "vendor:") == 0)
        return vendorOpcode >= 0 && parseNumber(f.match.substr(7), v) && v == (uint64_t)vendorOpcode;
    return false;
}

const char* volumeOpName(VolumeOp op) {
    switch (op) {
        case VolumeOp::Lock:
            return "lock";
        case VolumeOp::Unlock:
            return "unlock";
        case VolumeOp::Dismount:
            return "dismount";
        case VolumeOp::Flush:
            return "flush";
    }
    return "flush";
}

// The owner string starts with a process id, up to the colon. A wait of zero that times out means
// the process still runs. An owner that cannot be parsed or opened counts as gone, which lets
// volumeOperation() give its lock to another.
bool ownerAlive(const std::string& owner) {
    uint64_t pid = 0;
    if (!parseNumber(owner.substr(0, owner.find(':')), pid)) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)pid);
    if (!process) return false;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// Only flagged parts are written: code that alters the context must set the matching flag, or the
// change is lost with the context.
void saveChanges(const DriveContext& ctx) {
    if (ctx.stateChanged) saveDriveState(ctx.folder, ctx.state);
    if (ctx.powerChanged) savePowerState(ctx.folder, ctx.power);
    if (ctx.faultsChanged) saveFaults(ctx.folder, ctx.faults);
}

}  // namespace

std::vector<LunInfo> presentedLuns(const DriveState& state, const PowerState& power) {
    std::vector<LunInfo> luns = Firmware::create(state.identity.model)->luns(state, power);
    for (const LunPower& l : power.luns)
        if (l.offBus)
            for (size_t i = luns.size(); i-- > 0;)
                if (luns[i].lun == l.lun) luns.erase(luns.begin() + i);
    return luns;
}

ScsiResult executeScsi(const DeviceRef& device, const ScsiRequest& q, LogRecord& log) {
    ScsiResult r;
    // Set only by a NoAnswer fault and used after the inner block, whose end releases the lock.
    uint32_t silentMs = 0;
    {
        NamedLock lock(driveLockKey(device.folder));
        DriveContext ctx;
        ctx.folder = device.folder;
        // A drive that cannot be loaded or is not present fails before any fault is used up or log
        // record written.
        if (!loadDriveState(ctx.folder, ctx.state)) {
            r.delivered = false;
            r.error = ERROR_DEVICE_NOT_CONNECTED;
            return r;
        }
        ctx.power = loadPowerState(ctx.folder);
        if (!present(ctx.power, device)) {
            r.delivered = false;
            r.error = ERROR_DEVICE_NOT_CONNECTED;
            return r;
        }
        ctx.faults = loadFaults(ctx.folder);
        std::unique_ptr<Firmware> firmware = Firmware::create(ctx.state.identity.model);

        log.pid = GetCurrentProcessId();
        log.lun = device.lun;
        log.cdb.assign(q.cdb, q.cdb + (q.cdbLength <= 16 ? q.cdbLength : 16));
        log.direction = q.direction;
        log.dataLength = q.dataLength;
        if (q.direction == kDataOut && q.data && q.dataLength)
            log.dataOut.assign(q.data, q.data + (q.dataLength < kLoggedDataBytes ? q.dataLength : kLoggedDataBytes));

        int vendor = firmware->vendorOpcode(q);
        Fault* fault = nullptr;
        // The first match wins, so list order decides: an "any" entry hides those behind it until
        // its count reaches 0.
        for (auto& f : ctx.faults)
            if (matches(f, q, vendor)) {
                fault = &f;
                break;
            }
        if (fault) {
            // A positive count is used up one command at a time; a negative one is left alone and
            // so does not run out.
            if (fault->remaining > 0) --fault->remaining;
            ctx.faultsChanged = true;
            switch (fault->action) {
                case FaultAction::Transport:
                    r.delivered = false;
                    r.error = fault->error;
                    break;
                case FaultAction::NoAnswer:
                    r.delivered = false;
                    r.error = ERROR_SEM_TIMEOUT;
                    silentMs = fault->delayMs;
                    break;
                default:
                    checkCondition(r, fault->key, fault->asc, fault->ascq);
                    break;
            }
        } else {
            firmware->execute(ctx, device.lun, q, r);
            r.leavesBus = ctx.leavesBus && r.delivered;
        }
        saveChanges(ctx);

        // The host's buffer is logged only after a delivered data-in command, since otherwise it
        // holds no reply.
        if (r.delivered && q.direction == kDataIn && q.data && r.transferred)
            log.dataIn.assign(q.data, q.data + (r.transferred < kLoggedDataBytes ? r.transferred : kLoggedDataBytes));
        log.transferred = r.transferred;
        log.delivered = r.delivered;
        log.error = r.error;
        log.scsiStatus = r.status;
        if (r.senseLength) log.sense.assign(r.sense, r.sense + r.senseLength);
        appendLog(ctx.folder, log);
    }
    // A drive that does not answer lets the host wait out its time-out; the
    // drive's lock is not held meanwhile.
    if (silentMs) Sleep(silentMs);
    return r;
}

uint32_t volumeOperation(const DeviceRef& device, VolumeOp op, const std::string& owner) {
    NamedLock lock(driveLockKey(device.folder));
    DriveContext ctx;
    ctx.folder = device.folder;
    if (!loadDriveState(ctx.folder, ctx.state)) return ERROR_DEVICE_NOT_CONNECTED;
    ctx.power = loadPowerState(ctx.folder);
    if (!present(ctx.power, device)) return ERROR_DEVICE_NOT_CONNECTED;
    ctx.faults = loadFaults(ctx.folder);

    uint32_t error = 0;
    std::string name = volumeOpName(op);
    for (auto& f : ctx.faults) {
        if (f.remaining == 0 || f.match != "volume:" + name) continue;
        if (f.remaining > 0) --f.remaining;
        ctx.faultsChanged = true;
        error = f.error;
        break;
    }
    LunPower* p = ctx.power.lun(device.lun);
    // An injected error skips the lock handling, so the recorded owner stays as it was. Dismount
    // and flush change no lock and from here on can fail only by a fault.
    if (!error && p) {
        if (op == VolumeOp::Lock) {
            // Refused only while another live owner holds the lock; the same owner may lock again,
            // and a lock left by an ended process is taken over.
            if (!p->lockOwner.empty() && p->lockOwner != owner && ownerAlive(p->lockOwner))
                error = ERROR_ACCESS_DENIED;
            else {
                p->lockOwner = owner;
                ctx.powerChanged = true;
            }
        } else if (op == VolumeOp::Unlock) {
            if (p->lockOwner != owner)
                error = ERROR_NOT_LOCKED;
            else {
                p->lockOwner.clear();
                ctx.powerChanged = true;
            }
        }
    }
    saveChanges(ctx);

    LogRecord log;
    log.op = name;
    log.pid = GetCurrentProcessId();
    log.lun = device.lun;
    log.delivered = error == 0;
    log.error = error;
    appendLog(ctx.folder, log);
    return error;
}

// No control code is carried out here: on a present drive the call succeeds unless a matching
// fault supplies an error, and either way it is logged.
uint32_t controlOperation(const DeviceRef& device, uint32_t code) {
    NamedLock lock(driveLockKey(device.folder));
    DriveContext ctx;
    ctx.folder = device.folder;
    if (!loadDriveState(ctx.folder, ctx.state)) return ERROR_DEVICE_NOT_CONNECTED;
    ctx.power = loadPowerState(ctx.folder);
    if (!present(ctx.power, device)) return ERROR_DEVICE_NOT_CONNECTED;
    ctx.faults = loadFaults(ctx.folder);
    uint32_t error = 0;
    for (auto& f : ctx.faults) {
        uint64_t v = 0;
        // The prefix test must come before substr(6), which throws on a string shorter than six
        // characters.
        if (f.remaining == 0 || f.match.compare(0, 6, "ioctl:") != 0 || !parseNumber(f.match.substr(6), v) || v != code)
            continue;
        if (f.remaining > 0) --f.remaining;
        ctx.faultsChanged = true;
        error = f.error;
        break;
    }
    saveChanges(ctx);
    LogRecord log;
    log.op = "ioctl";
    log.ioctl = code;
    log.pid = GetCurrentProcessId();
    log.lun = device.lun;
    log.delivered = error == 0;
    log.error = error;
    appendLog(ctx.folder, log);
    return error;
}

// generation and info are written only on success. present() compares this generation later, so
// references built from it fail once the drive's generation changes.
bool queryLun(const std::wstring& folder, uint8_t lun, uint32_t& generation, LunInfo& info) {
    NamedLock lock(driveLockKey(folder));
    DriveState state;
    if (!loadDriveState(folder, state)) return false;
    PowerState power = loadPowerState(folder);
    if (!power.plugged) return false;
    for (const LunInfo& l : presentedLuns(state, power))
        if (l.lun == lun) {
            generation = power.generation;
            info = l;
            return true;
        }
    return false;
}

bool isPresent(const DeviceRef& device) {
    NamedLock lock(driveLockKey(device.folder));
    return present(loadPowerState(device.folder), device);
}

}  // namespace sim
