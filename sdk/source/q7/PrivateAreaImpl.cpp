#include "PrivateAreaImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7PACommands.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/SecureSessionExec.h"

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

STATUS CPrivateAreaImpl::login(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                               const unsigned char* digest, TQ7SecureSessionExec& exec) {
    if (digest == nullptr) return vorn::kStatusWrongParameters;
    bool configured = false;
    STATUS status = isConfigured(handle, address, configured);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::login --- failed to test if configured");
        return status;
    }
    if (!configured) return vorn::kStatusConfigurationError;
    bool open = false;
    status = isLoggedIn(handle, address, open);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::login --- failed to test if logged in");
        return status;
    }
    if (open) return vorn::kStatusOk;
    vorn::CQ7_PRA_Open_Cmd command(domainOf(address), digest);
    return exec(address, command, handle);
}

STATUS CPrivateAreaImpl::logout(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address) {
    bool configured = false;
    STATUS status = isConfigured(handle, address, configured);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::logout --- failed to test if configured");
        return status;
    }
    if (!configured) return vorn::kStatusConfigurationError;
    bool open = false;
    status = isLoggedIn(handle, address, open);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::logout --- isLoggedIn failed");
        return status;
    }
    if (!open) return vorn::kStatusOk;
    const unsigned char domain = domainOf(address);
    if (domain == vorn::CDomainAddress::UNKNOWN_INDEX) return vorn::kStatusIllegalDomainAddress;
    vorn::CQ7_PRA_Close_Cmd command(domain);
    return vorn::executePrivateCommand(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

STATUS CPrivateAreaImpl::getAreaSizes(const vorn::CDomainAddress& address, unsigned long long& publicBytes,
                                      unsigned long long& privateBytes) {
    CPrivateAreaParams params = {};
    const STATUS status = getAreaInfo(address, params);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::getAreaSizes --- failed to validate domain");
        return status;
    }
    publicBytes = params.publicBytes;
    privateBytes = params.privateBytes;
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::getMinSize(const vorn::CDomainAddress& address, unsigned long long& bytes) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) {
        vorn::CQ7_PRA_GetConfigurationBoundaries_Cmd query(domainOf(address));
        if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
        bytes = static_cast<unsigned long long>(query.getValue()) * 512ULL;
        return vorn::kStatusOk;
    });
}

STATUS CPrivateAreaImpl::getCurNOA(const vorn::CDomainAddress& address, unsigned long& count) {
    CPrivateAreaParams params = {};
    const STATUS status = getAreaInfo(address, params);
    if (status == vorn::kStatusOk) count = params.attempts;
    return status;
}

STATUS CPrivateAreaImpl::getMaxNOA(unsigned long& count) {
    unsigned char fields[4] = {};
    unsigned long length = 0;
    const STATUS status = getServiceRootSpecificFields(SERVICE_TYPE, fields, sizeof fields, length);
    if (status != vorn::kStatusOk) return status;
    if (length == 0) return vorn::kStatusOk;
    count = 0;
    for (unsigned long i = 0; i < sizeof fields && i < length; ++i)
        count |= static_cast<unsigned long>(fields[i]) << (8 * i);
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::getClosestValidSize(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                             unsigned long long bytes, unsigned long long& valid) {
    const unsigned long long sectors = bytes / 512ULL;
    if (sectors > 0xFFFFFFFFULL) return vorn::kStatusWrongParameters;
    vorn::CQ7_PRA_CalcClosestValidSize_Cmd query(domainOf(address), static_cast<unsigned long>(sectors), 1);
    if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
    valid = static_cast<unsigned long long>(query.getSize()) * 512ULL;
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::getClosestValidSize(const vorn::CDomainAddress& address, unsigned long long bytes,
                                             unsigned long long& valid) {
    return onOwnHandle(address,
                       [&](vorn::CDeviceHandle& handle) { return getClosestValidSize(handle, address, bytes, valid); });
}

}  // namespace q7
