/*
 * Holds one cookie transaction for a scope: the constructor takes the mutex, opens the handle and
 * loads the store, and release undoes that with the mutex last.
 */
#include "CookieLock.h"

#include "CookieImpl.h"
#include "HAPageMgr.h"

namespace vorn {

CCookieLock::CCookieLock(CCookieImpl* service) : m_service(nullptr) {
    if (service == nullptr || service->getPageMgr() == nullptr || service->getChunkMgr() == nullptr ||
        service->getMutex() == nullptr)
        return;
    if (service->getMutex()->lock() != 0) throw CCookieLockFailure();
    // Set only after the mutex is held, so release cannot unlock one that was never taken.
    m_service = service;
    service->getPageMgr()->getDeviceHandle().open(0, -1);
    try {
        service->getPageMgr()->load();
    } catch (...) {
        // Pages a conversion left in the cache are not the next load's.
        release();
        throw;
    }
}

CCookieLock::~CCookieLock() {
    release();
}

void CCookieLock::release() {
    if (m_service == nullptr) return;
    CCookieImpl* service = m_service;
    // Nulled first: a second release does nothing.
    m_service = nullptr;
    service->getPageMgr()->clearCache();
    service->getChunkMgr()->clear();
    service->getPageMgr()->getDeviceHandle().close();
    service->getMutex()->unlock();
}

}  // namespace vorn
