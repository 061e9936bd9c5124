#pragma once
// A smart drive's record as a limited user's SDK sees it: the HID interface
// path as its kind-0 path, the HID type flag and the serial number.

#include "DeviceParams.h"
#include "SdkSimSupport.h"

namespace hidtest {

inline void describeHid(vorn::CDeviceParams& drive, const wchar_t* hidPath, const wchar_t* serialNumber) {
    drive.setTraits(&sdktest::families().q7);
    drive.setSerialNumber(serialNumber);
    drive.setPath(hidPath, 0);
    drive.setVersion(vorn::CVersion(L"3.10"));
    drive.setTypeFlags(vorn::CDeviceParams::TYPE_HID | vorn::CDeviceParams::TYPE_REMOVABLE);
}

}  // namespace hidtest
