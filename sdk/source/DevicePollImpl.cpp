/*
 * Keeps a queue of device events that are retried until they are ready or no longer valid.
 * RegisterEvent merges an event into an equal pending one or queues a clone, and Process executes
 * and deletes those that are ready. An event being executed receives this object, whose
 * DeviceConnected and DeviceDisconnected update the registry first and then notify the listeners.
 * The queue owns its events, and m_lock guards it.
 */
#include "DevicePollImpl.h"

#include "DeviceEvent.h"
#include "LogHandler.h"
#include "UFD.h"
#include "VEXSDK.h"

namespace vorn {

// Takes no lock, so no other thread may still be using the queue.
CDevicePollImpl::~CDevicePollImpl() {
    for (CDeviceEvent* event : m_events) delete event;
    m_events.clear();
}

void CDevicePollImpl::clearEvents() {
    TMutexGuard<CThreadMutex> guard(m_lock);
    for (CDeviceEvent* event : m_events) delete event;
    m_events.clear();
}

size_t CDevicePollImpl::eventCount() {
    TMutexGuard<CThreadMutex> guard(m_lock);
    return m_events.size();
}

void CDevicePollImpl::RegisterEvent(CDeviceEvent& event) {
    TMutexGuard<CThreadMutex> guard(m_lock);
    VEX_LOG_DEBUG("CDevicePollImpl::RegisterEvent - event registered");
    for (CDeviceEvent* pending : m_events) {
        if (pending->isEqual(event)) {
            const unsigned int flags = event.params().typeFlags();
            // Joins the interfaces seen so far: a pending event with flag 1 that meets an equal
            // one with flag 2 ends up with 3.
            if (flags != 0) pending->params().setTypeFlags(pending->params().typeFlags() | flags);
            pending->retry(event);
            return;
        }
    }
    // The caller keeps its own event; the queue stores a copy. If cloning or queueing fails, the
    // event is dropped and no exception leaves the insertion.
    CDeviceEvent* copy = event.clone();
    if (copy == nullptr) return;
    try {
        m_events.push_back(copy);
    } catch (...) {
        delete copy;
    }
}

void CDevicePollImpl::Process() {
    TMutexGuard<CThreadMutex> guard(m_lock);
    for (auto it = m_events.begin(); it != m_events.end();) {
        CDeviceEvent* event = *it;
        bool remove = false;
        // Validity is asked only of an event that is not ready, so a ready one is executed even if
        // it has just become invalid.
        if (event->process()) {
            // Runs with m_lock held, so another thread's RegisterEvent or dropDevice waits until
            // the listeners have returned.
            event->execute(*this);
            VEX_LOG_DEBUG("CDevicePoll::Process --- device ready, type %d",
                          static_cast<int>(event->params().typeFlags()));
            remove = true;
        } else if (!event->IsValid()) {
            remove = true;
        }
        if (!remove) {
            ++it;
            continue;
        }
        delete event;
        // erase gives the next position, which is why the loop header does not advance. The list
        // holds plain pointers, so deleting the event first does not disturb it.
        it = m_events.erase(it);
        if (it == m_events.end()) VEX_LOG_DEBUG("CDevicePollImpl::Process - reached the end of the event list");
        VEX_LOG_DEBUG("CDevicePollImpl::Process - event removed, %d events left", static_cast<int>(m_events.size()));
    }
}

void CDevicePollImpl::DeviceConnected(CDeviceParams& params, DWORD creationTick) {
    VEX_LOG_DEBUG("CDevicePollImpl::DeviceConnected - processing connection event for %s",
                  params.serialNumber().c_str());
    CDeviceRegistry* registry = DeviceRegistrySingleton::Instance();
    CVEXEvent::event_t code = registry->DeviceConnected(params, creationTick);
    if (code == CVEXEvent::NONE) return;
    CUFD handle;
    // Looked up after the registry has taken the arrival, since a new drive has no device object
    // before that.
    registry->findDevice(handle, params);
    VEX_LOG_INFO("CDevicePollImpl::DeviceConnected - calling listener's callback with device %s",
                 params.serialNumber().c_str());
    try {
        // If an exception got out to Process, the removal of the event would be skipped and it
        // would be executed again in a later pass.
        registry->notifyListeners(code, handle);
    } catch (...) {
        // A listener's failure does not undo the event.
    }
}

void CDevicePollImpl::DeviceDisconnected(CDeviceParams& params) {
    VEX_LOG_DEBUG("CDevicePollImpl::DeviceDisconnected - processing disconnection event for %s",
                  params.serialNumber().c_str());
    CDeviceRegistry* registry = DeviceRegistrySingleton::Instance();
    CUFD handle;
    // Fetched before the removal, in the reverse order of an arrival, so that the handle is taken
    // while the drive still counts as present.
    registry->findDevice(handle, params);
    CVEXEvent::event_t code = registry->DeviceDisconnected(params);
    if (code == CVEXEvent::NONE) return;
    VEX_LOG_INFO("CDevicePollImpl::DeviceDisconnected - calling listener's callback with device %s",
                 params.serialNumber().c_str());
    try {
        registry->notifyListeners(code, handle);
    } catch (...) {
        // A listener's failure does not undo the event.
    }
}

void CDevicePollImpl::dropDevice(CDeviceParams& params) {
    TMutexGuard<CThreadMutex> guard(m_lock);
    // The returned code is ignored, so no listener is notified from here; the lock keeps the
    // removal from overlapping with Process.
    DeviceRegistrySingleton::Instance()->DeviceDisconnected(params);
}

}  // namespace vorn
