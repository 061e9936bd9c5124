#pragma once
// One cookie transaction: the service's named mutex (an infinite wait), the
// page manager's handle on the drive's first device path, and the store
// loaded. A failing load closes the handle, releases the mutex and passes
// its exception on. The end drops the cached pages and the free list, closes
// the handle and releases the mutex. Over no service nothing happens.

namespace vorn {

class CCookieImpl;

// Thrown when the named mutex cannot be taken.
class CCookieLockFailure {};

class CCookieLock {
public:
    explicit CCookieLock(CCookieImpl* service);
    ~CCookieLock();
    CCookieLock(const CCookieLock&) = delete;
    CCookieLock& operator=(const CCookieLock&) = delete;

private:
    void release();

    CCookieImpl* m_service;  // not owned; null over no service
};

}  // namespace vorn
