#include "Thread.h"

#include "Event.h"
#include "LogHandler.h"

#include <atomic>

namespace vorn {

// The thread record: flags written by the controlling thread and read by the
// worker; the events order the hand-overs.
class CThreadImpl {
public:
    explicit CThreadImpl(CThread* owner)
        : m_owner(owner),
          m_run(false),
          m_running(false),
          m_startOk(false),
          m_started(true, false),
          m_stopped(true, false),
          m_wake(true, true),
          m_thread(nullptr) {}
    ~CThreadImpl() {
        if (m_thread != nullptr) CloseHandle(m_thread);
    }

    static DWORD WINAPI loop(LPVOID parameter);

    // Waits for the end of the last thread, which has left its loop when the
    // running flag is clear, and forgets its handle.
    void joinFinished() {
        if (m_thread == nullptr) return;
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }

    CThread* m_owner;
    std::atomic<bool> m_run;
    std::atomic<bool> m_running;
    std::atomic<bool> m_startOk;  // onStart returned
    CEvent m_started;
    CEvent m_stopped;
    CEvent m_wake;
    // The last thread started. Kept so that a restart or a stop never races
    // with the few steps a thread takes after clearing its running flag.
    HANDLE m_thread;
};

DWORD WINAPI CThreadImpl::loop(LPVOID parameter) {
    CThreadImpl* impl = static_cast<CThreadImpl*>(parameter);
    CThread* owner = impl->m_owner;
    bool announced = false;
    try {
        owner->onStart();
        impl->m_running = true;
        impl->m_startOk = true;
        announced = true;
        impl->m_started.set();
        while (impl->m_run) {
            owner->run();
            impl->m_wake.waitForever();
        }
        owner->onStop();
    } catch (...) {
        // The loop ends as if stopped; the record stays with its owner, which
        // may start the thread again.
        VEX_LOG_ERROR("CThread::loop - the thread's work raised an exception; the loop ends");
    }
    impl->m_running = false;
    impl->m_run = false;
    if (announced) {
        impl->m_stopped.set();
    } else {
        // Last touch of the record: start() returns as soon as it sees this.
        impl->m_started.set();
    }
    return 0;
}

CThread::CThread() : m_impl(new CThreadImpl(this)) {}

CThread::~CThread() {
    if (m_impl != nullptr && m_impl->m_running) {
        VEX_LOG_ERROR("CThread::~CThread - destroyed while its thread runs");
    } else if (m_impl != nullptr) {
        m_impl->joinFinished();
    }
    delete m_impl;
}

bool CThread::start() {
    if (m_impl == nullptr || m_impl->m_running) return false;
    m_impl->joinFinished();
    m_impl->m_run = true;
    m_impl->m_startOk = false;
    // A previous run ended by signalStop (or by an exception) leaves it set.
    m_impl->m_stopped.reset();
    m_impl->m_thread = CreateThread(nullptr, 0, &CThreadImpl::loop, m_impl, 0, nullptr);
    if (m_impl->m_thread == nullptr) {
        m_impl->m_run = false;
        return false;
    }
    m_impl->m_started.waitForever();
    m_impl->m_started.reset();
    return m_impl->m_startOk;
}

void CThread::stop() {
    stop(INFINITE);
}

bool CThread::stop(DWORD timeoutMs) {
    if (m_impl == nullptr || !m_impl->m_running) return true;
    m_impl->m_run = false;
    m_impl->m_wake.set();
    if (!m_impl->m_stopped.wait(timeoutMs)) return false;
    m_impl->m_stopped.reset();
    m_impl->joinFinished();
    return true;
}

void CThread::signalStop() {
    if (m_impl == nullptr) return;
    m_impl->m_run = false;
    m_impl->m_wake.set();
}

bool CThread::pause() {
    return m_impl != nullptr && m_impl->m_wake.reset();
}

bool CThread::resume() {
    return m_impl != nullptr && m_impl->m_wake.set();
}

bool CThread::isRunning() const {
    return m_impl != nullptr && m_impl->m_running;
}

}  // namespace vorn
