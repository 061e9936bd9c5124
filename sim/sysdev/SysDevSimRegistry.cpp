// The seam's simulator backend, registry side: the plug-and-play keys of the
// simulated bus (HKLM "SYSTEM\MountedDevices", "...\Enum\USB" and
// "...\Enum\USBSTOR"; on Windows 98 and Me HKLM "Enum" and HKEY_DYN_DATA
// "Config Manager\Enum") are served from the simulator's files, because
// Wine's mount manager writes its own data there. Every other key is the
// system's. Every call reads the bus afresh, as the system's keys are live.

#include "sysdev/SysDev.h"

#include "sim/Bus.h"
#include "sim/Letters.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

namespace {

using namespace sim;

// Stands behind each open handle of a simulated key. It holds names rather than a node pointer,
// because nodeAt rebuilds the tree on every call and a kept pointer would dangle. An open key can
// therefore vanish when its device leaves the bus.
struct SimKey {
    PnpHive hive = PnpHive::MountedDevices;
    std::vector<std::wstring> path;  // below the hive's top
};

// The lock and the table are allocated once and never freed, so calls made during static
// destruction at exit still find them.
std::mutex& keyLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Touch this table only while holding keyLock.
std::map<HKEY, SimKey>& keys() {
    static auto* table = new std::map<HKEY, SimKey>;
    return *table;
}

// Copies the entry out, so the caller works without the lock even if another thread closes the
// handle meanwhile. False means the handle belongs to the system.
bool findKey(HKEY h, SimKey& out) {
    std::lock_guard<std::mutex> guard(keyLock());
    auto it = keys().find(h);
    if (it == keys().end()) return false;
    out = it->second;
    return true;
}

// Empty parts are dropped, so "\USB\\X" gives "USB" and "X". A null or empty path gives no parts,
// which makes openSim open the parent key again under a new handle.
std::vector<std::wstring> split(const wchar_t* path) {
    std::vector<std::wstring> parts;
    if (!path) return parts;
    std::wstring part;
    for (const wchar_t* p = path;; ++p) {
        if (*p == L'\\' || *p == 0) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    return parts;
}

bool same(const std::wstring& a, const wchar_t* b) {
    return _wcsicmp(a.c_str(), b) == 0;
}

bool nineX(Flavour flavour) {
    return flavour == Flavour::Win98 || flavour == Flavour::WinMe;
}

// The hive a path of a predefined key falls in, and the rest of the path.
bool hiveOf(HKEY root, const std::vector<std::wstring>& parts, PnpHive& hive, size_t& consumed) {
    const Flavour flavour = windowsFlavour();
    if (root == HKEY_LOCAL_MACHINE) {
        if (parts.size() >= 2 && same(parts[0], L"SYSTEM") && same(parts[1], L"MountedDevices") && !nineX(flavour)) {
            hive = PnpHive::MountedDevices;
            consumed = 2;
            return true;
        }
        // Four parts are needed because only USB and USBSTOR are simulated: "Enum" itself and its
        // other subkeys go to the system.
        if (parts.size() >= 4 && same(parts[0], L"SYSTEM") && same(parts[1], L"CurrentControlSet") &&
            same(parts[2], L"Enum") && !nineX(flavour)) {
            if (same(parts[3], L"USB"))
                hive = PnpHive::EnumUsb;
            else if (same(parts[3], L"USBSTOR"))
                hive = PnpHive::EnumUsbStor;
            else
                return false;
            consumed = 4;
            return true;
        }
        if (parts.size() >= 1 && same(parts[0], L"Enum") && nineX(flavour)) {
            hive = PnpHive::Enum9x;
            consumed = 1;
            return true;
        }
    } else if (root == HKEY_DYN_DATA) {
        if (parts.size() >= 2 && same(parts[0], L"Config Manager") && same(parts[1], L"Enum") && nineX(flavour)) {
            hive = PnpHive::DynamicEnum;
            consumed = 2;
            return true;
        }
    }
    return false;
}

// The key's node in `tree`, the hive as it is now; null when it is gone.
const RegNode* nodeAt(const SimKey& key, RegNode& tree) {
    // The returned pointer points into the caller's tree, so that tree must outlive it. An empty
    // path yields the hive's top.
    tree = buildRegistry(simRoot(), windowsFlavour(), key.hive);
    const RegNode* node = &tree;
    for (const auto& name : key.path) {
        node = node->find(name);
        if (!node) return nullptr;
    }
    return node;
}

// Takes the key by value: the parent's copy is extended with the further names, and the parent's
// own entry stays as it was.
LONG openSim(SimKey key, const std::vector<std::wstring>& more, PHKEY result) {
    key.path.insert(key.path.end(), more.begin(), more.end());
    RegNode tree;
    // Only checks that the key exists now; the node is thrown away with the tree.
    if (!nodeAt(key, tree)) return ERROR_FILE_NOT_FOUND;
    // The event is never signalled or waited on. It supplies a handle value that the system gives
    // to no other kernel object while the event is open, so simulated and system keys cannot be
    // confused in the table.
    HKEY handle = reinterpret_cast<HKEY>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!handle) return ERROR_OUTOFMEMORY;
    std::lock_guard<std::mutex> guard(keyLock());
    keys()[handle] = key;
    *result = handle;
    return ERROR_SUCCESS;
}

// A null or empty name, the key's default value, counts as not found.
const RegValue* valueOf(const RegNode& node, LPCWSTR name) {
    if (!name || !name[0]) return nullptr;
    for (const auto& v : node.values)
        if (_wcsicmp(v.name.c_str(), name) == 0) return &v;
    return nullptr;
}

LONG copyValue(const RegValue& v, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    if (type) *type = v.type;
    // Without a length pointer only the type can be asked for; a buffer of unknown size is
    // refused.
    if (!dataLength) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD needed = DWORD(v.data.size());
    if (!data) {
        *dataLength = needed;
        return ERROR_SUCCESS;
    }
    // A 12-byte value and an 8-byte buffer give ERROR_MORE_DATA with the length set to 12 and the
    // buffer untouched.
    if (*dataLength < needed) {
        *dataLength = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), needed);
    *dataLength = needed;
    return ERROR_SUCCESS;
}

