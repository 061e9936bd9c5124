#pragma once
// The smart drive's private area (service type 12; the trusted host's
// service type 14 derives from it): the state of a data domain's private
// area as the drive reports it (the area-parameters query, always sent
// plainly).

#include "DomainCfg.h"
#include "ServiceImpl.h"

namespace vorn {
class CDeviceHandle;
}

namespace q7 {

struct CPrivateAreaParams {
    unsigned long long publicBytes;   // (total - private) x 512
    unsigned long long privateBytes;  // private x 512
    unsigned char open;
    unsigned long attempts;  // failed login attempts
};

class CPrivateAreaImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 12 };
    enum { DATA_DOMAIN = 2 };

    CPrivateAreaImpl(unsigned short version, vorn::CUFDImpl* device);

    vorn::CVEXAPI* clone() const override;

    // On an open handle: 108 for an address that names no domain, 200 when
    // the query fails; else 0 with the flag (the area is open / has a
    // private part).
    virtual vorn::STATUS isLoggedIn(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& open);
    virtual vorn::STATUS isConfigured(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                      bool& configured);

    // The same on a handle of their own, after the address is validated as a
    // data domain (its failure returned); 200 when no handle opens.
    vorn::STATUS isLoggedIn(const vorn::CDomainAddress& address, bool& open);
    vorn::STATUS isConfigured(const vorn::CDomainAddress& address, bool& configured);
    // Sizes in bytes (64-bit), open flag and failed attempts.
    vorn::STATUS getAreaInfo(const vorn::CDomainAddress& address, CPrivateAreaParams& params);

protected:
    CPrivateAreaImpl(unsigned short serviceType, unsigned short version, vorn::CUFDImpl* device);

    // The address's domain index, resolved from its drive letter when unknown.
    unsigned char domainOf(const vorn::CDomainAddress& address) const;

private:
    vorn::STATUS queryArea(vorn::CDeviceHandle& handle, unsigned char domain, unsigned long words[4]);
    template <class Query>
    vorn::STATUS onOwnHandle(const vorn::CDomainAddress& address, Query query);
};

}  // namespace q7
