#pragma once
// The public handle of a smart drive's private area (service type 12), and
// of the trusted host (service type 14), which offers every private-area
// operation and two of its own.

#include "DepositConfig.h"
#include "DomainCfg.h"
#include "ServiceImpl.h"
#include "UFD.h"
#include "q7/PrivateAreaImpl.h"

namespace vorn {
class CProgressCallback;
}

namespace q7 {

class CPrivateArea : public vorn::CService {
public:
    enum { SERVICE_TYPE = 12 };
    // Options word of the long operations: bit 0 set leaves the drive's
    // volumes unlocked; for configure bit 1 set skips the format and bit 3
    // set forces (write protection off, an open area closed first).
    enum { OPTION_NO_LOCK = 0x01, OPTION_NO_FORMAT = 0x02, OPTION_FORCE = 0x08 };

    CPrivateArea() : vorn::CService(SERVICE_TYPE, nullptr) {}
    explicit CPrivateArea(vorn::CUFDImpl* device) : vorn::CService(SERVICE_TYPE, device) {}
    explicit CPrivateArea(const vorn::CUFD& drive) : vorn::CService(SERVICE_TYPE, drive.getImpl()) {}
    CPrivateArea(unsigned short serviceType, vorn::CUFDImpl* device) : vorn::CService(serviceType, device) {}
    explicit CPrivateArea(const vorn::CService& other) : vorn::CService(other) {}

    // Every operation: 501 without the service (arguments untouched), else
    // the service's status.
    vorn::STATUS getAreaParameters(const vorn::CDomainAddress& address, CPrivateAreaParams& params);
    vorn::STATUS login(const vorn::CDomainAddress& address, const wchar_t* password, unsigned long options);
    vorn::STATUS logout(const vorn::CDomainAddress& address, unsigned long options);
    // length: the buffer's characters.
    vorn::STATUS getHint(const vorn::CDomainAddress& address, wchar_t* buffer, unsigned long& length);
    vorn::STATUS setHint(const vorn::CDomainAddress& address, const wchar_t* hint);
    vorn::STATUS getAreaSizes(const vorn::CDomainAddress& address, unsigned long long& publicBytes,
                              unsigned long long& privateBytes);
    // The smallest private area of the drive's first data domain.
    vorn::STATUS getMinSize(unsigned long long& bytes);
    vorn::STATUS isLoggedIn(const vorn::CDomainAddress& address, bool& open);
    vorn::STATUS isSecured(const vorn::CDomainAddress& address, bool& secured);
    vorn::STATUS changePassword(const vorn::CDomainAddress& address, const wchar_t* oldPassword,
                                const wchar_t* newPassword, const wchar_t* hint);
    vorn::STATUS getFixFormatSize(const vorn::CDomainAddress& address, unsigned long long bytes,
                                  unsigned long long& valid);
    // Creates, resizes or (size 0) removes the private area and formats both
    // areas, reporting progress to the callback (may be null).
    vorn::STATUS configure(const vorn::CDomainAddress& address, const vorn::CPrivateAreaConfig& config,
                           vorn::CProgressCallback* progress, unsigned long options);
    vorn::STATUS getCurNOA(const vorn::CDomainAddress& address, unsigned long& count);
    vorn::STATUS getMaxNOA(unsigned long& count);

protected:
    CPrivateAreaImpl* impl() const;
};

class CTrusted : public CPrivateArea {
public:
    enum { SERVICE_TYPE = 14 };

    CTrusted() : CPrivateArea(SERVICE_TYPE, nullptr) {}
    explicit CTrusted(vorn::CUFDImpl* device) : CPrivateArea(SERVICE_TYPE, device) {}
    explicit CTrusted(const vorn::CUFD& drive) : CPrivateArea(SERVICE_TYPE, drive.getImpl()) {}
    explicit CTrusted(const vorn::CService& other) : CPrivateArea(other) {}

    // hostAccountId: the host's 20-byte account id; trustedHostId: 64 bytes.
    vorn::STATUS createDeviceId(const vorn::CDomainAddress& address, const wchar_t* password,
                                const unsigned char* hostAccountId, unsigned char* trustedHostId);
    vorn::STATUS login(const vorn::CDomainAddress& address, const unsigned char* hostAccountId,
                       const unsigned char* trustedHostId, unsigned long options);
    using CPrivateArea::login;
};

}  // namespace q7
