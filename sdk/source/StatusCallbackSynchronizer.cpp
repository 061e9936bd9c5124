/*
 * Lets a thread block on an operation that reports through a callback. The operation's thread
 * records its result in a reference-counted Impl, and wait() polls that state while it empties the
 * caller's message queue. Shares count twice: as references that keep the state alive, and as
 * operation holds whose last release produces a report if none came. The fields are atomics
 * because reports and the wait run on different threads without a lock.
 */
#include "StatusCallbackSynchronizer.h"

#include "LogHandler.h"

#include <atomic>
#include <new>
#include <vector>

namespace vorn {

class CStatusCallbackSynchronizer::Impl {
public:
    void addRef() { m_references.fetch_add(1); }
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. The object may be gone afterwards and must not be touched.
    void release() {
        if (m_references.fetch_sub(1) == 1) delete this;
    }

    // The first report of a wait is recorded; later ones are dropped.
    void report(STATUS status) {
        // Set before the first-report test, so that even a dropped report keeps endShare from
        // adding a 104 of its own.
        m_operationReported.store(true);
        bool expected = false;
        if (!m_reported.compare_exchange_strong(expected, true)) return;
        // The status is stored before the signal, so a waiter that sees m_signalled reads the
        // status that belongs to it.
        m_status.store(status);
        m_signalled.store(true);
        m_nFlags.fetch_and(~static_cast<unsigned int>(CONTINUEMODAL));
    }

    // Shares taken by an operation: the first one starts the operation, the
    // last one to go ends it, with 104 when nothing was reported.
    void beginShare() {
        // Two shares take the count 0, 1, 2 and back to 0. Only the call that finds 0 here starts
        // an operation, and only the one that finds 1 in endShare ends it.
        if (m_operations.fetch_add(1) == 0) m_operationReported.store(false);
    }
    void endShare() {
        if (m_operations.fetch_sub(1) != 1 || m_operationReported.load()) return;
        VEX_LOG_ERROR("CStatusCallbackSynchronizer --- operation ended without a report");
        report(kStatusErrorOccured);
    }

    // Starts at 1 for the synchroniser itself, whose destructor gives that reference back.
    std::atomic<long> m_references{1};
    std::atomic<long> m_operations{0};
    std::atomic<bool> m_operationReported{false};
    std::atomic<bool> m_reported{false};
    std::atomic<bool> m_signalled{false};
    std::atomic<unsigned int> m_nFlags{0};
    std::atomic<STATUS> m_status{kStatusErrorOccured};
};

namespace {

// The operation's share of the state: reports go to the state, which lives
// until the last share is gone.
class CSharedReport : public CStatusCallback {
public:
    explicit CSharedReport(CStatusCallbackSynchronizer::Impl* state) : m_state(state) {
        m_state->addRef();
        m_state->beginShare();
    }
    ~CSharedReport() override {
        // Must come before release(), which may delete the state that endShare still uses.
        m_state->endShare();
        m_state->release();
    }
    CStatusCallbackSynchronizer::Impl* state() const { return m_state; }
    CSharedReport(const CSharedReport&) = delete;
    CSharedReport& operator=(const CSharedReport&) = delete;

