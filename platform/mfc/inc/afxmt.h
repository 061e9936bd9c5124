/*
 * Puts a critical section behind a common lock interface and ties a held lock to a scope.
 * CSingleLock borrows a pointer to the object and releases the lock in its destructor, so that
 * object has to outlive it.
 */
#pragma once
// Synchronisation objects.

#include <afxwin.h>

class CSyncObject : public CObject {
public:
    virtual BOOL Lock(DWORD dwTimeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() { ::InitializeCriticalSection(&m_sect); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection() override { ::DeleteCriticalSection(&m_sect); }
    operator CRITICAL_SECTION*() { return &m_sect; }
    BOOL Lock() {
        ::EnterCriticalSection(&m_sect);
        return TRUE;
    }
    // The timeout is ignored: EnterCriticalSection waits until the section is free, so even a
    // timeout of 0 can block.
    BOOL Lock(DWORD) override { return Lock(); }
    BOOL Unlock() override {
        ::LeaveCriticalSection(&m_sect);
        return TRUE;
    }

    CRITICAL_SECTION m_sect;
};

// Holds a lock on a synchronisation object for its scope.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE) : m_pObject(pObject) {
        if (bInitialLock) Lock();
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock() { Unlock(); }
    BOOL Lock(DWORD dwTimeOut = INFINITE) {
        // A repeated Lock does not enter the object again, so a single Unlock balances it,
        // although a critical section itself counts nested entries.
        if (m_bAcquired) return TRUE;
        m_bAcquired = m_pObject->Lock(dwTimeOut);
        return m_bAcquired;
    }
    BOOL Unlock() {
        if (m_bAcquired) m_bAcquired = !m_pObject->Unlock();
        return !m_bAcquired;
    }
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};
