#pragma once
// A visitor of the USB device tree that finds any device by its serial number
// and tells its ids and bus speed from its first bulk or interrupt endpoint.

#include "DeviceTreeVisit.h"

#include <string>

namespace vorn {

class CUSBCapabilitiesVisitor : public usb::CDeviceTreeVisit::CVisitor {
public:
    enum { SERIAL_LEN = 256 };
    enum { SPEED_UNKNOWN = 0, SPEED_FULL = 1, SPEED_HIGH = 2 };

    explicit CUSBCapabilitiesVisitor(const wchar_t* serialNumber);

    bool visit(usb::CUSBNode& node) override;

    bool isFound() const { return m_found; }
    int vendorId() const { return m_vendorId; }
    int productId() const { return m_productId; }
    const std::wstring& description() const { return m_description; }
    int busSpeed() const { return m_busSpeed; }

private:
    wchar_t m_serialNumber[SERIAL_LEN + 1];
    bool m_found;
    int m_vendorId;
    int m_productId;
    std::wstring m_description;
    int m_busSpeed;
};

}  // namespace vorn
