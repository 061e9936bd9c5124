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

CDeviceHandle* CHIDHandleMgr::getHandle(CDeviceHandle& handle) {
    CDeviceParams* drive = handle.drive();
    if (drive == nullptr) return nullptr;
    const std::wstring serialNumber = drive->serialNumber();
    CDeviceHandle* cached = nullptr;
    {
        CThreadMutexGuard guard(m_lock);
        std::map<std::wstring, CDeviceHandle*>::iterator it = m_handles.find(serialNumber);
        if (it != m_handles.end()) {
            cached = it->second;
            if (!cached->isOpen()) cached->open(0, -1);
            return cached;
        }
        cached = handle.clone();
        if (cached == nullptr) return nullptr;
        m_handles[serialNumber] = cached;
    }
    CHIDExec::resetHID(serialNumber.c_str());
    return cached;
}

void CHIDHandleMgr::closeHandle(const wchar_t* serialNumber) {
    if (serialNumber == nullptr) return;
    CDeviceHandle* handle = nullptr;
    {
        CThreadMutexGuard guard(m_lock);
        std::map<std::wstring, CDeviceHandle*>::iterator it = m_handles.find(serialNumber);
        if (it == m_handles.end()) return;
        handle = it->second;
        m_handles.erase(it);
    }
    handle->close();
    delete handle;
}

void CHIDHandleMgr::closeAll() {
    std::map<std::wstring, CDeviceHandle*> handles;
    {
        CThreadMutexGuard guard(m_lock);
        handles.swap(m_handles);
        m_mutexes.clear();
    }
    for (std::map<std::wstring, CDeviceHandle*>::iterator it = handles.begin(); it != handles.end(); ++it)
        delete it->second;  // closes the handles it owns
}

CMutex* CHIDHandleMgr::getHIDMutex(const wchar_t* serialNumber) {
    return mutexFor(L"VEX_SDK_HID_MUTEX_", serialNumber);
}

CMutex* CHIDHandleMgr::getCompositeSwitchMutex(const wchar_t* serialNumber) {
    return mutexFor(L"Q7_SDK_COMPOSITE_SWITCH_MUTEX_", serialNumber);
}

CMutex* CHIDHandleMgr::mutexFor(const wchar_t* prefix, const wchar_t* serialNumber) {
    VEX_ASSERT_TEXT(serialNumber != nullptr, "szSerialNumber");
    if (serialNumber == nullptr) return nullptr;
    return getMutexOf(std::wstring(prefix) + serialNumber);
}

CMutex* CHIDHandleMgr::getMutexOf(const std::wstring& name) {
    CThreadMutexGuard guard(m_lock);
    std::map<std::wstring, TSharedPtr<CMutex> >::iterator it = m_mutexes.find(name);
    if (it != m_mutexes.end()) return it->second.get();
    CMutex* mutex = new (std::nothrow) CMutex(name.c_str());
    if (mutex == nullptr || !mutex->isValid()) {
        delete mutex;
        VEX_LOG_ERROR("CHIDHandleMgr::getMutexOf - mutex allocation failed");
        VEX_ASSERT_TEXT(false, "false");
        return nullptr;
    }
    m_mutexes[name] = TSharedPtr<CMutex>(mutex);
    VEX_LOG_DEBUG("CHIDHandleMgr::getMutexOf - mutex allocation ok [%s]", name.c_str());
    return mutex;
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
