#pragma once
// The device paths of one device-interface class, one after the other.

#include "Noncopyable.h"

#include "sysdev/SysDev.h"

#include <string>

namespace vorn {

class CDeviceEnum : public CNoncopyable {
public:
    enum { KIND_HID = 1, KIND_USB_HOST_CONTROLLER = 2 };

    // 1 the HID class, 2 the USB host controllers; any other kind is
    // asserted and lists nothing.
    explicit CDeviceEnum(int kind);
    ~CDeviceEnum();

    // The next present interface's device path; empty at the end of the list
    // or on any error (and on every call after that).
    std::wstring getNextDevice();

private:
    HDEVINFO m_deviceInfo;  // owned; INVALID_HANDLE_VALUE until first use
    GUID m_guid;            // zero when the kind is unknown
    DWORD m_index;
};

}  // namespace vorn
