#pragma once
// A bounded queue of pointers between threads: push waits while the queue is
// full, pop while it is empty. Two auto-reset events (room made, entry added)
// wake the other side; every change of the list happens under the mutex.

#include "Event.h"
#include "ThreadMutex.h"

#include <list>

namespace vorn {

template <class T>
class TBlockingQueue {
public:
    explicit TBlockingQueue(unsigned long capacity)
        : m_capacity(capacity == 0 ? 1 : capacity), m_roomMade(false, false), m_added(false, false) {}
    TBlockingQueue(const TBlockingQueue&) = delete;
    TBlockingQueue& operator=(const TBlockingQueue&) = delete;

    // Entries left in the queue are not deleted: the owner drains them first.
    ~TBlockingQueue() = default;

    void push(T* entry) {
        for (;;) {
            {
                CThreadMutexGuard guard(m_lock);
                if (m_list.size() < m_capacity) {
                    m_list.push_back(entry);
                    if (m_list.size() < m_capacity) m_roomMade.set();  // another pusher may go on
                    m_added.set();
                    return;
                }
            }
            m_roomMade.waitForever();
        }
    }

    T* pop() {
        for (;;) {
            {
                CThreadMutexGuard guard(m_lock);
                if (!m_list.empty()) {
                    T* entry = m_list.front();
                    m_list.pop_front();
                    if (!m_list.empty()) m_added.set();  // another popper may go on
                    m_roomMade.set();
                    return entry;
                }
            }
            m_added.waitForever();
        }
    }

    // The front entry without waiting; false when the queue is empty.
    bool tryPop(T*& entry) {
        CThreadMutexGuard guard(m_lock);
        if (m_list.empty()) return false;
        entry = m_list.front();
        m_list.pop_front();
        m_roomMade.set();
        return true;
    }

    unsigned long size() {
        CThreadMutexGuard guard(m_lock);
        return static_cast<unsigned long>(m_list.size());
    }

private:
    unsigned long m_capacity;
    std::list<T*> m_list;
    CEvent m_roomMade;
    CEvent m_added;
    CThreadMutex m_lock;
};

}  // namespace vorn
