/*
 * Runs device polling on a thread of its own. Each pass pumps messages, lets the implementation
 * work through its event queue, attaches the listeners waiting in m_pending and then sleeps. Other
 * threads hand listeners over through that list under m_lock instead of calling the registry
 * themselves. The implementation is created by the first pass that finds none, or replaced by
 * setImplementation while the thread is stopped.
 */
#include "DevicePoll.h"

#include "DeviceListener.h"
#include "DevicePollImpl.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "VEXSDK.h"
#include "VersionFactory.h"

#include <algorithm>

namespace vorn {

CDevicePoll::CDevicePoll() : m_interval(DEFAULT_INTERVAL_MS), m_threadId(0), m_passes(0) {}

CDevicePoll::~CDevicePoll() {
    // A client that exits without its last fini leaves the thread running;
    // it must not run on into destroyed singletons.
    if (isRunning() && !isPollThread()) {
        if (!CThread::stop(DESTRUCTOR_STOP_TIMEOUT_MS)) {
            VEX_LOG_ERROR("CDevicePoll::~CDevicePoll - the poll thread did not stop");
        }
    }
    TMutexGuard<CThreadMutex> guard(m_lock);
    m_pending.clear();
    VEX_LOG_DEBUG("CDevicePoll::~CDevicePoll - destroyed");
}

void CDevicePoll::start() {
    // Holding the lock over both the check and the start keeps two callers from starting the
    // thread twice.
    TMutexGuard<CThreadMutex> guard(m_lock);
    if (isRunning()) return;
    VEX_LOG_INFO("Starting Device Polling\n");
    CThread::start();
}

void CDevicePoll::stop() {
    VEX_LOG_INFO("Stop Device Polling\n");
    // The poll thread would wait for its own end, for example when a listener's callback calls
    // stop.
    if (isPollThread()) {
        signalStop();
        return;
    }
    CThread::stop();
}

void CDevicePoll::setImplementation() {
    const bool wasRunning = isRunning();
    // No pass may be using the old implementation while it is replaced. If the factory returns
    // null, the next pass tries to create one again.
    if (wasRunning) CThread::stop();
    CDevicePollImpl* created = VersionFactorySingleton::Instance()->createPollImpl();
    if (created != m_pImpl.get()) m_pImpl.reset(created);
    if (wasRunning) CThread::start();
}

void CDevicePoll::addListener(CDeviceListenerImpl* listener) {
    TMutexGuard<CThreadMutex> guard(m_lock);
    m_pending.push_back(listener);
}

void CDevicePoll::removeListener(CDeviceListenerImpl* listener) {
    if (listener == nullptr) return;
    TMutexGuard<CThreadMutex> guard(m_lock);
    m_pending.remove(listener);
}

size_t CDevicePoll::pendingListenerCount() {
    TMutexGuard<CThreadMutex> guard(m_lock);
    return m_pending.size();
}

void CDevicePoll::clearEvents() {
    if (m_pImpl.get() != nullptr) m_pImpl->clearEvents();
}

bool CDevicePoll::pause() {
    return isRunning() && CThread::pause();
}

bool CDevicePoll::resume() {
    return isRunning() && CThread::resume();
}

void CDevicePoll::onStart() {
    // Set before the implementation starts and zeroed after it stops, so isPollThread answers true
    // during both calls.
    m_threadId = GetCurrentThreadId();
    if (m_pImpl.get() != nullptr) m_pImpl->start();
}

void CDevicePoll::onStop() {
    if (m_pImpl.get() != nullptr) m_pImpl->stop();
    m_threadId = 0;
}

void CDevicePoll::run() {
    if (m_pImpl.get() == nullptr) {
        CDevicePollImpl* created = VersionFactorySingleton::Instance()->createPollImpl();
        if (created == nullptr) {
            // Without an implementation there is nothing to poll, so the loop is asked to end.
            signalStop();
            return;
        }
        m_pImpl.reset(created);
        // onStart found no implementation to start, so one created here is started by hand.
        m_pImpl->start();
    }
    m_pImpl->pumpMessages();
    m_pImpl->Process();
    registerPendingListeners();
    // m_lock is free during the sleep, so listeners can be queued meanwhile.
    Sleep(m_interval);
    ++m_passes;
}

void CDevicePoll::registerPendingListeners() {
    TMutexGuard<CThreadMutex> guard(m_lock);
    CDeviceRegistry* registry = DeviceRegistrySingleton::Instance();
    // m_lock stays held through the registry calls; addListener on another thread waits until the
    // queue is drained.
    while (!m_pending.empty()) {
        CDeviceListenerImpl* listener = m_pending.front();
        m_pending.pop_front();
        for (CVEXEvent::event_t code = CVEXEvent::LAST; code >= CVEXEvent::FIRST; --code) {
            registry->addListener(listener, code);
        }
        registry->forEachDevice(listener);
    }
}

// The caller takes ownership: CDevicePoll keeps the result in m_pImpl.
CDevicePollImpl* CVersionFactory::createPollImpl() {
    return PlatformFactorySingleton::Instance()->CreateHIDPollImpl();
}

}  // namespace vorn
