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

    // The cached handle of the handle's drive (owned by the manager). The
    // first time, a clone of the given handle is cached (open when the given
    // one is) and the drive's HID protocol is reset; a cached handle that is
    // closed is opened again. Null without a drive or memory.
    CDeviceHandle* getHandle(CDeviceHandle& handle);
    // Closes and forgets the drive's cached handle; nothing when none.
    void closeHandle(const wchar_t* serialNumber);
    // Deletes every cached handle and drops the table's mutexes.
    void closeAll();

    // "VEX_SDK_HID_MUTEX_" followed by the serial number.
    CMutex* getHIDMutex(const wchar_t* serialNumber);
    // "Q7_SDK_COMPOSITE_SWITCH_MUTEX_" followed by the serial number.
    CMutex* getCompositeSwitchMutex(const wchar_t* serialNumber);
    // The mutex of that name, made on first use; valid until closeAll. Null
    // when it cannot be made.
    CMutex* getMutexOf(const std::wstring& name);

    // Number of cached handles and of mutexes.
    size_t handleCount();
    size_t mutexCount();

private:
    CMutex* mutexFor(const wchar_t* prefix, const wchar_t* serialNumber);

    std::map<std::wstring, CDeviceHandle*> m_handles;  // owned
    std::map<std::wstring, TSharedPtr<CMutex> > m_mutexes;
    CThreadMutex m_lock;
};

// Outlives the longevity-1 singletons: a removal reported by the poll thread
// closes the drive's cached handle here, and the poll thread is stopped only
// when the device poll (created earlier, so destroyed later) goes at exit.
typedef TSimpleSingleton<CHIDHandleMgr, 8> HIDHandleMgrSingleton;

}  // namespace vorn
