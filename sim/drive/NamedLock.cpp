#include "sim/NamedLock.h"

#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <cstdio>

namespace sim {

namespace {

std::wstring mutexName(const std::wstring& key) {
    // Object names cannot hold backslashes: use a hash of the key.
    uint64_t h = 1469598103934665603ull;
    for (wchar_t c : key) {
        h ^= (uint16_t)c;
        h *= 1099511628211ull;
    }
    wchar_t name[64];
    _snwprintf(name, 64, L"QhSim-%08lX%08lX", (unsigned long)(h >> 32), (unsigned long)(h & 0xFFFFFFFFu));
    name[63] = 0;
    return name;
}

}  // namespace

NamedLock::NamedLock(const std::wstring& key, DWORD timeoutMs) {
    m_mutex = CreateMutexW(nullptr, FALSE, mutexName(key).c_str());
    if (!m_mutex) return;
    DWORD r = WaitForSingleObject(m_mutex, timeoutMs);
    m_held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

NamedLock::~NamedLock() {
    if (m_held) ReleaseMutex(m_mutex);
    if (m_mutex) CloseHandle(m_mutex);
}

std::wstring driveLockKey(const std::wstring& folder) {
    return L"drive:" + upper(fullPath(folder));
}

std::wstring lettersLockKey() {
    return L"letters";
}

}  // namespace sim
