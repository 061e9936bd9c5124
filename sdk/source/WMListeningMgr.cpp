/*
 * Tells registered windows about drive events by posting messages to them. Each window has one
 * listener, which gets the drive callbacks, drops drives its filter refuses, asks the manager for
 * the drive's id and posts that id in WPARAM. The receiver turns the id back into a stored handle
 * through getCUFDById. The id map and the listener list share one mutex, and listeners are built
 * and deleted outside it, because the poll thread can call into the manager while it holds its own
 * lock.
 */
#include "WMListeningMgr.h"

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "LogHandler.h"

#include <new>

namespace vorn {

// Window listener.

CWMListeningMgr::CHWNDListener::CHWNDListener(HWND window, const CDeviceFilter* filter)
    : CDeviceListener(nullptr), m_hWnd(window), m_pFilter(filter != nullptr ? filter->clone() : nullptr) {
    // Comes last in construction: callbacks may start as soon as the listener is registered, and
    // they read the window and the filter clone set above.
    registerListener();
}

CWMListeningMgr::CHWNDListener::~CHWNDListener() {
    // Done here and not left to a base class, since by then the filter clone that a callback reads
    // would already be destroyed.
    unregisterListener();
}

// The filter is asked before the id, so a refused drive does not use up a number. Posting does not
// wait for the window's thread, so a busy window cannot hold up the thread that reports the drive.
void CWMListeningMgr::CHWNDListener::post(UINT message, CUFD& device, LPARAM lParam) {
    if (m_pFilter.get() != nullptr && !m_pFilter->accept(device)) return;
    const int id = WMListeningMgrSingleton::Instance()->getCUFDId(device);
    if (id == 0) return;
    if (IsWindow(m_hWnd)) PostMessageW(m_hWnd, message, static_cast<WPARAM>(id), lParam);
}

void CWMListeningMgr::CHWNDListener::connected(CUFD& device) {
    post(WM_VEX_DEVICE_CONNECTED, device, 0);
}

void CWMListeningMgr::CHWNDListener::disconnected(CUFD& device) {
    post(WM_VEX_DEVICE_DISCONNECTED, device, 0);
}

void CWMListeningMgr::CHWNDListener::updated(CUFD& device, int updateType) {
    post(WM_VEX_DEVICE_UPDATED, device, static_cast<LPARAM>(updateType));
}

void CWMListeningMgr::CHWNDListener::onEvent4(CUFD& device) {
    post(WM_VEX_DEVICE_EVENT4, device, 0);
}

// Manager.

CWMListeningMgr::CWMListeningMgr() {
    DeviceRegistrySingleton::Instance();
    DevicePollSingleton::Instance();
}

CWMListeningMgr::~CWMListeningMgr() {
    std::list<CHWNDListener*> listeners;
    {
        // The list is emptied under the lock and the listeners die after it is released, since
        // each destructor goes back to the listener registration.
        TMutexGuard<CThreadMutex> guard(m_lock);
        listeners.swap(m_listeners);
    }
    for (CHWNDListener* listener : listeners) delete listener;
    VEX_LOG_DEBUG("CWMListeningMgr::~CWMListeningMgr - destroyed");
}

// The caller must hold m_lock; the list is walked without taking it here.
CWMListeningMgr::CHWNDListener* CWMListeningMgr::findListener(HWND window) const {
    for (CHWNDListener* listener : m_listeners) {
        if (listener->window() == window) return listener;
    }
    return nullptr;
}

void CWMListeningMgr::addHWNDListener(HWND window, const CDeviceFilter* filter) {
    VEX_LOG_TRACE("CWMListeningMgr::addHWNDListener - enter");
    {
        TMutexGuard<CThreadMutex> guard(m_lock);
        // This first look only spares building a listener for a known window; the second look
        // below decides, as the lock is given up in between.
        if (findListener(window) != nullptr) {
            VEX_LOG_TRACE("CWMListeningMgr::addHWNDListener - leave");
            return;
        }
    }
    // Registration takes the poll lock, which the poll thread holds while it
    // reports drives to new listeners, and those reports take this manager's
    // lock: the listener is made outside it.
    CHWNDListener* created = new (std::nothrow) CHWNDListener(window, filter);
    CHWNDListener* surplus = nullptr;
    if (created != nullptr) {
        TMutexGuard<CThreadMutex> guard(m_lock);
        if (findListener(window) != nullptr) {
            surplus = created;  // another thread registered the window meanwhile
        } else {
            try {
                m_listeners.push_back(created);
            } catch (...) {
                surplus = created;
            }
        }
    }
    // A surplus listener is already registered, so it must be deleted and not just dropped; its
    // destructor unregisters it. Deleting null does nothing.
    delete surplus;
    VEX_LOG_TRACE("CWMListeningMgr::addHWNDListener - leave");
}

void CWMListeningMgr::removeHWNDListener(HWND window) {
    VEX_LOG_TRACE("CWMListeningMgr::removeHWNDListener - enter");
    CHWNDListener* removed = nullptr;
    {
        TMutexGuard<CThreadMutex> guard(m_lock);
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
            if ((*it)->window() == window) {
                removed = *it;
                m_listeners.erase(it);
                break;
            }
        }
    }
    delete removed;
    VEX_LOG_TRACE("CWMListeningMgr::removeHWNDListener - leave");
}

// The pointer is used after the lock is gone. It stays valid because map nodes do not move and
// entries are not erased, but releaseDevices may empty the handle behind it.
CUFD* CWMListeningMgr::getCUFD(int id) {
    VEX_LOG_TRACE("CWMListeningMgr::getCUFD - enter");
    TMutexGuard<CThreadMutex> guard(m_lock);
    auto found = m_ids.find(id);
    return found != m_ids.end() ? &found->second : nullptr;
}

int CWMListeningMgr::getCUFDId(const CUFD& device) {
    VEX_LOG_TRACE("CWMListeningMgr::getCUFDId - enter");
    TMutexGuard<CThreadMutex> guard(m_lock);
    for (const auto& entry : m_ids) {
        if (entry.second == device) return entry.first;
    }
    // Counting works as a source of ids only because entries are never erased: with drives 1 to 3
    // stored, the next gets 4. Erasing one would make a later id collide with a living one.
    // Numbering starts at 1, which leaves 0 free to mean failure.
    const int id = static_cast<int>(m_ids.size()) + 1;
    try {
        m_ids.emplace(id, device);
    } catch (...) {
        // An id not stored would be handed out again to the next drive; no
        // log line, which needs memory too.
        return 0;
    }
    return id;
}

void CWMListeningMgr::releaseDevices(const std::vector<CUFDImpl*>& devices) {
    TMutexGuard<CThreadMutex> guard(m_lock);
    for (auto& entry : m_ids) {
        for (CUFDImpl* device : devices) {
            // Only the handle is emptied. The entry stays, so the map's size, and with it the next
            // id, does not go back.
            if (device != nullptr && entry.second.getImpl() == device) entry.second.reset();
        }
    }
}

size_t CWMListeningMgr::listenerCount() {
    TMutexGuard<CThreadMutex> guard(m_lock);
    return m_listeners.size();
}

// Public entry points.

void addHWNDListener(HWND window, const CDeviceFilter* filter) {
    WMListeningMgrSingleton::Instance()->addHWNDListener(window, filter);
}

void removeHWNDListener(HWND window) {
    WMListeningMgrSingleton::Instance()->removeHWNDListener(window);
}

CUFD* getCUFDById(int id) {
    return WMListeningMgrSingleton::Instance()->getCUFD(id);
}

}  // namespace vorn
