#include "PrivateAreaImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7PACommands.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"

#include <new>

using vorn::STATUS;

namespace q7 {

CPrivateAreaImpl::CPrivateAreaImpl(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

CPrivateAreaImpl::CPrivateAreaImpl(unsigned short serviceType, unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(serviceType, version, device) {}

vorn::CVEXAPI* CPrivateAreaImpl::clone() const {
    return new (std::nothrow) CPrivateAreaImpl(*this);
}

unsigned char CPrivateAreaImpl::domainOf(const vorn::CDomainAddress& address) const {
    vorn::CDomainAddress resolved = address;
    return vorn::resolveDomainIndex(&resolved, getData());
}

STATUS CPrivateAreaImpl::queryArea(vorn::CDeviceHandle& handle, unsigned char domain, unsigned long words[4]) {
    if (domain == vorn::CDomainAddress::UNKNOWN_INDEX) return vorn::kStatusIllegalDomainAddress;
    vorn::CQ7_PRA_GetAreaParameters_Cmd query(domain);
    if (!vorn::executePrivateCommand(handle, query)) {
        VEX_LOG_ERROR("Q7: CPrivateAreaImpl: Execution GetAreaParameters private command failure");
        return vorn::kStatusCommunicationFailure;
    }
    words[0] = query.size();
    words[1] = query.flags();
    words[2] = query.isFlagSet() ? 1 : 0;
    words[3] = query.getParam3();
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::isLoggedIn(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& open) {
    unsigned long words[4] = {};
    const STATUS status = queryArea(handle, domainOf(address), words);
    if (status == vorn::kStatusOk) open = words[2] != 0;
    return status;
}

STATUS CPrivateAreaImpl::isConfigured(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                      bool& configured) {
    unsigned long words[4] = {};
    const STATUS status = queryArea(handle, domainOf(address), words);
    if (status == vorn::kStatusOk) configured = words[1] != 0;
    return status;
}

template <class Query>
STATUS CPrivateAreaImpl::onOwnHandle(const vorn::CDomainAddress& address, Query query) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CPrivateAreaImpl: Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    const STATUS valid = CConfigServiceImpl::validateDomain(handle, getData(), domainOf(address), DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    return query(handle);
}

STATUS CPrivateAreaImpl::isLoggedIn(const vorn::CDomainAddress& address, bool& open) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) { return isLoggedIn(handle, address, open); });
}

STATUS CPrivateAreaImpl::isConfigured(const vorn::CDomainAddress& address, bool& configured) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) { return isConfigured(handle, address, configured); });
}

STATUS CPrivateAreaImpl::getAreaInfo(const vorn::CDomainAddress& address, CPrivateAreaParams& params) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) {
        unsigned long words[4] = {};
        const STATUS status = queryArea(handle, domainOf(address), words);
        if (status != vorn::kStatusOk) return status;
        const unsigned long long total = words[0], privateSectors = words[1];
        params.publicBytes = (total > privateSectors ? total - privateSectors : 0) * 512ULL;
        params.privateBytes = privateSectors * 512ULL;
        params.open = static_cast<unsigned char>(words[2]);
        params.attempts = words[3];
        return vorn::kStatusOk;
    });
}

}  // namespace q7
