/*
 * Forwards the public private-area and trusted-login calls to the drive's service implementations.
 * Each method casts getImpl() to the class it needs and answers kStatusNotSupported when the cast
 * gives null; otherwise the implementation's status goes back unchanged. The layer keeps no state
 * of its own. What it adds is the translation of option bits into booleans and, for the minimum
 * size, the choice of a domain.
 */
#include "q7/PrivateArea.h"

#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/TrustedImpl.h"

#include <cstring>

namespace q7 {

namespace {

// The option bit is negative, so options of 0 mean that the volumes are to be locked.
bool locks(unsigned long options) {
    return (options & CPrivateArea::OPTION_NO_LOCK) == 0;
}

// The drive's first data domain; index 0 when the drive lists none.
vorn::CDomainAddress firstDataDomain(vorn::CUFDImpl* device) {
    vorn::CDomainAddress address;
    // The address is cleared first because it is returned as it stands when the service is
    // missing, the listing fails or the list is empty.
    std::memset(&address, 0, sizeof address);
    CConfigServiceImpl* config = device == nullptr
                                     ? nullptr
                                     : dynamic_cast<CConfigServiceImpl*>(device->getService(
                                           vorn::CServiceImpl::makeServiceName(CConfigServiceImpl::SERVICE_TYPE)));
    vorn::CDomainCfgList domains;
    if (config != nullptr && config->getDomainsOfType(CPrivateAreaImpl::DATA_DOMAIN, domains) == vorn::kStatusOk &&
        domains.size() > 0)
        domains.at(0).getDriveAndName(&address);
    return address;
}

}  // namespace

CPrivateAreaImpl* CPrivateArea::impl() const {
    // dynamic_cast gives null both for a null implementation and for one of another class, so one
    // null test in each caller covers both cases.
    return dynamic_cast<CPrivateAreaImpl*>(getImpl());
}

vorn::STATUS CPrivateArea::getAreaParameters(const vorn::CDomainAddress& address, CPrivateAreaParams& params) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    return area->getAreaInfo(address, params);
}

vorn::STATUS CPrivateArea::login(const vorn::CDomainAddress& address, const wchar_t* password, unsigned long options) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // Of the option bits, login and logout look at OPTION_NO_LOCK and ignore the rest.
    return area->login(address, password, locks(options));
}

vorn::STATUS CPrivateArea::logout(const vorn::CDomainAddress& address, unsigned long options) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    return area->logout(address, locks(options));
}

vorn::STATUS CPrivateArea::configure(const vorn::CDomainAddress& address, const vorn::CPrivateAreaConfig& config,
                                     vorn::CProgressCallback* progress, unsigned long options) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // Options of 0 give lock, no force and format. OPTION_FORCE | OPTION_NO_FORMAT gives lock,
    // force and no format. The null is the status callback, so a caller of this method learns of
    // failures from the returned status alone.
    return area->configure(address, config, progress, nullptr, locks(options), (options & OPTION_FORCE) != 0,
                           (options & OPTION_NO_FORMAT) == 0);
}

vorn::STATUS CPrivateArea::getHint(const vorn::CDomainAddress& address, wchar_t* buffer, unsigned long& length) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    return area->getHint(address, buffer, length);
}

vorn::STATUS CPrivateArea::setHint(const vorn::CDomainAddress& address, const wchar_t* hint) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // The false keeps the domain check on, so a hint is stored only for a domain that validates as
    // a data domain.
    return area->setHint(address, hint, false);
}

vorn::STATUS CPrivateArea::getAreaSizes(const vorn::CDomainAddress& address, unsigned long long& publicBytes,
                                        unsigned long long& privateBytes) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    return area->getAreaSizes(address, publicBytes, privateBytes);
}

vorn::STATUS CPrivateArea::getMinSize(unsigned long long& bytes) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // The caller names no domain, so the boundary is asked of the first data domain. On a drive
    // with several data domains the answer is therefore the one given for the first.
    return area->getMinSize(firstDataDomain(area->getData()), bytes);
}

vorn::STATUS CPrivateArea::isLoggedIn(const vorn::CDomainAddress& address, bool& open) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    return area->isLoggedIn(address, open);
}

vorn::STATUS CPrivateArea::isSecured(const vorn::CDomainAddress& address, bool& secured) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // Secured means here that the domain has a private area of more than 0 sectors. It says
    // nothing about whether that area is open now; isLoggedIn answers that.
    return area->isConfigured(address, secured);
}

vorn::STATUS CPrivateArea::changePassword(const vorn::CDomainAddress& address, const wchar_t* oldPassword,
                                          const wchar_t* newPassword, const wchar_t* hint) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // The hint is part of the change: the implementation refuses a null hint just as it refuses a
    // null password.
    return area->changePassword(address, oldPassword, newPassword, hint);
}

vorn::STATUS CPrivateArea::getFixFormatSize(const vorn::CDomainAddress& address, unsigned long long bytes,
                                            unsigned long long& valid) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // The size is cut down to whole 512-byte sectors before the drive is asked for the closest
    // valid one, and the result is in bytes again.
    return area->getClosestValidSize(address, bytes, valid);
}

vorn::STATUS CPrivateArea::getCurNOA(const vorn::CDomainAddress& address, unsigned long& count) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    return area->getCurNOA(address, count);
}

vorn::STATUS CPrivateArea::getMaxNOA(unsigned long& count) {
    CPrivateAreaImpl* area = impl();
    if (area == nullptr) return vorn::kStatusNotSupported;
    // No address is needed, since the limit is read from the service's own fields and not from a
    // domain.
    return area->getMaxNOA(count);
}

vorn::STATUS CTrusted::createDeviceId(const vorn::CDomainAddress& address, const wchar_t* password,
                                      const unsigned char* hostAccountId, unsigned char* trustedHostId) {
    CTrustedImpl* trusted = dynamic_cast<CTrustedImpl*>(getImpl());
    if (trusted == nullptr) return vorn::kStatusNotSupported;
    return trusted->createDeviceId(address, password, hostAccountId, trustedHostId);
}

vorn::STATUS CTrusted::login(const vorn::CDomainAddress& address, const unsigned char* hostAccountId,
                             const unsigned char* trustedHostId, unsigned long options) {
    CTrustedImpl* trusted = dynamic_cast<CTrustedImpl*>(getImpl());
    if (trusted == nullptr) return vorn::kStatusNotSupported;
    return trusted->login(address, hostAccountId, trustedHostId, locks(options));
}

}  // namespace q7
