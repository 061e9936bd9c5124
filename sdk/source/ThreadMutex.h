#pragma once
// In-process lock over a critical section, its scoped guard, and a shared
// pointer whose copies share one object (typically one lock for a record and
// all its copies).

#include <windows.h>

namespace vorn {

// Recursive for its owning thread, as critical sections are.
class CThreadMutex {
public:
    CThreadMutex();
    ~CThreadMutex();
    CThreadMutex(const CThreadMutex&) = delete;
    CThreadMutex& operator=(const CThreadMutex&) = delete;

    // 0, or -1 when entering raised STATUS_INVALID_HANDLE (the lock is then
    // not held).
    int lock();
    // 0.
    int unlock();

private:
    CRITICAL_SECTION* m_section;  // owned
};

// Locks a mutex for the lifetime of the guard. A guard whose lock failed does
// not unlock.
template <class Mutex>
class TMutexGuard {
public:
    explicit TMutexGuard(Mutex& mutex) : m_mutex(mutex), m_locked(mutex.lock() == 0) {}
    ~TMutexGuard() {
        if (m_locked) m_mutex.unlock();
    }
    TMutexGuard(const TMutexGuard&) = delete;
    TMutexGuard& operator=(const TMutexGuard&) = delete;

    bool isLocked() const { return m_locked; }

private:
    Mutex& m_mutex;
    bool m_locked;
};

typedef TMutexGuard<CThreadMutex> CThreadMutexGuard;

// Reference-counted pointer: every copy shares one object, which is deleted
// when the last copy is released.
template <class T>
class TSharedPtr {
public:
    TSharedPtr() : m_count(nullptr), m_object(nullptr) {}
    // Takes ownership; the count starts at 1.
    explicit TSharedPtr(T* object) : m_count(object ? new LONG(1) : nullptr), m_object(object) {}
    TSharedPtr(const TSharedPtr& other) : m_count(other.m_count), m_object(other.m_object) { addRef(); }
    ~TSharedPtr() { release(); }

    TSharedPtr& operator=(const TSharedPtr& other) {
        LONG* count = other.m_count;
        T* object = other.m_object;
        if (count) InterlockedIncrement(count);
        release();
        m_count = count;
        m_object = object;
        return *this;
    }

    // Drops this reference; the last one deletes the count and the object.
    void release() {
        if (m_count && InterlockedDecrement(m_count) == 0) {
            delete m_count;
            delete m_object;
        }
        m_count = nullptr;
        m_object = nullptr;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    // Number of references to the object, 0 when empty.
    LONG useCount() const { return m_count ? *m_count : 0; }

private:
    void addRef() {
        if (m_count) InterlockedIncrement(m_count);
    }

    LONG* m_count;  // shared
    T* m_object;    // shared
};

}  // namespace vorn
