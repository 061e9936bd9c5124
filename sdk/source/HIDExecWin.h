#pragma once
// The HID transport: writes 63-byte output reports on the caller's thread and
// collects the drive's 63-byte input reports on one worker thread with
// overlapped reads whose completion routines run during the worker's
// alertable waits. One per process, made by the platform factory.

#include "BlockingQueue.h"
#include "Event.h"
#include "HIDExec.h"
#include "ThreadMutex.h"

#include <list>
#include <map>
#include <set>
#include <vector>

namespace vorn {

class CDeviceHandle;

class CHIDExecWin : public CHIDExec {
public:
    enum { REPORT_QUEUE_CAPACITY = 256, TASK_QUEUE_CAPACITY = 100, INPUT_BUFFERS = 128 };
    enum { READ_WAIT_MS = 500, READ_TRIES = 20 };

    CHIDExecWin();
    ~CHIDExecWin() override;

    // Writes 0 into header byte 15.
    void prepare(CHIDCommand& command) override;
    bool writeReport(CDeviceHandle& handle, const unsigned char* report, CHIDCommand& command,
                     unsigned long expected) override;
    // The handle argument is not used: reports come from the worker.
    bool readReport(HANDLE handle, unsigned char* buffer, unsigned long length) override;
    void endExchange() override;

    bool isRunning() const { return m_running != 0; }

private:
    // One input report of a task (an empty one stands for a failed read).
    struct CReport {
        unsigned long task;
        std::vector<unsigned char> bytes;
    };
    struct CReadTask {
        // The handle manager's cached handle, held until the task is done.
        TSharedPtr<CDeviceHandle> handle;
        unsigned long count;
        unsigned long id;
    };
    struct CReadRequest;

    void start();
    void stop();
    static DWORD WINAPI threadProc(LPVOID parameter);
    void loop();
    void runTask(CReadTask& task);
    void pushReport(unsigned long task, const unsigned char* bytes, unsigned long length);
    bool isActive(unsigned long task);
    // Waits until the worker has prepared the task's read.
    void waitStarted(unsigned long task);
    // Wakes the worker from its alertable wait and waits until it is done
    // with the task: it no longer uses the cached handle or the read's memory.
    void waitFinished(unsigned long task);
    static VOID CALLBACK wakeUp(ULONG_PTR parameter);
    static VOID CALLBACK onReadComplete(DWORD error, DWORD count, LPOVERLAPPED overlapped);

    // Input reports by task: each exchange pops only its own task's reports,
    // so exchanges with different drives never take each other's.
    std::list<CReport*> m_reports;
    CEvent m_reportAdded;
    CEvent m_reportTaken;
    CThreadMutex m_reportLock;                   // guards m_reports, m_exchanges and m_active
    std::map<DWORD, unsigned long> m_exchanges;  // thread -> task of its exchange
    std::set<unsigned long> m_active;            // tasks whose exchange goes on
    std::set<unsigned long> m_started;           // tasks whose read is prepared, until their writer sees it
    std::set<unsigned long> m_unfinished;        // tasks queued and not yet done by the worker
    bool m_isWow64;
    unsigned long m_received;
    CEvent m_taskStarted;
    CEvent m_taskFinished;
    CEvent m_threadStarted;
    CThreadMutex m_lock;
    volatile LONG m_running;
    TBlockingQueue<CReadTask> m_tasks;
    HANDLE m_thread;
    volatile LONG m_nextTask;
};

}  // namespace vorn
