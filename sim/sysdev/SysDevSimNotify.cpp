// The seam's simulator backend, notification side. Windows registered for
// device-interface notifications get the arrivals and removals of the
// simulated bus, as WM_DEVICECHANGE sent (not posted) from a notifier thread
// of their own process, in the order of the root's journal; volume arrivals
// and removals (DBT_DEVTYP_VOLUME) and resumes (WM_POWERBROADCAST) go to every
// top-level window of the process, as the system broadcasts them. A window
// hears only of what happened after it registered. Every SDK process has its
// own notifier, so every process hears the same bus.

#include "SimPnpHandles.h"

#include "sysdev/SysDev.h"

#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

using namespace sim;

const DWORD kPollMs = 15;
// A registered window gets long: the SDK's poll thread may be paused.
const UINT kInterfaceTimeoutMs = 60000;
const UINT kBroadcastTimeoutMs = 5000;

struct Registration {
    HWND window = nullptr;
    bool allClasses = false;
    std::wstring classGuid;
    std::wstring root;   // upper case
    uint64_t after = 0;  // the journal's last event at registration
};

struct Notifier {
    std::mutex lock;
    std::map<HDEVNOTIFY, Registration> registrations;
    // Every token handed out: a stale one is refused, never given to the system.
    std::set<HDEVNOTIFY> issued;
    bool started = false;
    std::map<std::wstring, uint64_t> offsets;  // journal offset by root
};

// Never destroyed: the notifier thread may run while the process exits.
Notifier& notifier() {
    static Notifier* n = new Notifier;
    return *n;
}

std::vector<uint8_t> interfaceMessage(const BusEvent& e) {
    const DWORD size =
        DWORD(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (e.name.size() + 1) * sizeof(wchar_t));
    std::vector<uint8_t> buffer(
        size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) ? sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) : size, 0);
    auto* m = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer.data());
    m->dbcc_size = size;
    m->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    simpnp::parseGuid(e.classGuid, m->dbcc_classguid);
    std::memcpy(m->dbcc_name, e.name.c_str(), (e.name.size() + 1) * sizeof(wchar_t));
    return buffer;
}

struct TopLevel {
    DWORD process = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
    TopLevel* list = reinterpret_cast<TopLevel*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == list->process) list->windows.push_back(window);
    return TRUE;
}

std::vector<HWND> processWindows() {
    TopLevel list;
    list.process = GetCurrentProcessId();
    EnumWindows(collect, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

void deliver(const BusEvent& e, const std::vector<Registration>& registrations, const std::wstring& root) {
    uint64_t earliest = UINT64_MAX;
    for (const Registration& r : registrations)
        if (r.root == root && r.after < earliest) earliest = r.after;
    if (earliest == UINT64_MAX || e.sequence <= earliest) return;
    DWORD_PTR answer = 0;
    if (e.kind == BusEvent::Resume) {
        for (HWND w : processWindows())
            SendMessageTimeoutW(w, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0, SMTO_ABORTIFHUNG, kBroadcastTimeoutMs,
                                &answer);
        return;
    }
    const WPARAM code = e.kind == BusEvent::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    if (e.deviceType == DBT_DEVTYP_VOLUME) {
        DEV_BROADCAST_VOLUME volume;
        std::memset(&volume, 0, sizeof volume);
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = e.unitMask;
        for (HWND w : processWindows())
            SendMessageTimeoutW(w, WM_DEVICECHANGE, code, reinterpret_cast<LPARAM>(&volume), SMTO_ABORTIFHUNG,
                                kBroadcastTimeoutMs, &answer);
        return;
    }
    std::vector<uint8_t> message = interfaceMessage(e);
    for (const Registration& r : registrations) {
        if (r.root != root || e.sequence <= r.after) continue;
        if (!r.allClasses && _wcsicmp(r.classGuid.c_str(), e.classGuid.c_str()) != 0) continue;
        if (!IsWindow(r.window)) continue;
        SendMessageTimeoutW(r.window, WM_DEVICECHANGE, code, reinterpret_cast<LPARAM>(message.data()), SMTO_NORMAL,
                            kInterfaceTimeoutMs, &answer);
    }
}

DWORD WINAPI notify(LPVOID) {
    Notifier& n = notifier();
    for (;;) {
        Sleep(kPollMs);
        std::vector<Registration> registrations;
        {
            std::lock_guard<std::mutex> guard(n.lock);
            for (const auto& r : n.registrations) registrations.push_back(r.second);
        }
        std::vector<std::wstring> roots;
        for (const Registration& r : registrations)
            if (std::find(roots.begin(), roots.end(), r.root) == roots.end()) roots.push_back(r.root);
        for (const std::wstring& root : roots) {
            uint64_t offset;
            {
                std::lock_guard<std::mutex> guard(n.lock);
                offset = n.offsets[root];
            }
            const std::vector<BusEvent> events = readBusEvents(root, offset);
            {
                std::lock_guard<std::mutex> guard(n.lock);
                n.offsets[root] = offset;
            }
            for (const BusEvent& e : events) deliver(e, registrations, root);
        }
    }
}

}  // namespace

namespace sysdev {

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags) {
    const DWORD kind = flags & ~DWORD(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    auto* header = static_cast<DEV_BROADCAST_HDR*>(notificationFilter);
    if (kind != DEVICE_NOTIFY_WINDOW_HANDLE || !header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return ::RegisterDeviceNotificationW(recipient, notificationFilter, flags);
    if (header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HWND window = static_cast<HWND>(recipient);
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Registration r;
    r.window = window;
    r.allClasses = (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
    r.classGuid = simpnp::guidText(reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_classguid);
    const std::wstring root = simRoot();
    r.root = upper(root);
    r.after = lastBusSequence(root);
    HDEVNOTIFY handle = reinterpret_cast<HDEVNOTIFY>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!handle) return nullptr;
    Notifier& n = notifier();
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(n.lock);
        n.registrations[handle] = r;
        n.issued.insert(handle);
        start = !n.started;
        n.started = true;
    }
    if (start) {
        HANDLE thread = CreateThread(nullptr, 0, notify, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
    }
    return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    Notifier& n = notifier();
    {
        std::lock_guard<std::mutex> guard(n.lock);
        if (!n.registrations.erase(handle)) {
            if (!n.issued.count(handle)) return ::UnregisterDeviceNotification(handle);
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    return TRUE;
}

}  // namespace sysdev
