/*
 * Forwards each call to the CUtilsImpl behind the service handle. A handle with another
 * implementation, or none, makes the cast give null, and the call returns kStatusNotSupported.
 */
#include "q7/Utils.h"

#include "q7/UtilsImpl.h"

namespace q7 {

namespace {

CUtilsImpl* utilitiesOf(const vorn::CService& handle) {
    return dynamic_cast<CUtilsImpl*>(handle.getImpl());
}

}  // namespace

vorn::STATUS CUtils::isWriteProtected(const vorn::CDomainAddress& address, bool& on) {
    CUtilsImpl* utils = utilitiesOf(*this);
    if (utils == nullptr) return vorn::kStatusNotSupported;
    return utils->isWriteProtected(address, on);
}

vorn::STATUS CUtils::configureWriteProtection(const vorn::CDomainAddress& address, bool on, unsigned long options) {
    CUtilsImpl* utils = utilitiesOf(*this);
    if (utils == nullptr) return vorn::kStatusNotSupported;
    // The option is negative and the parameter positive: locking is the default, and
    // OPTION_NO_LOCK turns it off.
    return utils->configureWriteProtection(address, on, (options & OPTION_NO_LOCK) == 0);
}

vorn::STATUS CUtils::reconnect() {
    CUtilsImpl* utils = utilitiesOf(*this);
    if (utils == nullptr) return vorn::kStatusNotSupported;
    return utils->reconnect(true, 1, nullptr);
}

}  // namespace q7
