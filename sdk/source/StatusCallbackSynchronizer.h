#pragma once
// Turns an asynchronous SDK operation into a blocking call for a thread that
// owns windows: the operation reports to the synchroniser, and wait() keeps
// the thread's message queue empty until the report arrives.
//
// The state is reference-counted: share() hands the operation a callback of
// its own that keeps the state alive until the operation deletes it, so a
// wait that gave up never leaves the operation reporting to a dead object.
// Only the first report of an operation counts, and an operation whose
// shares are all gone without any report reports 104.

#include "Noncopyable.h"
#include "StatusCallback.h"

#include <windows.h>

namespace vorn {

class CStatusCallbackSynchronizer : public CStatusCallback, private CNoncopyable {
public:
    enum { MODALLOOP = 0x08, CONTINUEMODAL = 0x10 };

    CStatusCallbackSynchronizer();
    ~CStatusCallbackSynchronizer() override;

    // Record the status and end the wait; called on the operation's thread.
    // A report after the first one of the same wait is ignored.
    void onDone(STATUS status) override;
    void onError(STATUS status, const wchar_t* text) override;

    // A new callback, owned by the caller, that reports to this synchroniser
    // and holds a share of its state until it is deleted. Null without state
    // or memory.
    CStatusCallback* share();
    // A new share of callback's state when it is a synchroniser or a share of
    // one (owned by the caller), else null.
    static CStatusCallback* shareOf(CStatusCallback* callback);

    // Returns at once with the recorded status when the result has arrived
    // already (104 when there is no private state). Otherwise removes the
    // thread's messages until the result arrives or boundMs pass (then the
    // status recorded so far, 104 when none), sleeping 100 ms whenever the
    // queue is empty. Messages removed meanwhile are dropped, except WM_QUIT and
    // messages from WM_USER on, which are posted again in their order once the
    // wait ends.
    STATUS wait(DWORD boundMs = INFINITE);

    class Impl;

private:
    Impl* m_pImpl;  // one reference held
};

// An asynchronous operation's hold on its status callback for as long as the
// holder lives: a synchroniser (or a share of one) is replaced by a share of
// its own, any other callback is passed on as it is.
class CStatusCallbackShare : private CNoncopyable {
public:
    CStatusCallbackShare(CStatusCallback* callback);
    ~CStatusCallbackShare();

    CStatusCallback* get() const { return m_share != nullptr ? m_share : m_callback; }

private:
    CStatusCallback* m_callback;  // not owned
    CStatusCallback* m_share;     // owned
};

}  // namespace vorn
