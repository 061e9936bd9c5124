#pragma once
// A lock shared by every process of the Wine prefix: a named mutex whose name
// is derived from a key (for a drive, its folder). Abandoned mutexes are taken
// over: the state files are replaced whole, so they stay consistent.

#include <windows.h>

#include <string>

namespace sim {

class NamedLock {
public:
    // Waits `timeoutMs` for the lock (INFINITE by default); held() tells.
    explicit NamedLock(const std::wstring& key, DWORD timeoutMs = INFINITE);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool held() const { return m_held; }

private:
    HANDLE m_mutex = nullptr;
    bool m_held = false;
};

// The lock of the drive in `folder`: every command holds it.
std::wstring driveLockKey(const std::wstring& folder);
// The lock of the prefix's simulated drive letters.
std::wstring lettersLockKey();

}  // namespace sim
