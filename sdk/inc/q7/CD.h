#pragma once
// The public handle of a smart drive's CD service (service type 6).

#include "DomainCfg.h"
#include "ServiceImpl.h"
#include "UFD.h"

namespace q7 {

class CCD : public vorn::CService {
public:
    enum { SERVICE_TYPE = 6 };

    CCD() : vorn::CService(SERVICE_TYPE, nullptr) {}
    explicit CCD(vorn::CUFDImpl* device) : vorn::CService(SERVICE_TYPE, device) {}
    explicit CCD(const vorn::CUFD& drive) : vorn::CService(SERVICE_TYPE, drive.getImpl()) {}
    explicit CCD(const vorn::CService& other) : vorn::CService(other) {}

    // The drive's CD domains; 501 without the service.
    vorn::STATUS getDomains(vorn::CDomainCfgList& list);
};

}  // namespace q7
