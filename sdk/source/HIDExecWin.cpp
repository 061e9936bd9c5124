/*
 * Supplies the report I/O on Windows: writes go out on the calling thread, while one worker thread
 * collects input reports with overlapped reads. A write that expects input queues a read task and
 * waits until the worker has prepared it before sending the report. Completed reads are cut into
 * reports tagged with their task id, and readReport picks out those of the calling thread's
 * exchange. Because the exchange is found by thread id, its writes, reads and endExchange must
 * come from the same thread. endExchange drops leftover reports and waits until the worker has
 * closed the handle.
 */
#include "HIDExecWin.h"

#include "CommandBytes.h"
#include "DeviceHandle.h"
#include "HIDCommand.h"
#include "HIDHandleMgr.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"

#include "sysdev/SysDev.h"

#include <cstring>
#include <new>

namespace vorn {

namespace {

const unsigned long kReportSize = CHIDCommand::REPORT_SIZE;

// The process's transport; the completion routines find it here.
CHIDExecWin* volatile g_transport = nullptr;

}  // namespace

// One overlapped read of the worker; it stays valid until its completion
// routine has run.
struct CHIDExecWin::CReadRequest {
    // Embedded in the request so that the completion routine can get from the OVERLAPPED pointer
    // it receives back to the whole request.
    OVERLAPPED overlapped;
    std::vector<unsigned char> buffer;
    unsigned long task;
    bool completed;
    DWORD error;
};

CHIDExecWin::CHIDExecWin()
    : m_reportAdded(false, false),
      m_reportTaken(false, false),
      m_isWow64(PlatformFactorySingleton::Instance()->isWow64()),
      m_received(0),
      m_taskStarted(false, false),
      m_taskFinished(false, false),
      m_threadStarted(false, false),
      m_running(0),
      m_tasks(TASK_QUEUE_CAPACITY),
      m_thread(nullptr),
      m_nextTask(0) {
    VEX_ASSERT_TEXT(g_transport == nullptr, "This == NULL");
    // Set before the worker starts, since completion routines running on it read this pointer.
    g_transport = this;
    start();
}

CHIDExecWin::~CHIDExecWin() {
    // The worker must be gone before the queues are emptied, as it still adds reports and takes
    // tasks until then.
    stop();
    for (CReport* report : m_reports) delete report;
    m_reports.clear();
    CReadTask* task = nullptr;
    while (m_tasks.tryPop(task)) delete task;
    VEX_ASSERT_TEXT(g_transport != nullptr, "This != NULL");
    if (g_transport == this) g_transport = nullptr;
}

void CHIDExecWin::prepare(CHIDCommand& command) {
    command.setReserved(0);
}

void CHIDExecWin::start() {
    if (m_running) return;
    HANDLE thread = nullptr;
    {
        CThreadMutexGuard guard(m_lock);
        // Checked again under the lock, so that two writers arriving together create only one
        // worker.
        if (m_running || m_thread != nullptr) return;
        thread = ::CreateThread(nullptr, 0, threadProc, this, 0, nullptr);
        if (thread == nullptr) return;
        m_thread = thread;
    }
    m_threadStarted.waitForever();
}

void CHIDExecWin::stop() {
    HANDLE thread = nullptr;
    {
        CThreadMutexGuard guard(m_lock);
        thread = m_thread;
        // Clearing the member under the lock makes a second stop return at once and keeps
        // waitFinished from queuing a wake-up to a closed handle.
        m_thread = nullptr;
    }
    if (thread == nullptr) return;
    // A null task is the worker's signal to leave its loop.
    m_tasks.push(nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}

DWORD WINAPI CHIDExecWin::threadProc(LPVOID parameter) {
    static_cast<CHIDExecWin*>(parameter)->loop();
    return 0;
}

void CHIDExecWin::loop() {
    InterlockedExchange(&m_running, 1);
    m_threadStarted.set();
    for (;;) {
        CReadTask* task = m_tasks.pop();
        if (task == nullptr) break;
        const unsigned long id = task->id;
        runTask(*task);
        delete task;
        {
            CThreadMutexGuard guard(m_reportLock);
            // The id goes only after runTask has closed the device and the task has dropped its
            // handle reference; waitFinished relies on this order.
            m_unfinished.erase(id);
        }
        m_taskFinished.set();
    }
    InterlockedExchange(&m_running, 0);
}

bool CHIDExecWin::writeReport(CDeviceHandle& handle, const unsigned char* report, CHIDCommand& command,
                              unsigned long expected) {
    if (expected > 0) {
        if (command.getSingleTransaction()) {
            expected = 1;
            VEX_LOG_DEBUG("CHIDExecWin::writeReport - first command in service discovery read only one transaction");
        }
        const TSharedPtr<CDeviceHandle> cached = HIDHandleMgrSingleton::Instance()->getHandle(handle);
        CReadTask* task = new (std::nothrow) CReadTask;
        if (cached.get() == nullptr || task == nullptr) {
            delete task;
            return false;
        }
        // The task shares ownership of the cached handle, so the handle outlives its removal from
        // the manager's table while the read runs.
        task->handle = cached;
        task->count = expected;
        task->id = static_cast<unsigned long>(InterlockedIncrement(&m_nextTask));
        {
            CThreadMutexGuard guard(m_reportLock);
            // Ties this thread to the task, which is how readReport and endExchange later find
            // their exchange. Marking the task active lets pushReport accept its reports.
            m_exchanges[::GetCurrentThreadId()] = task->id;
            m_active.insert(task->id);
        }
        start();
        if (!m_running) {
            delete task;
            return false;
        }
        // Copied because the worker owns the task once it is pushed and may delete it at any
        // moment.
        const unsigned long id = task->id;
        {
            CThreadMutexGuard guard(m_reportLock);
            // Must come before the push: a quick worker could otherwise erase the id before it is
            // inserted, and waitFinished would wait for an id that nobody removes.
            m_unfinished.insert(id);
        }
        m_tasks.push(task);
        // The command report goes out only once its read is prepared.
        waitStarted(id);
    }
    DWORD written = 0;
    const BOOL ok = sysdev::WriteFile(handle.get(), report, kReportSize, &written, nullptr);
    return ok && written == kReportSize;
}

bool CHIDExecWin::readReport(HANDLE, unsigned char* buffer, unsigned long length) {
    // There is no timeout here; the loop relies on the worker to post an empty report when its
    // read fails or stays silent too long.
    for (;;) {
        CReport* report = nullptr;
        {
            CThreadMutexGuard guard(m_reportLock);
            std::map<DWORD, unsigned long>::const_iterator mine = m_exchanges.find(::GetCurrentThreadId());
            if (mine == m_exchanges.end()) return false;  // no read was started for this exchange
            for (std::list<CReport*>::iterator it = m_reports.begin(); it != m_reports.end(); ++it)
                if ((*it)->task == mine->second) {
                    report = *it;
                    m_reports.erase(it);
                    break;
                }
        }
        if (report == nullptr) {
            // Several exchanges may wait: wake up now and then to look again.
            m_reportAdded.wait(100);
            continue;
        }
        // A slot is free again, which may release a worker waiting in pushReport on a full queue.
        m_reportTaken.set();
        // An empty report stands for a failed read, not for data of length 0.
        const bool ok = !report->bytes.empty();
        if (ok && buffer != nullptr) {
            const unsigned long n = length < report->bytes.size() ? length : report->bytes.size();
            std::memcpy(buffer, report->bytes.data(), n);
        }
        delete report;
        return ok;
    }
}

void CHIDExecWin::endExchange() {
    unsigned long task = 0;
    {
        CThreadMutexGuard guard(m_reportLock);
        std::map<DWORD, unsigned long>::iterator mine = m_exchanges.find(::GetCurrentThreadId());
        if (mine == m_exchanges.end()) return;
        task = mine->second;
        m_exchanges.erase(mine);
        // Ending the task and dropping its reports happen under one lock, so a late pushReport
        // either has its report removed below or finds the task inactive and adds nothing.
        m_active.erase(task);
        for (std::list<CReport*>::iterator it = m_reports.begin(); it != m_reports.end();) {
            if ((*it)->task == task) {
                delete *it;
                it = m_reports.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The worker may be blocked on a full queue; this lets it look again and see that the exchange
    // is over.
    m_reportTaken.set();
    // The cached handle is the caller's again only once the worker has let go
    // of it: otherwise a close or reopen here races with the worker's own.
    waitFinished(task);
}

// Does nothing itself: running any queued routine is enough to end the worker's alertable sleep
// early.
VOID CALLBACK CHIDExecWin::wakeUp(ULONG_PTR) {}

void CHIDExecWin::waitFinished(unsigned long task) {
    {
        // The worker runs this task already (its writer saw it start): one
        // wake-up ends its wait for reports.
        CThreadMutexGuard guard(m_lock);
        if (m_thread == nullptr) return;  // stopped: the worker is gone
        ::QueueUserAPC(wakeUp, m_thread, 0);
    }
    for (;;) {
        {
            CThreadMutexGuard guard(m_reportLock);
            if (m_unfinished.count(task) == 0) return;
        }
        m_taskFinished.wait(50);
    }
}

void CHIDExecWin::waitStarted(unsigned long task) {
    for (;;) {
        {
            CThreadMutexGuard guard(m_reportLock);
            // Erasing both tests and consumes the mark, so each writer reacts only to its own
            // task.
            if (m_started.erase(task) != 0) return;
        }
        // Writers of several drives may wait: look again now and then.
        m_taskStarted.wait(50);
    }
}

bool CHIDExecWin::isActive(unsigned long task) {
    CThreadMutexGuard guard(m_reportLock);
    return m_active.count(task) != 0;
}

void CHIDExecWin::pushReport(unsigned long task, const unsigned char* bytes, unsigned long length) {
    for (;;) {
        {
            CThreadMutexGuard guard(m_reportLock);
            // Tested on every turn, so a full queue cannot hold the worker once the exchange has
            // ended.
            if (m_active.count(task) == 0) return;  // its exchange is over
            if (m_reports.size() < REPORT_QUEUE_CAPACITY) {
                CReport* report = new (std::nothrow) CReport;
                if (report == nullptr) return;
                report->task = task;
                if (bytes != nullptr) report->bytes.assign(bytes, bytes + length);
                m_reports.push_back(report);
                break;
            }
        }
        m_reportTaken.wait(100);
    }
    m_reportAdded.set();
}

VOID CALLBACK CHIDExecWin::onReadComplete(DWORD error, DWORD count, LPOVERLAPPED overlapped) {
    CReadRequest* request = CONTAINING_RECORD(overlapped, CReadRequest, overlapped);
    CHIDExecWin* self = g_transport;
    request->completed = true;
    request->error = error;
    if (self == nullptr || error != 0) return;
    // Under WOW64 the byte count is taken from the OVERLAPPED structure instead of the routine's
    // argument.
    DWORD bytes = self->m_isWow64 ? static_cast<DWORD>(overlapped->InternalHigh) : count;
    if (bytes > request->buffer.size()) bytes = static_cast<DWORD>(request->buffer.size());
    if (bytes == 0) return;
    // Rounds up to whole reports: 126 bytes give 2, and 127 would give 3. The buffer is a multiple
    // of 63 bytes, so the last record stays inside it.
    const unsigned long records = (bytes - 1) / kReportSize + 1;
    for (unsigned long i = 0; i < records; ++i) {
        self->pushReport(request->task, request->buffer.data() + i * kReportSize, kReportSize);
        ++self->m_received;
    }
}

void CHIDExecWin::runTask(CReadTask& task) {
    m_received = 0;
    CDeviceHandle& device = *task.handle;
    if (!device.isOpen()) device.open(0, -1);
    const HANDLE handle = device.get();

    ULONG buffers = 0;
    const BOOLEAN got = sysdev::HidD_GetNumInputBuffers(handle, &buffers);
    const BOOLEAN set = sysdev::HidD_SetNumInputBuffers(handle, INPUT_BUFFERS);
    if (!got || !set) {
        VEX_LOG_TRACE("error changing hid buff number from %d, b1:%d, b2:%d", static_cast<int>(buffers),
                      static_cast<int>(set), static_cast<int>(got));
    }
    {
        CThreadMutexGuard guard(m_reportLock);
        // Set once the handle has been prepared but before the first read is issued; a report
        // arriving in between is held by the HID driver's input buffers.
        m_started.insert(task.id);
    }
    m_taskStarted.set();

    CReadRequest* pending = nullptr;
    unsigned int tries = 0;
    while (m_received < task.count) {
        if (pending == nullptr) {
            pending = new (std::nothrow) CReadRequest;
            if (pending != nullptr) {
                std::memset(&pending->overlapped, 0, sizeof pending->overlapped);
                // Sized for what is still missing: with 10 reports expected the first read asks
                // for 630 bytes, and after one has arrived the next asks for 567.
                pending->buffer.assign((task.count - m_received) * kReportSize, 2);
                pending->task = task.id;
                pending->completed = false;
                pending->error = 0;
            }
            if (pending == nullptr ||
                !sysdev::ReadFileEx(handle, pending->buffer.data(), static_cast<DWORD>(pending->buffer.size()),
                                    &pending->overlapped, onReadComplete)) {
                VEX_LOG_TRACE("CHIDExecWinTask::operator read error");
                delete pending;
                pending = nullptr;
                pushReport(task.id, nullptr, 0);
                break;
            }
        }
        // Completion routines run on this thread and only during an alertable wait such as this
        // one, so m_received and the request's fields need no lock.
        const DWORD woke = ::SleepEx(READ_WAIT_MS, TRUE);
        if (pending->completed) {
            const bool failed = pending->error != 0;
            delete pending;
            pending = nullptr;
            // Any completion restarts the count, so READ_TRIES limits consecutive silent waits,
            // not the length of the whole task.
            tries = 0;
            if (failed) {
                VEX_LOG_TRACE("CHIDExecWinTask::operator read error");
                pushReport(task.id, nullptr, 0);
                break;
            }
            continue;
        }
        // The exchange is over (a failed write, for example): nobody waits.
        if (!isActive(task.id)) break;
        // A wake-up for another task's exchange: it does not count as a wait.
        if (woke == WAIT_IO_COMPLETION) continue;
        if (++tries >= READ_TRIES) {
            // The empty report makes the waiting readReport return false, which leads its exchange
            // to the reset.
            pushReport(task.id, nullptr, 0);
            break;
        }
    }
    if (pending != nullptr) {
        // Cancel the read and let its completion run before its memory goes.
        sysdev::CancelIo(handle);
        // Waits at most 50 turns of up to 100 ms, about 5 seconds, and alertably, since the
        // completion routine could not run otherwise.
        for (int i = 0; i < 50 && !pending->completed; ++i) ::SleepEx(100, TRUE);
        if (pending->completed) delete pending;  // else the system may still write into it: keep it
    }
    if (PlatformFactorySingleton::Instance()->getPlatformType() == CPlatformType::E_PLATFORM_WIN2003)
        sysdev::FlushFileBuffers(handle);
    // Closed at the end of each task, which is why the next one may have to open the device again.
    device.close();
}

}  // namespace vorn
