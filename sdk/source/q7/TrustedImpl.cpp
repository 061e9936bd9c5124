/*
 * Registers a host with the drive and later opens the private area for that host without a
 * password. Both paths turn the caller's account id into a PC id with expandPCID, so the id from
 * createDeviceId has to be used in login with the same account id. createDeviceId and login
 * validate the data domain first, then get a handle, and send no trusted-host command until
 * isConfigured has confirmed a private area. Those commands go through a TQ7SecureSessionExec.
 * Whether the area is already open is asked through isLoggedIn on each call.
 */
#include "TrustedImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PasswordDigest.h"
#include "Q7THCommands.h"
#include "SecureWipe.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/SecureSessionExec.h"
#include "q7/UtilsImpl.h"

#include <cstring>
#include <memory>
#include <new>

using vorn::STATUS;

namespace q7 {

namespace {

// Wipes a stack copy of a secret when the scope ends.
class CWipeOnExit {
public:
    // The object keeps the pointer without owning the buffer, so it must be declared after the
    // buffer, in the same or an inner scope. The wipe then runs while the array still exists, on
    // every way out of the scope.
    CWipeOnExit(void* data, size_t length) : m_data(data), m_length(length) {}
    ~CWipeOnExit() { vorn::secureWipe(m_data, m_length); }
    // A copy would wipe the same buffer when it went, possibly while the code still uses it.
    CWipeOnExit(const CWipeOnExit&) = delete;
    CWipeOnExit& operator=(const CWipeOnExit&) = delete;

private:
    void* m_data;
    size_t m_length;
};

}  // namespace

CTrustedImpl::CTrustedImpl(unsigned short version, vorn::CUFDImpl* device)
    : CPrivateAreaImpl(SERVICE_TYPE, version, device) {}

// Gives null when memory runs out, since the nothrow form raises no exception for that; callers
// must test the result.
vorn::CVEXAPI* CTrustedImpl::clone() const {
    return new (std::nothrow) CTrustedImpl(*this);
}

// Bits are numbered from the top of byte 0, and output byte k takes bits 7k to 7k+6. For an
// account id starting FF 00, byte 0 takes bits 0 to 6 and becomes FE; byte 1 takes bit 7, still a
// one, then six zeros, and becomes 80. The last bit read is 7*15+6 = 111, the low bit of byte 13,
// so 14 bytes must be readable and 16 writable.
STATUS CTrustedImpl::expandPCID(unsigned char* pcId, const unsigned char* hostAccountId) {
    if (pcId == nullptr || hostAccountId == nullptr) return vorn::kStatusWrongParameters;
    for (unsigned int k = 0; k < PC_ID_SIZE; ++k) {
        unsigned char out = 0;
        for (unsigned int j = 0; j < 7; ++j) {
            const unsigned int bit = 7 * k + j;
            const unsigned int value = (hostAccountId[bit / 8] >> (7 - bit % 8)) & 1u;
            out = static_cast<unsigned char>(out | (value << (7 - j)));
        }
        pcId[k] = out;
    }
    return vorn::kStatusOk;
}

// On failure trustedHostId keeps its old content, because the only write to it comes after the
// last command has succeeded. It must have room for HOST_ID_SIZE bytes.
STATUS CTrustedImpl::createDeviceId(const vorn::CDomainAddress& address, const wchar_t* password,
                                    const unsigned char* hostAccountId, unsigned char* trustedHostId) {
    if (password == nullptr || hostAccountId == nullptr || trustedHostId == nullptr) {
        VEX_LOG_ERROR("Q7: CTrustedImpl::createDeviceId(): Null pointer parameter");
        return vorn::kStatusWrongParameters;
    }
    const unsigned char domain = domainOf(address);
    const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CTrustedImpl::createDeviceId(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    bool configured = false;
    const STATUS queried = isConfigured(handle, address, configured);
    if (queried != vorn::kStatusOk) {
        VEX_LOG_ERROR("CTrustedImpl::createDeviceId(): failed to test if configured");
        return queried;
    }
    if (!configured) return vorn::kStatusConfigurationError;

    unsigned char pcId[PC_ID_SIZE];
    CWipeOnExit wipePcId(pcId, sizeof pcId);
    expandPCID(pcId, hostAccountId);
    vorn::CPasswordDigest digest(password);
    TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::PRIVATE_AREA);
    vorn::CQ7_TH_CreateTrustedHostID_Cmd create(domain, pcId, digest.getDigest());
    STATUS status = exec(address, create, handle);
    if (status == vorn::kStatusOk) {
        // The id is fetched by a second command, sent only when the create succeeded. A failure
        // from here on can therefore follow a create that the drive has already carried out.
        vorn::CQ7_TH_GetTrustedHostID_Cmd get(domain);
        status = exec(address, get, handle);
        // A command that ran but left no data becomes a communication failure; otherwise the
        // caller would see success with an unfilled id.
        if (status == vorn::kStatusOk && get.CPrivateCommand::getData() != nullptr)
            std::memcpy(trustedHostId, get.CPrivateCommand::getData(), HOST_ID_SIZE);
        else if (status == vorn::kStatusOk)
            status = vorn::kStatusCommunicationFailure;
    }
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("Q7: CTrustedImpl::createDeviceId(): Execution private commands failure");
        return status;
    }
    VEX_LOG_INFO("Q7: CTrustedImpl::createDeviceId(): Succeeded");
    return vorn::kStatusOk;
}

