#include "any/UtilsImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "SDKUtils.h"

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
