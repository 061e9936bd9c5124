#pragma once
// Opens a device handle by its kind-0 path when it is not open yet, and closes
// it when the scope ends, also when it was open before.

#include "DeviceHandle.h"
#include "Noncopyable.h"

namespace vorn {

class CDeviceHandleGuard : private CNoncopyable {
public:
    explicit CDeviceHandleGuard(CDeviceHandle& handle) : m_handle(handle) {
        if (!m_handle.isOpen()) m_handle.open(0, -1);
    }
    ~CDeviceHandleGuard() { m_handle.close(); }

private:
    CDeviceHandle& m_handle;
};

}  // namespace vorn
