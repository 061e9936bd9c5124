#pragma once
// The smart drive's configuration service (service type 4): the drive's
// domains. The other smart-drive services check the domain an operation
// names through its validation.

#include "ServiceImpl.h"

namespace vorn {
class CDeviceHandle;
}

namespace q7 {

class CConfigServiceImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 4 };
    enum { ANY_TYPE = 5 };

    CConfigServiceImpl(unsigned short version, vorn::CUFDImpl* device)
        : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

    vorn::CVEXAPI* clone() const override;

    // 0 when the index names a configured domain of the type (5: any type).
    // 501 without a drive or a configuration service of the drive; 108 for
    // 0xFF, an index not below the domain count, or a handle that is not
    // open (nothing is sent then); 107 for type 0 or another type; 200 when
    // the configuration cannot be read.
    static vorn::STATUS validateDomain(vorn::CDeviceHandle& handle, vorn::CUFDImpl* device, unsigned char domain,
                                       unsigned char type);
    // The same on a handle of its own to the drive.
    static vorn::STATUS validateDeviceDomain(vorn::CUFDImpl* device, unsigned char domain, unsigned char type);
};

}  // namespace q7
