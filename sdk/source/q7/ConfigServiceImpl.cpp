#include "ConfigServiceImpl.h"

#include "DeviceHandle.h"
#include "PrivateExec.h"
#include "Q7Commands.h"
#include "UFDImpl.h"

#include <new>

using vorn::STATUS;

namespace q7 {

namespace {

enum { MAX_DOMAINS = 32, NO_DOMAIN = 0xFF };

}  // namespace

vorn::CVEXAPI* CConfigServiceImpl::clone() const {
    return new (std::nothrow) CConfigServiceImpl(*this);
}

STATUS CConfigServiceImpl::validateDomain(vorn::CDeviceHandle& handle, vorn::CUFDImpl* device, unsigned char domain,
                                          unsigned char type) {
    if (device == nullptr ||
        dynamic_cast<CConfigServiceImpl*>(device->getService(makeServiceName(SERVICE_TYPE))) == nullptr)
        return vorn::kStatusNotSupported;
    if (!handle.isOpen() || domain == NO_DOMAIN) return vorn::kStatusIllegalDomainAddress;
    vorn::CQ7CfgGetDeviceCfgCmd configuration(MAX_DOMAINS);
    if (!vorn::executePrivateCommand(handle, configuration)) return vorn::kStatusCommunicationFailure;
    if (domain >= configuration.getDomainCount()) return vorn::kStatusIllegalDomainAddress;
    const unsigned char* record = configuration.getDomain(domain);
    if (record == nullptr) return vorn::kStatusCommunicationFailure;
    if (type == 0) return vorn::kStatusDomainTypeNotSupported;
    if (type == ANY_TYPE || type == record[0]) return vorn::kStatusOk;
    return vorn::kStatusDomainTypeNotSupported;
}

STATUS CConfigServiceImpl::validateDeviceDomain(vorn::CUFDImpl* device, unsigned char domain, unsigned char type) {
    if (device == nullptr) return vorn::kStatusNotSupported;
    vorn::CDeviceHandle handle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    handle.open(0, -1);
    return validateDomain(handle, device, domain, type);
}

}  // namespace q7
