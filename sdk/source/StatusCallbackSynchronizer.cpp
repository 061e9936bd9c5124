#include "StatusCallbackSynchronizer.h"

#include "LogHandler.h"

#include <windows.h>

#include <new>
#include <vector>

namespace vorn {

class CStatusCallbackSynchronizer::Impl {
public:
    std::atomic<bool> m_signalled{false};
    std::atomic<unsigned int> m_nFlags{0};
};

namespace {

// WM_QUIT and the application's and SDK's own messages survive a wait.
bool isKeptMessage(const MSG& message) {
    return message.message == WM_QUIT || message.message >= WM_USER;
}

void repost(const std::vector<MSG>& kept) {
    for (const MSG& message : kept) {
        if (message.hwnd != nullptr) {
            PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
        } else {
            PostThreadMessageW(GetCurrentThreadId(), message.message, message.wParam, message.lParam);
        }
    }
}

}  // namespace

CStatusCallbackSynchronizer::CStatusCallbackSynchronizer()
    : m_pImpl(new (std::nothrow) Impl), m_status(kStatusErrorOccured) {
    vex_assert(m_pImpl);
}

CStatusCallbackSynchronizer::~CStatusCallbackSynchronizer() {
    delete m_pImpl;
}

void CStatusCallbackSynchronizer::onDone(STATUS status) {
    if (m_pImpl == nullptr) {
        VEX_LOG_ERROR("CStatusCallbackSynchronizer::onDone --- no implementation");
        return;
    }
    VEX_LOG_DEBUG("CStatusCallbackSynchronizer::onDone --- signal");
    m_status.store(status);
    m_pImpl->m_signalled.store(true);
    m_pImpl->m_nFlags.fetch_and(~static_cast<unsigned int>(CONTINUEMODAL));
}

void CStatusCallbackSynchronizer::onError(STATUS status, const wchar_t* text) {
    if (m_pImpl == nullptr) {
        VEX_LOG_ERROR("CStatusCallbackSynchronizer::onError --- no implementation");
        return;
    }
    VEX_LOG_DEBUG("CStatusCallbackSynchronizer::onError --- signal, status: %s", getStatusName(status));
    m_status.store(status);
    m_pImpl->m_signalled.store(true);
    m_pImpl->m_nFlags.fetch_and(~static_cast<unsigned int>(CONTINUEMODAL));
}

STATUS CStatusCallbackSynchronizer::wait() {
    if (m_pImpl == nullptr || m_pImpl->m_signalled.load()) return m_status.load();

    if (m_pImpl->m_nFlags.load() & MODALLOOP) logAssertion("!(m_nFlags & MODALLOOP)", VEX_SOURCE_FILE, __LINE__);
    m_pImpl->m_nFlags.fetch_or(MODALLOOP | CONTINUEMODAL);

    std::vector<MSG> kept;
    // A result that arrives between the first test and setting CONTINUEMODAL
    // has cleared nothing; the signalled flag still ends the loop.
    while ((m_pImpl->m_nFlags.load() & CONTINUEMODAL) != 0 && !m_pImpl->m_signalled.load()) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (isKeptMessage(message)) {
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
    m_pImpl->m_signalled.store(false);
    repost(kept);
    return m_status.load();
}

}  // namespace vorn
