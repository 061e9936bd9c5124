#pragma once
// Turns an asynchronous SDK operation into a blocking call for a thread that
// owns windows: the operation reports to the synchroniser, and wait() keeps
// the thread's message queue empty until the report arrives.

#include "Noncopyable.h"
#include "StatusCallback.h"

#include <atomic>

namespace vorn {

class CStatusCallbackSynchronizer : public CStatusCallback, private CNoncopyable {
public:
    enum { MODALLOOP = 0x08, CONTINUEMODAL = 0x10 };

    CStatusCallbackSynchronizer();
    ~CStatusCallbackSynchronizer() override;

    // Record the status and end the wait; called on the operation's thread.
    void onDone(STATUS status) override;
    void onError(STATUS status, const wchar_t* text) override;

    // Returns at once with the recorded status when the result has arrived
    // already (104 when there is no private state). Otherwise removes the
    // thread's messages until the result arrives, sleeping 100 ms whenever the
    // queue is empty. Messages removed meanwhile are dropped, except WM_QUIT and
    // messages from WM_USER on, which are posted again in their order once the
    // wait ends.
    STATUS wait();

private:
    class Impl;
    Impl* m_pImpl;  // owned
    std::atomic<STATUS> m_status;
};

}  // namespace vorn
