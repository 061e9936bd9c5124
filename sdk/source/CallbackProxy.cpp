/*
 * Forwards status and progress calls to an optional target; a null target makes each call do
 * nothing.
 */
#include "CallbackProxy.h"

#include <cstdint>

namespace vorn {

void CStatusCallbackSafeProxy::onDone(STATUS status) {
    if (m_target == nullptr) return;
    try {
        m_target->onDone(status);
    } catch (...) {
    }
}

void CStatusCallbackSafeProxy::onError(STATUS status, const wchar_t* text) {
    if (m_target == nullptr) return;
    try {
        m_target->onError(status, text);
    } catch (...) {
    }
}

void CProgressCallbackSafeProxy::onProgress(unsigned short percent) {
    if (m_target == nullptr) return;
    try {
        m_target->onProgress(percent);
    } catch (...) {
    }
}

void CProgressCallbackScopeProxy::onProgress(unsigned short percent) {
    if (m_target == nullptr) return;
    const std::uint32_t span = m_to - m_from;
    // Multiplied in 64 bits so that the product cannot wrap. From 20 to 60, a step at 50 percent
    // reports 20 + 40 * 50 / 100 = 40.
    std::uint64_t value = m_from + static_cast<std::uint64_t>(span) * percent / 100;
    if (value > 100) value = 100;
    m_target->onProgress(static_cast<unsigned short>(value));
}

}  // namespace vorn
