/*
 * Answers one query, the drive's configuration flags, by checking the connection state first and
 * then asking over a device handle that lives only for the call.
 */
#include "vex/ConfigImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "SDKUtils.h"
#include "UFDImpl.h"

#include <new>

namespace vex {

CConfigImpl::CConfigImpl() : vorn::CVEXAPI("Config API") {}

vorn::CVEXAPI* CConfigImpl::clone() const {
    return new (std::nothrow) CConfigImpl(*this);
}

vorn::STATUS CConfigImpl::getConfigurationFlags(unsigned int& flags) {
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusNotConnected;
    if (drive->getStatus() != vorn::kStatusOk) return drive->getStatus();
    vorn::CDeviceHandle handle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CConfigImpl::getConfigurationFlags(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    // The query fills a local, so the caller's flags keep their old value on every failing return.
    unsigned int read = 0;
    if (!vorn::CSDKUtils::getConfigurationFlags(handle, read)) return vorn::kStatusCommunicationFailure;
    flags = read;
    return vorn::kStatusOk;
}

}  // namespace vex
