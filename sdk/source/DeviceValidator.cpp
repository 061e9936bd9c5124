/*
 * Both entry points end in the subclass's check: one builds and closes its own handle, the other
 * borrows the caller's and leaves it open.
 */
#include "DeviceValidator.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"

namespace vorn {

int CDeviceValidator::validate(CDeviceParams& params) {
    CDeviceHandle handle(&params, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const int result = check(handle, params);
    handle.close();
    return result;
}

int CDeviceValidator::validate(CDeviceHandle& handle, CDeviceParams& params) {
    if (!handle.isOpen()) return NOT_NOW;
    return check(handle, params);
}

}  // namespace vorn
