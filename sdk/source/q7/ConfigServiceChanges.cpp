// The configuration service's changes of the drive's domains: each is one
// configuration command followed by the drive's re-enumeration, which the
// operation waits for.

#include "q7/ConfigServiceImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7CfgCommands.h"
#include "Q7TransparentReconnect.h"
#include "StatusCallbackSynchronizer.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "q7/UtilsImpl.h"

#include <memory>
#include <new>

using vorn::STATUS;

namespace q7 {

namespace {

enum { NO_DOMAIN = 0xFF };
// Bits 1 and 3 of a domain's flags are the drive's own.
const unsigned short kHostFlagsMask = 0xFFF5;
const int kReconnectTimeoutSeconds = 60;
// How long after the reconnection's own time-out its report may take.
const DWORD kReportMarginMs = 30000;

}  // namespace

STATUS CConfigServiceImpl::runWithReconnect(vorn::CDeviceHandle* handle, vorn::CPrivateCommand& command,
                                            unsigned char count, int change) {
    std::unique_ptr<vorn::CDeviceHandle> owned(handle);
    vorn::CUFDImpl* device = getData();
    if (device == nullptr || !owned) return vorn::kStatusCommunicationFailure;
    vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
    // A drive reconfigured while another reconnection is pending would come
    // back with nobody waiting for it.
    if (manager->isRegistered(device->serialNumber())) {
        VEX_LOG_DEBUG("CConfigServiceImpl::runWithReconnect --- a reconnection of the device is pending");
        return vorn::kStatusCommunicationFailure;
    }
    if (!vorn::executePrivateCommand(*owned, command)) return vorn::kStatusCommunicationFailure;

    vorn::CStatusCallbackSynchronizer synchronizer;
    bool registered = false;
    if (count > 0 || change == PROTECTION_ON || change == PROTECTION_OFF) {
        vorn::CTransparentReconnect* reconnection = nullptr;
        if (count > 0) {
            const unsigned long data = static_cast<unsigned long>(count) << 8;
            reconnection = new (std::nothrow) vorn::CQ7TransparentReconnect(
                owned.get(), device, kReconnectTimeoutSeconds, 1, 1, &synchronizer, &data);
        } else {
            const unsigned long data = (change == PROTECTION_ON ? 1ul : 0ul) << 16;
            reconnection = new (std::nothrow) vorn::CQ7TransparentReconnectWriteProtection(
                owned.get(), device, kReconnectTimeoutSeconds, 1, 1, &synchronizer, &data);
        }
        if (reconnection == nullptr) return vorn::kStatusCommunicationFailure;
        owned.release();  // the reconnection's now
        registered = manager->Register(reconnection, device->serialNumber(), false);
    } else {
        registered = CUtilsImpl::registerDetachAttach(owned.release(), device, kReconnectTimeoutSeconds, 1, false,
                                                      &synchronizer);
    }
    // A refused registration never reports.
    if (!registered) return vorn::kStatusCommunicationFailure;
    return synchronizer.wait(static_cast<DWORD>(kReconnectTimeoutSeconds) * 1000u + kReportMarginMs);
}

STATUS CConfigServiceImpl::setFlags(vorn::CDeviceHandle* handle, vorn::CDomainAddress* address, unsigned short mask,
                                    bool set) {
    std::unique_ptr<vorn::CDeviceHandle> owned(handle);
    if (!owned) return vorn::kStatusCommunicationFailure;
    const unsigned char domain = vorn::resolveDomainIndex(address, getData());
    if (domain == NO_DOMAIN) return vorn::kStatusIllegalDomainAddress;
    unsigned char count = 0;
    STATUS status = getDomainsNum(*owned, count);
    if (status != vorn::kStatusOk) return status;
    if (domain >= count) return vorn::kStatusIllegalDomainAddress;
    unsigned char bytes[RECORD_SIZE] = {};
    status = getDomainRecord(*owned, domain, bytes);
    if (status != vorn::kStatusOk) return status;
    const unsigned short old = vorn::Q7DomainRecord::read(bytes).flags;
    const unsigned short flags = static_cast<unsigned short>((set ? old | mask : old & ~mask) & kHostFlagsMask);
    int change = PROTECTION_UNCHANGED;
    if ((old & 1) == 0 && (flags & 1) != 0) change = PROTECTION_ON;
    if ((old & 1) != 0 && (flags & 1) == 0) change = PROTECTION_OFF;
    vorn::CQ7CfgDomainSetFlagsCmd command(domain, flags);
    return runWithReconnect(owned.release(), command, 0, change);
}

}  // namespace q7
