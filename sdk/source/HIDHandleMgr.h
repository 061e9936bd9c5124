#pragma once
// Per drive serial number: the cached device handle on which the HID
// transport reads input reports, and the named mutexes that serialise HID
// exchanges and smart-drive service lookups across processes.

#include "Singleton.h"
#include "ThreadMutex.h"

#include <map>
#include <string>

namespace vorn {

class CDeviceHandle;
class CMutex;

class CHIDHandleMgr {
public:
    CHIDHandleMgr();
    ~CHIDHandleMgr();
    CHIDHandleMgr(const CHIDHandleMgr&) = delete;
    CHIDHandleMgr& operator=(const CHIDHandleMgr&) = delete;

    // The cached handle of the handle's drive, shared with the manager's
    // table. The first time, a clone of the given handle is cached (open when
    // the given one is) and the drive's HID protocol is reset; a cached handle
    // that is closed is opened again. Empty without a drive or memory.
    TSharedPtr<CDeviceHandle> getHandle(CDeviceHandle& handle);
    // Takes the drive's cached handle out of the table: the next exchange
    // caches a fresh one, and the last holder of this one closes and frees
    // it. Nothing when none is cached.
    void closeHandle(const wchar_t* serialNumber);
    // Takes every cached handle and the mutexes out of the table; each is
    // closed and freed by its last holder.
    void closeAll();

    // "VEX_SDK_HID_MUTEX_" followed by the serial number.
    TSharedPtr<CMutex> getHIDMutex(const wchar_t* serialNumber);
    // "Q7_SDK_COMPOSITE_SWITCH_MUTEX_" followed by the serial number.
    TSharedPtr<CMutex> getCompositeSwitchMutex(const wchar_t* serialNumber);
    // The mutex of that name, made on first use and kept in the table until
    // closeAll; a holder keeps it alive beyond that. Empty when it cannot be
    // made.
    TSharedPtr<CMutex> getMutexOf(const std::wstring& name);

    // Number of cached handles and of mutexes.
    size_t handleCount();
    size_t mutexCount();

private:
    TSharedPtr<CMutex> mutexFor(const wchar_t* prefix, const wchar_t* serialNumber);

    std::map<std::wstring, TSharedPtr<CDeviceHandle> > m_handles;
    std::map<std::wstring, TSharedPtr<CMutex> > m_mutexes;
    CThreadMutex m_lock;
};

// Outlives the longevity-1 singletons: a removal reported by the poll thread
// closes the drive's cached handle here, and the poll thread is stopped only
// when the device poll (created earlier, so destroyed later) goes at exit.
typedef TSimpleSingleton<CHIDHandleMgr, 8> HIDHandleMgrSingleton;

}  // namespace vorn
