/*
 * Passes write protection and reconnecting on to the drive's "Utils API" service, either directly
 * or, when the caller runs a message queue, as an asynchronous operation that is awaited.
 */
#include "VexUtils.h"

#include "UFDImpl.h"
#include "VexWrapperCall.h"
#include "vex/UtilsImpl.h"

namespace vorn {

namespace {

vex::CUtilsImpl* utilitiesOf(CUFDImpl* device) {
    return device != nullptr ? dynamic_cast<vex::CUtilsImpl*>(device->getService("Utils API")) : nullptr;
}

}  // namespace

CVexUtils::CVexUtils(CUFDImpl* device) : m_pImpl(utilitiesOf(device)) {}

CVexUtils::CVexUtils(const CUFD& drive) : m_pImpl(utilitiesOf(drive.getImpl())) {}

STATUS CVexUtils::isWriteProtected(bool& on) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    return m_pImpl->isWriteProtected(on);
}

STATUS CVexUtils::disableWriteProtection(unsigned char protect, unsigned char unmount) {
    // An absent service gives kStatusNotConnected here, unlike the kStatusNotSupported of
    // isWriteProtected.
    if (m_pImpl == nullptr) return kStatusNotConnected;
    if (!messageQueueMode()) return m_pImpl->configureWriteProtection(protect, nullptr, unmount);
    return runSynchronised(
        [&](CStatusCallback* callback) { return m_pImpl->configureWriteProtectionAsync(protect, callback, unmount); });
}

bool CVexUtils::reconnect(bool detach) {
    if (m_pImpl == nullptr) return false;
    if (!messageQueueMode()) return m_pImpl->reconnect(true, detach, nullptr);
    // The start reports a bool, not a STATUS, so runSynchronised does not fit. A failed start
    // returns without waiting, since no report would come.
    CStatusCallbackSynchronizer synchronizer;
    if (!m_pImpl->reconnect(false, detach, &synchronizer)) return false;
    return synchronizer.wait() == kStatusOk;
}

}  // namespace vorn
