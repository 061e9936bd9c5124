/*
 * Wraps a named Windows mutex in lock and unlock calls that return 0 or -1 and leave the reason in
 * errno. Without a system object both calls fail, so callers must check the result before touching
 * what the mutex guards.
 */
#include "Mutex.h"

#include "LogHandler.h"

#include <cerrno>

namespace vorn {

const wchar_t* const CMutex::kDefaultName = L"___VEX_MUTEX_DEFAULT_NAME";

CMutex::CMutex(const wchar_t* name) : m_holder(nullptr) {
    HANDLE handle = CreateMutexW(nullptr, FALSE, (name != nullptr && name[0] != L'\0') ? name : kDefaultName);
    if (handle != nullptr) m_holder = new CHandleHolder(handle);
}

CMutex::~CMutex() {
    delete m_holder;
}

int CMutex::lock() {
    if (m_holder == nullptr) {
        errno = ERROR_INVALID_HANDLE;
        return -1;
    }
    DWORD result = WaitForSingleObject(m_holder->get(), INFINITE);
    if (result == WAIT_OBJECT_0) return 0;
    if (result == WAIT_ABANDONED) {
        // The previous owner ended while holding the mutex: what it guarded
        // may be half done. The mutex is ours now.
        VEX_LOG_WARNING("CMutex::lock - the mutex was abandoned by its previous owner; acquired");
        return 0;
    }
    errno = static_cast<int>(GetLastError());
    return -1;
}

int CMutex::unlock() {
    if (m_holder == nullptr) {
        errno = ERROR_INVALID_HANDLE;
        return -1;
    }
    // A Windows mutex belongs to a thread: the release fails unless the calling thread holds it,
    // and each successful lock needs its own unlock.
    if (ReleaseMutex(m_holder->get())) return 0;
    errno = static_cast<int>(GetLastError());
    return -1;
}

}  // namespace vorn
