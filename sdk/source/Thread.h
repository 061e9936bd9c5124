#pragma once
// Worker-thread base with a start, stop, pause and resume protocol. The thread
// calls onStart once, then run() pass after pass while it may continue, then
// onStop once.

#include <windows.h>

namespace vorn {

class CThreadImpl;

class CThread {
public:
    CThread();
    // Destroys the thread record without stopping the thread: the owner stops
    // it first.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread and waits until onStart has run. False when it is
    // already running, cannot be created, or onStart failed.
    bool start();
    // Ends the loop after the current pass and waits for onStop. Nothing
    // happens when the thread is not running.
    void stop();
    // As stop(), waiting at most timeoutMs; true when the thread has stopped
    // (or was not running).
    bool stop(DWORD timeoutMs);
    // Asks the loop to end without waiting.
    void signalStop();
    // Blocks the loop after its current pass; isRunning stays true.
    bool pause();
    bool resume();
    bool isRunning() const;

protected:
    // One pass of the thread's work; paces itself.
    virtual void run() = 0;
    // Run on the new thread before the first pass.
    virtual void onStart() {}
    // Run on the thread after the last pass.
    virtual void onStop() {}

private:
    friend class CThreadImpl;
    CThreadImpl* m_impl;  // owned
};

}  // namespace vorn