    void onDone(STATUS status) override {
        VEX_LOG_DEBUG("CStatusCallbackSynchronizer::onDone --- signal");
        m_state->report(status);
    }
    void onError(STATUS status, const wchar_t*) override {
        VEX_LOG_DEBUG("CStatusCallbackSynchronizer::onError --- signal, status: %s", getStatusName(status));
        m_state->report(status);
    }

private:
    CStatusCallbackSynchronizer::Impl* m_state;
};

// WM_QUIT and the application's and SDK's own messages survive a wait.
bool isKeptMessage(const MSG& message) {
    // WM_QUIT (0x0012) lies below WM_USER (0x0400) and needs its own test; the second test also
    // covers WM_APP and registered messages.
    return message.message == WM_QUIT || message.message >= WM_USER;
}

void repost(const std::vector<MSG>& kept) {
    for (const MSG& message : kept) {
        // Messages posted to the thread, WM_QUIT among them, have no window and go back to the
        // thread's queue.
        if (message.hwnd != nullptr) {
            PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
        } else {
            PostThreadMessageW(GetCurrentThreadId(), message.message, message.wParam, message.lParam);
        }
    }
}

}  // namespace

// The allocation may yield null instead of throwing, which is why the other methods test m_pImpl
// first.
CStatusCallbackSynchronizer::CStatusCallbackSynchronizer() : m_pImpl(new (std::nothrow) Impl) {
    vex_assert(m_pImpl);
}

CStatusCallbackSynchronizer::~CStatusCallbackSynchronizer() {
    if (m_pImpl != nullptr) m_pImpl->release();
}

void CStatusCallbackSynchronizer::onDone(STATUS status) {
    if (m_pImpl == nullptr) {
        VEX_LOG_ERROR("CStatusCallbackSynchronizer::onDone --- no implementation");
        return;
    }
    VEX_LOG_DEBUG("CStatusCallbackSynchronizer::onDone --- signal");
    m_pImpl->report(status);
}

void CStatusCallbackSynchronizer::onError(STATUS status, const wchar_t*) {
    if (m_pImpl == nullptr) {
        VEX_LOG_ERROR("CStatusCallbackSynchronizer::onError --- no implementation");
        return;
    }
    VEX_LOG_DEBUG("CStatusCallbackSynchronizer::onError --- signal, status: %s", getStatusName(status));
    m_pImpl->report(status);
}

CStatusCallback* CStatusCallbackSynchronizer::share() {
    if (m_pImpl == nullptr) return nullptr;
    return new (std::nothrow) CSharedReport(m_pImpl);
}

CStatusCallback* CStatusCallbackSynchronizer::shareOf(CStatusCallback* callback) {
    if (CStatusCallbackSynchronizer* synchronizer = dynamic_cast<CStatusCallbackSynchronizer*>(callback))
        return synchronizer->share();
    // Sharing a share uses the same state, so the operation ends only when the last of them is
    // deleted.
    if (CSharedReport* shared = dynamic_cast<CSharedReport*>(callback))
        return new (std::nothrow) CSharedReport(shared->state());
    return nullptr;
}

CStatusCallbackShare::CStatusCallbackShare(CStatusCallback* callback)
    : m_callback(callback), m_share(CStatusCallbackSynchronizer::shareOf(callback)) {}

CStatusCallbackShare::~CStatusCallbackShare() {
    // Deleting null does nothing; deleting the last share can itself trigger the 104 report.
    delete m_share;
}

STATUS CStatusCallbackSynchronizer::wait(DWORD boundMs) {
    if (m_pImpl == nullptr) return kStatusErrorOccured;
    if (m_pImpl->m_signalled.load()) return m_pImpl->m_status.load();

    if (m_pImpl->m_nFlags.load() & MODALLOOP) logAssertion("!(m_nFlags & MODALLOOP)", VEX_SOURCE_FILE, __LINE__);
    m_pImpl->m_nFlags.fetch_or(MODALLOOP | CONTINUEMODAL);

    std::vector<MSG> kept;
    const DWORD start = GetTickCount();
    // A result that arrives between the first test and setting CONTINUEMODAL
    // has cleared nothing; the signalled flag still ends the loop.
    while ((m_pImpl->m_nFlags.load() & CONTINUEMODAL) != 0 && !m_pImpl->m_signalled.load()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. With the 100 ms sleep below, a wait can overrun its bound by about that
        // much.
        if (boundMs != INFINITE && GetTickCount() - start >= boundMs) {
            VEX_LOG_ERROR("CStatusCallbackSynchronizer::wait --- no report within %d ms", static_cast<int>(boundMs));
            break;
        }
        MSG message;
        // Removed messages are not dispatched, so window procedures do not see them during the
        // wait; PeekMessageW still delivers messages sent from other threads.
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (isKeptMessage(message)) {
                // A failed allocation costs this one message but does not leave the wait with
                // MODALLOOP still set.
                try {
                    kept.push_back(message);
                } catch (...) {
                }
            }
        } else {
            Sleep(100);
        }
    }

    m_pImpl->m_nFlags.fetch_and(~static_cast<unsigned int>(MODALLOOP | CONTINUEMODAL));
    if (m_pImpl->m_signalled.load()) {
        // Ready for another operation.
        m_pImpl->m_signalled.store(false);
        // Reopened only after m_signalled is cleared; the other way round, a new report could slip
        // in and have its signal erased.
        m_pImpl->m_reported.store(false);
    } else {
        // Gave up: a late report of this operation is dropped.
        m_pImpl->m_reported.store(true);
    }
    const STATUS status = m_pImpl->m_status.load();
    // Posted only after the loop, which would otherwise fetch the same messages again.
    repost(kept);
    return status;
}

}  // namespace vorn
