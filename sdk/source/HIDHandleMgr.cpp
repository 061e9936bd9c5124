/*
 * Two tables sit behind one lock: device handles keyed by serial number, and mutexes keyed by
 * their full name. A lookup and the insertion after a miss happen in one locked stretch, so
 * threads asking for the same key at once get the same object. Callers receive shared pointers, so
 * taking an entry out of a table does not end an exchange that still holds it.
 */
#include "HIDHandleMgr.h"

#include "CommandBytes.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "HIDExec.h"
#include "LogHandler.h"
#include "Mutex.h"

#include <new>

namespace vorn {

CHIDHandleMgr::CHIDHandleMgr() = default;

CHIDHandleMgr::~CHIDHandleMgr() {
    closeAll();
}

TSharedPtr<CDeviceHandle> CHIDHandleMgr::getHandle(CDeviceHandle& handle) {
    CDeviceParams* drive = handle.drive();
    if (drive == nullptr) return TSharedPtr<CDeviceHandle>();
    const std::wstring serialNumber = drive->serialNumber();
    TSharedPtr<CDeviceHandle> cached;
    {
        CThreadMutexGuard guard(m_lock);
        std::map<std::wstring, TSharedPtr<CDeviceHandle> >::iterator it = m_handles.find(serialNumber);
        if (it != m_handles.end()) {
            cached = it->second;
            // Done under the lock, so two threads that find the same closed handle do not both
            // open it.
            if (!cached->isOpen()) cached->open(0, -1);
            return cached;
        }
        CDeviceHandle* clone = handle.clone();
        if (clone == nullptr) return cached;
        // The clone has a system handle of its own: its last holder closes it.
        clone->setOwns(true);
        cached = TSharedPtr<CDeviceHandle>(clone);
        m_handles[serialNumber] = cached;
    }
    // Reached after a clone was cached, not on a hit in the table. The lock is already released,
    // so the reset does not hold up other users of the manager.
    CHIDExec::resetHID(serialNumber.c_str());
    return cached;
}

void CHIDHandleMgr::closeHandle(const wchar_t* serialNumber) {
    if (serialNumber == nullptr) return;
    // Declared before the guard's block so that it outlives the lock.
    TSharedPtr<CDeviceHandle> handle;
    {
        CThreadMutexGuard guard(m_lock);
        std::map<std::wstring, TSharedPtr<CDeviceHandle> >::iterator it = m_handles.find(serialNumber);
        if (it == m_handles.end()) return;
        handle = it->second;
        m_handles.erase(it);
    }
    // Released here, outside the lock: when no exchange holds it, this closes it.
}

// Swapping with empty local maps clears both tables in one locked step; the entries are let go
// when the locals leave scope, after the unlock.
void CHIDHandleMgr::closeAll() {
    std::map<std::wstring, TSharedPtr<CDeviceHandle> > handles;
    std::map<std::wstring, TSharedPtr<CMutex> > mutexes;
    {
        CThreadMutexGuard guard(m_lock);
        handles.swap(m_handles);
        mutexes.swap(m_mutexes);
    }
}

TSharedPtr<CMutex> CHIDHandleMgr::getHIDMutex(const wchar_t* serialNumber) {
    return mutexFor(L"VEX_SDK_HID_MUTEX_", serialNumber);
}

TSharedPtr<CMutex> CHIDHandleMgr::getCompositeSwitchMutex(const wchar_t* serialNumber) {
    return mutexFor(L"Q7_SDK_COMPOSITE_SWITCH_MUTEX_", serialNumber);
}

TSharedPtr<CMutex> CHIDHandleMgr::mutexFor(const wchar_t* prefix, const wchar_t* serialNumber) {
    VEX_ASSERT_TEXT(serialNumber != nullptr, "szSerialNumber");
    if (serialNumber == nullptr) return TSharedPtr<CMutex>();
    return getMutexOf(std::wstring(prefix) + serialNumber);
}

TSharedPtr<CMutex> CHIDHandleMgr::getMutexOf(const std::wstring& name) {
    CThreadMutexGuard guard(m_lock);
    std::map<std::wstring, TSharedPtr<CMutex> >::iterator it = m_mutexes.find(name);
    if (it != m_mutexes.end()) return it->second;
    CMutex* mutex = new (std::nothrow) CMutex(name.c_str());
    // A failed allocation and an object without a valid mutex leave the same way: nothing is
    // stored, so the next call for this name tries again.
    if (mutex == nullptr || !mutex->isValid()) {
        delete mutex;
        VEX_LOG_ERROR("CHIDHandleMgr::getMutexOf - mutex allocation failed");
        VEX_ASSERT_TEXT(false, "false");
        return TSharedPtr<CMutex>();
    }
    TSharedPtr<CMutex> shared(mutex);
    m_mutexes[name] = shared;
    VEX_LOG_DEBUG("CHIDHandleMgr::getMutexOf - mutex allocation ok [%s]", name.c_str());
    return shared;
}

size_t CHIDHandleMgr::handleCount() {
    CThreadMutexGuard guard(m_lock);
    return m_handles.size();
}

size_t CHIDHandleMgr::mutexCount() {
    CThreadMutexGuard guard(m_lock);
    return m_mutexes.size();
}

}  // namespace vorn
