#pragma once
// The smart drive's trusted host (service type 14): once the password was
// given on a host, the drive hands out a 64-byte trusted-host id bound to the
// host's PC id, and later opens the private area for that pair without the
// password. The PC id is 16 bytes made from the first 14 bytes (112 bits) of
// the caller's host account id: seven bits per byte, the low bit 0.

#include "q7/PrivateAreaImpl.h"

namespace q7 {

class CTrustedImpl : public CPrivateAreaImpl {
public:
    enum { SERVICE_TYPE = 14 };
    enum { PC_ID_SIZE = 16, ACCOUNT_ID_BYTES = 14, HOST_ID_SIZE = 64 };
    enum { UTILITIES_SERVICE_TYPE = 20 };

    CTrustedImpl(unsigned short version, vorn::CUFDImpl* device);

    vorn::CVEXAPI* clone() const override;

    // 100 for a null password, account id or output; the address validated
    // as a data domain; 200 when no handle opens or a command fails; 102
    // without a private area. The id is created and read back in one
    // private-area session when the drive offers it.
    virtual vorn::STATUS createDeviceId(const vorn::CDomainAddress& address, const wchar_t* password,
                                        const unsigned char* hostAccountId, unsigned char* trustedHostId);
    // Opens the private area for this host without the password: 100 for
    // null ids; the address validated; 104 without the utilities service;
    // its locked handle (202 when the volumes cannot be locked); 102 without
    // a private area, 0 with nothing sent when it is open already; the open
    // inside a private-area session, then the drive's pulse on the locked
    // handle (205 when it fails). No wait for the letters, no broadcast.
    virtual vorn::STATUS login(const vorn::CDomainAddress& address, const unsigned char* hostAccountId,
                               const unsigned char* trustedHostId, bool lock);
    // 100 for a null pointer, else 0.
    virtual vorn::STATUS expandPCID(unsigned char* pcId, const unsigned char* hostAccountId);

    // Login's work on a handle: configured (102 when not), already open (0,
    // nothing sent), then the trusted-host open through a private-area
    // session executor.
    vorn::STATUS openPrivateArea(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                 const unsigned char* hostAccountId, const unsigned char* trustedHostId);
};

}  // namespace q7