// A MountedDevices value this root does not hold: the system's, unless
// another root's drive holds the letter.
LONG systemMountedValue(LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    const std::wstring text = name ? name : L"";
    // The prefix is 12 characters, so in "\DosDevices\e:" the letter is at index 12 and the colon
    // at 13, 14 in all. Names of another form skip the owner check.
    if (text.size() == 14 && _wcsnicmp(text.c_str(), L"\\DosDevices\\", 12) == 0 && text[13] == L':') {
        LetterOwner owner;
        if (letterOwner(wchar_t(towupper(text[12])), owner)) return ERROR_FILE_NOT_FOUND;
    }
    HKEY real = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\MountedDevices", 0, KEY_READ, &real) != ERROR_SUCCESS)
        return ERROR_FILE_NOT_FOUND;
    const LONG result = ::RegQueryValueExW(real, name, nullptr, type, data, dataLength);
    ::RegCloseKey(real);
    return result;
}

}  // namespace

namespace sysdev {

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    SimKey parent;
    // Handles from openSim come first, as their subkeys are relative to a simulated path. The
    // options and access rights play no part for them.
    if (findKey(key, parent)) {
        if (!result) return ERROR_INVALID_PARAMETER;
        return openSim(parent, split(subKey), result);
    }
    const std::vector<std::wstring> parts = split(subKey);
    PnpHive hive;
    size_t consumed = 0;
    if (!hiveOf(key, parts, hive, consumed)) return ::RegOpenKeyExW(key, subKey, options, samDesired, result);
    if (!result) return ERROR_INVALID_PARAMETER;
    SimKey top;
    top.hive = hive;
    // For "SYSTEM\CurrentControlSet\Enum\USB\X" four parts are consumed and "X" remains as the
    // path below the hive.
    return openSim(top, std::vector<std::wstring>(parts.begin() + consumed, parts.end()), result);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
    SimKey sim;
    if (!findKey(key, sim))
        return ::RegEnumKeyExW(key, index, name, nameLength, reserved, className, classLength, lastWriteTime);
    RegNode tree;
    const RegNode* node = nodeAt(sim, tree);
    // The key existed when it was opened but is no longer on the bus.
    if (!node) return ERROR_KEY_DELETED;
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    // The index counts in the tree built for this call, so a change on the bus between two calls
    // can shift the items.
    if (index >= node->keys.size()) return ERROR_NO_MORE_ITEMS;
    const std::wstring& text = node->keys[index].name;
    // The length must leave room for the terminator: a name of 8 characters needs 9. On success
    // the length returned excludes it.
    if (*nameLength <= text.size()) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    *nameLength = DWORD(text.size());
    // Must precede the next line, which zeroes the length tested here.
    if (className && classLength && *classLength) className[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWriteTime) std::memset(lastWriteTime, 0, sizeof *lastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataLength) {
    SimKey sim;
    if (!findKey(key, sim))
        return ::RegEnumValueW(key, index, valueName, valueNameLength, reserved, type, data, dataLength);
    RegNode tree;
    const RegNode* node = nodeAt(sim, tree);
    if (!node) return ERROR_KEY_DELETED;
    if (!valueName || !valueNameLength) return ERROR_INVALID_PARAMETER;
    if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = node->values[index];
    if (*valueNameLength <= v.name.size()) return ERROR_MORE_DATA;
    std::memcpy(valueName, v.name.c_str(), (v.name.size() + 1) * sizeof(wchar_t));
    *valueNameLength = DWORD(v.name.size());
    // The name and its length are already written, even if this returns ERROR_MORE_DATA. Callers
    // must reset the name length before calling again.
    return copyValue(v, type, data, dataLength);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    SimKey sim;
    if (!findKey(key, sim)) return ::RegQueryValueExW(key, valueName, reserved, type, data, dataLength);
    RegNode tree;
    const RegNode* node = nodeAt(sim, tree);
    if (!node) return ERROR_KEY_DELETED;
    const RegValue* v = valueOf(*node, valueName);
    if (v) return copyValue(*v, type, data, dataLength);
    // Only the top of MountedDevices falls back to the system. Enumeration does not, so a query
    // can find a value that RegEnumValueW never lists.
    if (sim.hive == PnpHive::MountedDevices && sim.path.empty())
        return systemMountedValue(valueName, type, data, dataLength);
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY key) {
    {
        std::lock_guard<std::mutex> guard(keyLock());
        // The entry goes before the event is closed; otherwise the system could reuse the handle
        // value while the table still claimed it.
        if (!keys().erase(key)) return ::RegCloseKey(key);
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(key));
    return ERROR_SUCCESS;
}

}  // namespace sysdev
