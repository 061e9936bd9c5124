#pragma once
// The public handle of a smart drive's configuration service (service type 4).

#include "DomainCfg.h"
#include "ServiceImpl.h"
#include "UFD.h"

namespace q7 {

class CConfigService : public vorn::CService {
public:
    enum { SERVICE_TYPE = 4 };

    CConfigService() : vorn::CService(SERVICE_TYPE, nullptr) {}
    explicit CConfigService(vorn::CUFDImpl* device) : vorn::CService(SERVICE_TYPE, device) {}
    explicit CConfigService(const vorn::CUFD& drive) : vorn::CService(SERVICE_TYPE, drive.getImpl()) {}
    explicit CConfigService(const vorn::CService& other) : vorn::CService(other) {}

    // Every domain of the drive, read on a handle of the service's own; 501
    // without the service.
    vorn::STATUS getDomains(vorn::CDomainCfgList& list);
};

}  // namespace q7
