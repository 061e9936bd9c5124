#pragma once
// The poll thread: every pass lets the poll implementation receive the
// system's device notifications, retries the queued device events, and
// attaches listeners that other threads registered, so that every listener
// callback of the SDK runs on this thread.

#include "AutoPtr.h"
#include "Singleton.h"
#include "Thread.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <atomic>
#include <list>

namespace vorn {

class CDeviceListenerImpl;
class CDevicePollImpl;

class CDevicePoll : public CThread {
public:
    enum { DEFAULT_INTERVAL_MS = 250, DESTRUCTOR_STOP_TIMEOUT_MS = 10000 };

    CDevicePoll();
    // Stops the thread, waiting a bounded time, then deletes the implementation.
    ~CDevicePoll() override;

    // Starts the thread when it does not run (logged).
    void start();
    // Stops the thread and waits until its loop has ended (logged). Called on
    // the poll thread itself, it only asks the loop to end.
    void stop();
    // Replaces the implementation by a new one of the version factory; a
    // running thread is stopped first and started again.
    void setImplementation();
    // Queues the listener for attachment at the next pass.
    void addListener(CDeviceListenerImpl* listener);
    // Removes every queued occurrence of the listener; null does nothing.
    void removeListener(CDeviceListenerImpl* listener);
    // Deletes the implementation's pending events.
    void clearEvents();
    // The loop waits after the pass under way until resume; both report
    // whether the thread runs and the call succeeded.
    bool pause();
    bool resume();

    CDevicePollImpl* implementation() const { return m_pImpl.get(); }
    unsigned int interval() const { return m_interval; }
    void setInterval(unsigned int ms) { m_interval = ms; }
    size_t pendingListenerCount();
    // Number of passes completed since the process started.
    unsigned long passes() const { return m_passes; }
    // True on the poll thread while it runs.
    bool isPollThread() const { return m_threadId != 0 && m_threadId == GetCurrentThreadId(); }

protected:
    void run() override;
    void onStart() override;
    void onStop() override;

private:
    void registerPendingListeners();

    TAutoPtr<CDevicePollImpl> m_pImpl;
    std::atomic<unsigned int> m_interval;
    std::list<CDeviceListenerImpl*> m_pending;  // not owned
    CThreadMutex m_lock;                        // guards m_pending and start
    std::atomic<DWORD> m_threadId;
    std::atomic<unsigned long> m_passes;
};

typedef TSimpleSingleton<CDevicePoll, 1> DevicePollSingleton;

}  // namespace vorn
