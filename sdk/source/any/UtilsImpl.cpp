/*
 * Formats a plain disk and makes the system enumerate it again by disabling and enabling its
 * device node. formatLocked ties the steps together: lock and dismount the volumes, format through
 * an open handle, unlock, then pulse. The remaining methods refuse operations that such a disk
 * does not offer.
 */
#include "any/UtilsImpl.h"

#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SDKUtils.h"
#include "UFDImpl.h"

#include <memory>
#include <new>

namespace any {

vorn::CVEXAPI* CUtilsImpl::clone() const {
    return new (std::nothrow) CUtilsImpl(*this);
}

bool CUtilsImpl::reconnect(bool, bool, vorn::CStatusCallback*) {
    return false;
}

bool CUtilsImpl::pulse(vorn::CDeviceHandle& handle) {
    const bool back = vorn::CSDKUtils::registerDisableEnableReconnect(&handle, getData());
    VEX_LOG_INFO("ANY: CUtilsImpl::pulse(): device node disable and enable %s", back ? L"succeeded" : L"failed");
    return back;
}

vorn::STATUS CUtilsImpl::formatLocked(vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress,
                                      bool unmount) {
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDiskUtils> volumes;
    // Without administrator rights, or on a platform value up to E_PLATFORM_WINME, volumes stays
    // null and the format goes ahead with no locking.
    if (unmount && vorn::CSDKUtils::isAdmin() &&
        vorn::PlatformFactorySingleton::Instance()->getPlatformType() > vorn::CPlatformType::E_PLATFORM_WINME) {
        volumes.reset(new (std::nothrow) vorn::CDiskUtils(true));
        if (!volumes || !volumes->umountAllVolumes(drive, false)) return vorn::kStatusDeviceLockFailure;
    }
    vorn::CDeviceHandle handle(drive);
    vorn::STATUS status = vorn::kStatusCommunicationFailure;
    if (handle.open(1, -1) != INVALID_HANDLE_VALUE) status = format(handle, options, progress, false);
    // Reached after a failed open or format too, so the locks do not outlast the attempt.
    if (volumes) volumes->unlockAllVolumes(drive);
    if (status != vorn::kStatusOk) return status;
    // A finished format still ends in a communication failure when the disk does not come back
    // from the pulse.
    return pulse(handle) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

vorn::STATUS CUtilsImpl::getDeviceInfoGen5(vex::CVexDeviceInfo&) {
    return vorn::kStatusNotSupported;
}

vorn::STATUS CUtilsImpl::getHwConfigGen5(unsigned long&) {
    return vorn::kStatusNotSupported;
}

vorn::STATUS CUtilsImpl::vendorQuery(unsigned long, unsigned long, unsigned char*, unsigned long) {
    return vorn::kStatusNotSupported;
}

}  // namespace any
