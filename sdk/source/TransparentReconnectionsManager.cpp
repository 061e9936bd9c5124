/*
 * Keeps the table of reconnections in progress, found by serial number, and runs each admitted one
 * to its end. One form of Register announces the reconnection to other processes and executes it,
 * the other only waits for a drive. Either way the run takes its entries out of the table, may
 * drop the device, reports to the callback and deletes the reconnection. Meanwhile DeviceConnected
 * and DeviceDisconnected pass drive events to the entry they concern. m_lock guards the table and
 * the closed flag, and m_runs counts the runs that endAll has to wait for.
 */
#include "TransparentReconnectionsManager.h"

#include "CallbackProxy.h"
#include "DeviceParams.h"
#include "DevicePoll.h"
#include "DevicePollImpl.h"
#include "LogHandler.h"
#include "MethodFunctor.h"
#include "SDKUtils.h"
#include "TransparentReconnect.h"
#include "UFDImpl.h"
#include "VEXSDK.h"

#include <new>

namespace vorn {

namespace {

const wchar_t kNotReconnectedText[] = L"Device didn't reconnect after detaching";

}  // namespace

CTransparentReconnectionsManager::CTransparentReconnectionsManager() : m_runs(0), m_closed(false) {}

CTransparentReconnectionsManager::~CTransparentReconnectionsManager() = default;

// Adds a further key for a reconnection without counting a new run, as the swap to disk mode does
// with a volume serial number. An existing entry is never replaced.
bool CTransparentReconnectionsManager::add(const std::wstring& key, CTransparentReconnect* reconnection) {
    CThreadMutexGuard guard(m_lock);
    if (m_pending.find(key) != m_pending.end()) {
        VEX_LOG_DEBUG("CTransparentReconnectionsManager::add - %s is taken, not replaced", key.c_str());
        return false;
    }
    try {
        m_pending[key] = reconnection;
    } catch (...) {
        return false;
    }
    return true;
}

bool CTransparentReconnectionsManager::isRegistered(const std::wstring& key) {
    CThreadMutexGuard guard(m_lock);
    return m_pending.find(key) != m_pending.end();
}

void CTransparentReconnectionsManager::remove(const std::wstring& key) {
    CThreadMutexGuard guard(m_lock);
    auto found = m_pending.find(key);
    VEX_LOG_DEBUG("CTransparentReconnectionsManager::remove - %s %s", key.c_str(),
                  found != m_pending.end() ? L"found" : L"not found");
    if (found != m_pending.end()) m_pending.erase(found);
}

// Searches by pointer and not by key, because one reconnection can stand under several keys. An
// entry left behind would point to a deleted object once the run ends.
void CTransparentReconnectionsManager::removeAllOf(CTransparentReconnect* reconnection) {
    CThreadMutexGuard guard(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second == reconnection) {
            VEX_LOG_DEBUG("CTransparentReconnectionsManager::remove - %s %s", it->first.c_str(), L"found");
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

size_t CTransparentReconnectionsManager::pendingCount() {
    CThreadMutexGuard guard(m_lock);
    return m_pending.size();
}

// The closed test, the insertion and the count happen under one lock. endAll sets m_closed under
// the same lock, so a reconnection is either refused or already counted when endAll starts to
// wait.
bool CTransparentReconnectionsManager::admit(const std::wstring& key, CTransparentReconnect* reconnection) {
    CThreadMutexGuard guard(m_lock);
    if (m_closed || m_pending.find(key) != m_pending.end()) return false;
    try {
        m_pending[key] = reconnection;
    } catch (...) {
        return false;
    }
    // Interlocked although the lock is held, because runEnded lowers the count without taking it.
    InterlockedIncrement(&m_runs);
    return true;
}

// The manager owns whatever is passed to Register, even when it is refused, so the caller must not
// touch the pointer after a false result.
void CTransparentReconnectionsManager::reject(CTransparentReconnect* reconnection) {
    VEX_LOG_DEBUG(
        "CTransparentReconnectionsManager::Register - registration rejected (transparent reconnection request is "
        "registered for this device)");
    delete reconnection;
}

void CTransparentReconnectionsManager::runEnded() {
    InterlockedDecrement(&m_runs);
}

bool CTransparentReconnectionsManager::Register(CTransparentReconnect* reconnection, const std::wstring& key,
                                                bool synchronous) {
    if (reconnection == nullptr) {
        logAssertion("pTR", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    // The entry is made here, before the announcement, so that this process's
    // own receiver of the announcement is refused.
    if (!admit(key, reconnection)) {
        reject(reconnection);
        return false;
    }
    VEX_LOG_DEBUG("CTransparentReconnectionsManager::Register - device %s is registered for transparent reconnection",
                  key.c_str());
    // A synchronous run returns the outcome of the reconnection itself. Otherwise true means only
    // that its thread was started, and the outcome reaches the callback.
    if (synchronous) return go(key, reconnection);
    typedef MethodFunctor2<CTransparentReconnectionsManager, bool, std::wstring, CTransparentReconnect*> Functor;
    if (CSDKUtils::startFunctor(new (std::nothrow)
                                    Functor(this, &CTransparentReconnectionsManager::go, key, reconnection))) {
        return true;
    }
    VEX_LOG_ERROR("CTransparentReconnectionsManager::Register - cannot start the reconnection's thread");
    // The entries go before the object, so that an event cannot find a deleted reconnection. The
    // count taken by admit is given back last.
    removeAllOf(reconnection);
    delete reconnection;
    runEnded();
    return false;
}

// Unlike the other form, this one neither announces nor executes anything: its thread runs
// waitForReconnection, and the drive is sent away by someone else.
bool CTransparentReconnectionsManager::Register(CTransparentReconnect* reconnection, const std::wstring& key) {
    if (reconnection == nullptr) {
        logAssertion("pTR", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    if (!admit(key, reconnection)) {
        reject(reconnection);
        return false;
    }
    VEX_LOG_DEBUG("CTransparentReconnectionsManager::Register - device %s is registered for transparent reconnection",
                  key.c_str());
    typedef MethodFunctor2<CTransparentReconnectionsManager, bool, std::wstring, CTransparentReconnect*> Functor;
    if (CSDKUtils::startFunctor(new (std::nothrow) Functor(this, &CTransparentReconnectionsManager::waitForReconnection,
                                                           key, reconnection))) {
        return true;
    }
    VEX_LOG_ERROR("CTransparentReconnectionsManager::Register - cannot start the reconnection's thread");
    removeAllOf(reconnection);
    delete reconnection;
    runEnded();
    return false;
}

// Must run before the reconnection is deleted, since the callback is read from it. Any failure is
// passed on as kStatusNotConnected with the same text, whatever the actual status; that one
// appears only in the log of go.
void CTransparentReconnectionsManager::report(CTransparentReconnect* reconnection, STATUS status) {
    if (reconnection->callback() == nullptr) {
        VEX_LOG_DEBUG("CTransparentReconnectionsManager::go - no callback given");
        return;
    }
    CStatusCallbackSafeProxy callback(reconnection->callback());
    if (status != kStatusOk) {
        VEX_LOG_DEBUG("CTransparentReconnectionsManager::go - calling onError callback");
        callback.onError(kStatusNotConnected, kNotReconnectedText);
    } else {
        VEX_LOG_DEBUG("CTransparentReconnectionsManager::go - calling onDone callback");
        callback.onDone(kStatusOk);
    }
}

void CTransparentReconnectionsManager::dropDevice(CTransparentReconnect* reconnection) {
    CUFDImpl* device = reconnection->device();
    if (device == nullptr) return;
    // In step with the poll thread, which hands its events to the registry
    // under the poll implementation's lock.
    CDevicePollImpl* poll = DevicePollSingleton::Instance()->implementation();
    // Without a poll implementation there is no poll thread to keep in step with, so the registry
    // is told directly.
    if (poll != nullptr) {
        poll->dropDevice(*device);
    } else {
        DeviceRegistrySingleton::Instance()->DeviceDisconnected(*device);
    }
}

bool CTransparentReconnectionsManager::go(std::wstring key, CTransparentReconnect* reconnection) {
    if (reconnection == nullptr) {
        logAssertion("pTR", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    // Registered by Register; the run owns the reconnection from here on.
    STATUS status = kStatusNotConnected;
    // A reconnection that is already cancelled is not announced. In that case, as after a failed
    // announcement, exec is skipped and the status stays kStatusNotConnected.
    const bool announced =
        !reconnection->isCancelled() &&
        CSDKUtils::notifyDeviceUpdate(key, static_cast<unsigned int>(reconnection->kind()), reconnection->dataWord());
    if (!announced) {
        // Nothing was sent to the drive: it stays as it is.
        VEX_LOG_ERROR(
            "CTransparentReconnectionsManager::Register - Failed to Notify the transparent reconnect to other "
            "processes.");
    } else {
        status = reconnection->exec();
    }
    remove(key);
    removeAllOf(reconnection);
    // The device is dropped only if the drive was really asked to leave, did not come back, and
    // the reconnection wants removal. A cancelled run proves nothing about the drive, so its
    // device is kept.
    if (announced && status != kStatusOk && reconnection->removeOnFailure() == 1 && !reconnection->isCancelled()) {
        dropDevice(reconnection);
    }
    VEX_LOG_INFO("CTransparentReconnectionsManager::go - transparentReconnect wait returned with status %s\n",
                 getStatusName(status));
    report(reconnection, status);
    delete reconnection;
    // Comes after the last use of the reconnection and the table, because endAll may return as
    // soon as the count reaches 0.
    runEnded();
    return status == kStatusOk;
}

bool CTransparentReconnectionsManager::waitForReconnection(std::wstring key, CTransparentReconnect* reconnection) {
    if (reconnection == nullptr) {
        logAssertion("pTR", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    // There is no announced flag as in go: whenever the wait fails without a cancel,
    // removeOnFailure alone decides whether the device is dropped.
    const STATUS status = reconnection->wait();
    remove(key);
    removeAllOf(reconnection);
    if (status != kStatusOk && reconnection->removeOnFailure() == 1 && !reconnection->isCancelled()) {
        dropDevice(reconnection);
    }
    report(reconnection, status);
    delete reconnection;
    runEnded();
    return status == kStatusOk;
}

// True means that the arrival belongs to a pending reconnection; code is changed only if status
// accepts the event. The lock is held throughout, and since a run must take it to remove its
// entries before deleting, the reconnection cannot vanish during the call.
bool CTransparentReconnectionsManager::DeviceConnected(CDeviceParams& description, int& code, DWORD timeStamp) {
    CThreadMutexGuard guard(m_lock);
    auto found = m_pending.find(description.serialNumber());
    if (found == m_pending.end()) return false;
    VEX_LOG_DEBUG("CTransparentReconnectionsManager::DeviceConnected - device %s connected",
                  description.serialNumber().c_str());
    // The pointer is copied out and found is not used after status, because handling an arrival
    // can remove entries from the table.
    CTransparentReconnect* reconnection = found->second;
    if (reconnection->status(CTransparentReconnect::ARRIVAL, description, timeStamp)) code = reconnection->kind();
    return true;
}

bool CTransparentReconnectionsManager::DeviceDisconnected(const std::wstring& key, CDeviceParams& description) {
    CThreadMutexGuard guard(m_lock);
    auto found = m_pending.find(key);
    if (found == m_pending.end()) return false;
    // The run closes the system's pop-ups on its own thread.
    found->second->noteRemoval();
    VEX_LOG_DEBUG("CTransparentReconnectionsManager::DeviceDisconnected - device %s disconnected", key.c_str());
    // A removal carries no time stamp, so 0 is passed, and the result of status does not affect
    // the return value.
    found->second->status(CTransparentReconnect::REMOVAL, description, 0);
    return true;
}

// Lets admit accept reconnections again after endAll has closed the table.
void CTransparentReconnectionsManager::open() {
    CThreadMutexGuard guard(m_lock);
    m_closed = false;
}

bool CTransparentReconnectionsManager::endAll(DWORD boundMs) {
    {
        // The inner block releases the lock before the wait. The runs need it to remove their
        // entries, so holding it on would keep the count from reaching 0.
        CThreadMutexGuard guard(m_lock);
        m_closed = true;
        for (auto& entry : m_pending) entry.second->cancel();
    }
    const DWORD start = GetTickCount();
    while (m_runs > 0) {
        // The unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms. With a bound of 0 the function gives up at once if a run is left.
        if (GetTickCount() - start >= boundMs) {
            VEX_LOG_ERROR("CTransparentReconnectionsManager::endAll - %d reconnections still running",
                          static_cast<int>(m_runs));
            // False leaves the table closed and the remaining runs alive, and they still use this
            // manager until they end.
            return false;
        }
        Sleep(10);
    }
    return true;
}

}  // namespace vorn
