#pragma once
// Visitors of the USB device tree that look for one smart drive by its serial
// number: to validate it for a limited user, to switch its composite mode and
// to reset its HID interface. The extra string descriptor that follows the
// standard ones holds the drive's identification text.

#include "DeviceTreeVisit.h"

#include <string>

namespace vorn {

class CQ7ValidationVisitor : public usb::CDeviceTreeVisit::CVisitor {
public:
    enum { SERIAL_LEN = 256, STRING_BUFFER = 258, LANGUAGE_EN_US = 1033 };

    // At most 256 characters of the serial number are kept.
    explicit CQ7ValidationVisitor(const wchar_t* serialNumber);

    bool visit(usb::CUSBNode& node) override;

    bool isFound() const { return m_found; }
    int vendorId() const { return m_vendorId; }
    int productId() const { return m_productId; }
    const std::wstring& description() const { return m_description; }

protected:
    // The device has the serial number and an extra string: its index goes
    // to `index`, the descriptor to the buffer. The device's ids and
    // description are recorded in every case.
    bool validate(usb::CUSBNode& node, unsigned char& index, unsigned char* buffer, unsigned int length);

    wchar_t m_serialNumber[SERIAL_LEN + 1];
    bool m_found;
    int m_vendorId;
    int m_productId;
    std::wstring m_description;
};

// Reads the drive's command strings in the pattern that switches it to
// composite mode; the found flag holds whether the switch was sent.
class CQ7CompSwitchTriggerVisitor : public CQ7ValidationVisitor {
public:
    explicit CQ7CompSwitchTriggerVisitor(const wchar_t* serialNumber) : CQ7ValidationVisitor(serialNumber) {}
    bool visit(usb::CUSBNode& node) override;

    // Reads a, a, b, b, a: true when all five succeeded; a is read once more.
    static bool trigger(usb::CUSBNode& node, unsigned char a, unsigned char b);
};

// Reads the drive's reset string; the found flag holds whether that worked.
class CQ7HidResetCommandVisitor : public CQ7ValidationVisitor {
public:
    explicit CQ7HidResetCommandVisitor(const wchar_t* serialNumber) : CQ7ValidationVisitor(serialNumber) {}
    bool visit(usb::CUSBNode& node) override;
};

}  // namespace vorn