// Works on the caller's handle and neither closes nor frees it. It makes the configured and
// logged-in tests itself, as login does, so it can be called directly, but validating the domain
// is left to the caller.
STATUS CTrustedImpl::openPrivateArea(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                     const unsigned char* hostAccountId, const unsigned char* trustedHostId) {
    if (hostAccountId == nullptr || trustedHostId == nullptr) return vorn::kStatusWrongParameters;
    bool configured = false;
    STATUS status = isConfigured(handle, address, configured);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CTrustedImpl::login(): failed to test if configured");
        return status;
    }
    if (!configured) return vorn::kStatusConfigurationError;
    bool open = false;
    status = isLoggedIn(handle, address, open);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CTrustedImpl::login(): failed to test if logged in");
        return status;
    }
    if (open) return vorn::kStatusOk;
    unsigned char pcId[PC_ID_SIZE];
    CWipeOnExit wipePcId(pcId, sizeof pcId);
    expandPCID(pcId, hostAccountId);
    TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::PRIVATE_AREA);
    vorn::CQ7_TH_OpenPrivateArea_Cmd command(domainOf(address), pcId, trustedHostId);
    status = exec(address, command, handle);
    if (status != vorn::kStatusOk) VEX_LOG_ERROR("Q7: CTrustedImpl::login(): Execution private command failure");
    return status;
}

STATUS CTrustedImpl::login(const vorn::CDomainAddress& address, const unsigned char* hostAccountId,
                           const unsigned char* trustedHostId, bool lock) {
    if (hostAccountId == nullptr || trustedHostId == nullptr) {
        VEX_LOG_ERROR("Q7: CTrustedImpl::login(): Null pointer parameter");
        return vorn::kStatusWrongParameters;
    }
    if (getData() == nullptr) return vorn::kStatusCommunicationFailure;
    const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domainOf(address), DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    CUtilsImpl* utilities = dynamic_cast<CUtilsImpl*>(getData()->getService(makeServiceName(UTILITIES_SERVICE_TYPE)));
    if (utilities == nullptr) {
        VEX_LOG_ERROR("Q7: CTrustedImpl::login(): no utilities service");
        return vorn::kStatusErrorOccured;
    }
    vorn::CDeviceHandle* locked = nullptr;
    STATUS status = utilities->getLockedHandle(address, locked, lock);
    // getLockedHandle can hand back an allocated handle together with a failure status, so
    // ownership is taken before the status is looked at; the early return would leak it otherwise.
    std::unique_ptr<vorn::CDeviceHandle> handle(locked);
    if (status != vorn::kStatusOk) return status;
    bool configured = false;
    status = isConfigured(*handle, address, configured);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CTrustedImpl::login(): failed to test if configured");
        return status;
    }
    if (!configured) return vorn::kStatusConfigurationError;
    bool open = false;
    status = isLoggedIn(*handle, address, open);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CTrustedImpl::login(): failed to test if logged in");
        return status;
    }
    // An area that is already open needs no pulse either, so this path leaves the volumes
    // undisturbed by one.
    if (open) return vorn::kStatusOk;
    status = openPrivateArea(*handle, address, hostAccountId, trustedHostId);
    // The pulse follows only a successful open. When it fails, the area has already been opened,
    // so kStatusRefreshFailure means a login whose refresh failed, not a refused one.
    if (status == vorn::kStatusOk && utilities->pulse(address, *handle) != vorn::kStatusOk)
        status = vorn::kStatusRefreshFailure;
    VEX_LOG_INFO("Q7: CTrustedImpl::login(): login status is %s", vorn::getStatusName(status));
    return status;
}

}  // namespace q7
