#pragma once
// A smart-drive service this build has no class for: it keeps the type and
// version the drive announced, so that a lookup by type finds it.

#include "ServiceImpl.h"

namespace q7 {

class CUserServiceImpl : public vorn::CServiceImpl {
public:
    CUserServiceImpl(unsigned short serviceType, unsigned short version)
        : vorn::CServiceImpl(serviceType, version), m_serviceType(serviceType) {}

    vorn::CVEXAPI* clone() const override;
    unsigned short getServiceType() const { return m_serviceType; }

private:
    unsigned short m_serviceType;
};

}  // namespace q7
