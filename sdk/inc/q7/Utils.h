#pragma once
// The public handle of a smart drive's utilities service (service type 20):
// write protection of a domain and the drive's reconnection.

#include "DomainCfg.h"
#include "ServiceImpl.h"
#include "UFD.h"

namespace q7 {

class CUtils : public vorn::CService {
public:
    enum { SERVICE_TYPE = 20 };
    // Options word: bit 0 set leaves the drive's volumes unlocked.
    enum { OPTION_NO_LOCK = 0x01 };

    CUtils() : vorn::CService(SERVICE_TYPE, nullptr) {}
    explicit CUtils(vorn::CUFDImpl* device) : vorn::CService(SERVICE_TYPE, device) {}
    explicit CUtils(const vorn::CUFD& drive) : vorn::CService(SERVICE_TYPE, drive.getImpl()) {}
    explicit CUtils(const vorn::CService& other) : vorn::CService(other) {}

    // Every operation: 501 without the service, else the service's status.
    vorn::STATUS isWriteProtected(const vorn::CDomainAddress& address, bool& on);
    vorn::STATUS configureWriteProtection(const vorn::CDomainAddress& address, bool on, unsigned long options);
    // Detach and attach, on the caller's thread.
    vorn::STATUS reconnect();
};

}  // namespace q7
