// Re-enumeration of simulated drives: the drive (or one LUN of it) leaves the
// bus, stays off it for its off-bus time and comes back, on a thread of the
// process that caused it.

#include "sim/Control.h"
#include "sim/NamedLock.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace sim {

namespace {

struct Job {
    std::wstring root;
    std::wstring id;
    int lun = -1;  // -1: the whole drive
    int hidModeOnReturn = kKeepHidMode;
};

// This process's re-enumerations under way.
struct Running {
    std::mutex lock;
    std::condition_variable done;
    unsigned count = 0;
    uint64_t lastToken = 0;
};

Running& running() {
    static Running r;
    return r;
}

uint64_t newToken() {
    Running& r = running();
    std::lock_guard<std::mutex> guard(r.lock);
    return (uint64_t(GetCurrentProcessId()) << 32) | ++r.lastToken;
}

// How long the drive stays away; false when it never comes back.
bool offBusTime(const std::wstring& folder, uint32_t& ms) {
    DriveState state;
    {
        NamedLock lock(driveLockKey(folder));
        if (!loadDriveState(folder, state)) return false;
    }
    if (takeFault(folder, "reattach:never")) return false;
    Fault late;
    ms = takeFault(folder, "reattach:late", &late) ? late.delayMs : state.reattachDelayMs;
    return true;
}

// Letters a drive off the bus keeps, as the system's mount manager remembers
// them: no other drive of the prefix gets them until it is back.
typedef std::vector<std::unique_ptr<ReservedLetter>> HeldLetters;

// Under the drive's lock and then the letters lock, as every plug takes them.
void holdLetters(const std::vector<wchar_t>& former, HeldLetters& held) {
    for (wchar_t letter : former)
        if (letter) held.emplace_back(new ReservedLetter(letter));
}

// The whole drive leaves; `token` marks this re-enumeration in pnp.ini.
bool leave(Simulator& simulator, const std::wstring& id, uint64_t token, HeldLetters& held) {
    const std::wstring folder = simulator.folder(id);
    NamedLock lock(driveLockKey(folder));
    const PowerState power = loadPowerState(folder);
    if (!power.plugged) return false;
    NamedLock letters(lettersLockKey());
    if (!simulator.unplug(id)) return false;
    std::vector<wchar_t> former;
    for (const LunPower& l : power.luns) former.push_back(l.letter);
    holdLetters(former, held);
    PnpState pnp = loadPnpState(folder);
    pnp.reenumeration = token;
    return savePnpState(folder, pnp);
}

void comeBack(Simulator& simulator, const Job& job, uint64_t token, HeldLetters& held) {
    const std::wstring folder = simulator.folder(job.id);
    NamedLock lock(driveLockKey(folder));
    NamedLock letters(lettersLockKey());
    held.clear();
    // A plug or unplug meanwhile ended this re-enumeration.
    if (loadPnpState(folder).reenumeration != token) return;
    if (job.hidModeOnReturn != kKeepHidMode) setHidMode(job.root, job.id, job.hidModeOnReturn);
    simulator.reattach(job.id);
}

void run(const Job& job) {
    Simulator simulator(job.root);
    const std::wstring folder = simulator.folder(job.id);
    HeldLetters held;
    if (job.lun >= 0) {
        uint32_t generation = 0;
        {
            NamedLock lock(driveLockKey(folder));
            PowerState power = loadPowerState(folder);
            generation = power.generation;
            const LunPower* l = power.lun(uint8_t(job.lun));
            NamedLock letters(lettersLockKey());
            if (!simulator.detachLun(job.id, uint8_t(job.lun))) return;
            holdLetters({l ? l->letter : wchar_t(0)}, held);
        }
        uint32_t ms = 0;
        if (!offBusTime(folder, ms)) return;
        Sleep(ms);
        NamedLock lock(driveLockKey(folder));
        NamedLock letters(lettersLockKey());
        held.clear();
        // An unplug meanwhile ends it: the next plug starts every LUN.
        if (loadPowerState(folder).generation == generation) simulator.attachLun(job.id, uint8_t(job.lun));
        return;
    }
    const uint64_t token = newToken();
    if (!leave(simulator, job.id, token, held)) return;
    uint32_t ms = 0;
    if (!offBusTime(folder, ms)) return;
    Sleep(ms);
    comeBack(simulator, job, token, held);
}

DWORD WINAPI reenumerationThread(LPVOID parameter) {
    Job* job = static_cast<Job*>(parameter);
    run(*job);
    delete job;
    Running& r = running();
    std::lock_guard<std::mutex> guard(r.lock);
    if (--r.count == 0) r.done.notify_all();
    return 0;
}

bool start(const Job& job) {
    const std::wstring folder = driveFolder(job.root, job.id);
    {
        NamedLock lock(driveLockKey(folder));
        const PowerState power = loadPowerState(folder);
        if (!power.plugged) return false;
        if (job.lun >= 0) {
            bool found = false;
            for (const LunPower& l : power.luns)
                if (l.lun == job.lun && !l.offBus) found = true;
            if (!found) return false;
        }
    }
    Job* copy = new (std::nothrow) Job(job);
    if (!copy) return false;
    Running& r = running();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        ++r.count;
    }
    HANDLE thread = CreateThread(nullptr, 0, reenumerationThread, copy, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
        return true;
    }
    delete copy;
    std::lock_guard<std::mutex> guard(r.lock);
    if (--r.count == 0) r.done.notify_all();
    return false;
}

}  // namespace

bool startReenumeration(const std::wstring& root, const std::wstring& id, int hidModeOnReturn) {
    Job job;
    job.root = fullPath(root);
    job.id = id;
    job.hidModeOnReturn = hidModeOnReturn;
    return start(job);
}

bool startLunReenumeration(const std::wstring& root, const std::wstring& id, uint8_t lun) {
    Job job;
    job.root = fullPath(root);
    job.id = id;
    job.lun = lun;
    return start(job);
}

bool waitReenumerations(uint32_t timeoutMs) {
    Running& r = running();
    std::unique_lock<std::mutex> guard(r.lock);
    return r.done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return r.count == 0; });
}

bool Simulator::reenumerate(const std::wstring& id) {
    return startReenumeration(m_root, id);
}

}  // namespace sim
