/*
 * Finds one drive on the USB tree by its serial number and works on it through string descriptor
 * reads alone. Each visit calls validate, which compares the serial and reads the extra string
 * behind the standard ones, and then tests that string for the family prefix. The two command
 * visitors also require a switchable generation, and address their command strings relative to the
 * extra string's index. m_matched records that the drive was met, m_found that the visitor's own
 * work succeeded.
 */
#include "Q7UsbVisitors.h"

#include "LogHandler.h"
#include "Q7StringIdParser.h"

#include <algorithm>
#include <cwchar>

namespace vorn {

namespace {

// The generations that switch between composite and plain mode.
const int kSwitchableGeneration = 2;

}  // namespace

CQ7ValidationVisitor::CQ7ValidationVisitor(const wchar_t* serialNumber)
    : m_serialNumber(), m_found(false), m_vendorId(-1), m_productId(-1) {
    if (serialNumber != nullptr) std::wcsncpy(m_serialNumber, serialNumber, SERIAL_LEN);
    // wcsncpy writes no terminator when the serial number has 256 characters or more, so it is set
    // here.
    m_serialNumber[SERIAL_LEN] = 0;
}

bool CQ7ValidationVisitor::validate(usb::CUSBNode& node, unsigned char& index, unsigned char* buffer,
                                    unsigned int length) {
    const USB_DEVICE_DESCRIPTOR& device = node.deviceDescriptor();
    // Overwritten for each node validated, so after a walk these values belong to the wanted drive
    // only if it was matched.
    m_vendorId = device.idVendor;
    m_productId = device.idProduct;
    std::wstring description;
    node.getDescription(description);
    m_description = description;

    unsigned char serial[STRING_BUFFER] = {};
    bool ok = node.readSerialString(serial, sizeof serial, LANGUAGE_EN_US);
    const std::wstring serialText = ok ? usb::CUSBNode::textOf(serial) : std::wstring();
    // Testing ok first keeps the empty text of a failed read from being taken for a serial number.
    ok = ok && serialText == m_serialNumber;
    if (ok) {
        // One past the highest standard index: with strings 1, 2 and 3 the extra one is 4.
        index = static_cast<unsigned char>(
            1 + std::max(device.iManufacturer, std::max(device.iProduct, device.iSerialNumber)));
        ok = node.readString(buffer, length, index, LANGUAGE_EN_US);
    }
    VEX_LOG_DEBUG("USB Device validation %s: VID 0x%.4X, PID 0x%.4X, serial %s, description: %s", ok ? L"OK" : L"Fail",
                  static_cast<unsigned int>(device.idVendor), static_cast<unsigned int>(device.idProduct),
                  serialText.c_str(), description.c_str());
    return ok;
}

bool CQ7ValidationVisitor::visit(usb::CUSBNode& node) {
    unsigned char index = 0;
    unsigned char buffer[STRING_BUFFER] = {};
    if (!validate(node, index, buffer, sizeof buffer)) return false;
    const std::wstring text = usb::CUSBNode::textOf(buffer);
    if (!isQ7IdString(text.c_str())) return false;
    m_matched = true;
    m_found = true;
    return true;
}

bool CQ7CompSwitchTriggerVisitor::trigger(usb::CUSBNode& node, unsigned char a, unsigned char b) {
    const unsigned char order[] = {a, a, b, b, a};
    bool all = true;
    bool last = false;
    // A failed read does not end the loop; the whole pattern is sent and the failure shows only in
    // the result.
    for (unsigned char index : order) {
        unsigned char buffer[STRING_BUFFER] = {};
        last = node.readString(buffer, 255, index, LANGUAGE_EN_US);
        all = all && last;
    }
    unsigned char buffer[STRING_BUFFER] = {};
    // The result of this sixth read is ignored.
    node.readString(buffer, 255, a, LANGUAGE_EN_US);
    const bool result = all && last;
    VEX_LOG_DEBUG("Q7 HID trigger switch %d", result ? 1 : 0);
    return result;
}

bool CQ7CompSwitchTriggerVisitor::visit(usb::CUSBNode& node) {
    unsigned char index = 0;
    unsigned char buffer[STRING_BUFFER] = {};
    if (!validate(node, index, buffer, sizeof buffer)) return false;
    const std::wstring text = usb::CUSBNode::textOf(buffer);
    CQ7StringIdParser parser(text.c_str());
    // The generation is tested as a bit mask: 2 and 3 pass, 1 and 4 do not, nor does the 0 of a
    // text too short.
    if (!parser.isQ7() || (parser.getGeneration() & kSwitchableGeneration) == 0) return false;
    // With the extra string at index 4, a is 5 and b is 6. The visit returns true even if the
    // trigger failed.
    m_found = trigger(node, static_cast<unsigned char>(index + 1), static_cast<unsigned char>(index + 2));
    m_matched = true;
    return true;
}

bool CQ7HidResetCommandVisitor::visit(usb::CUSBNode& node) {
    unsigned char index = 0;
    unsigned char buffer[STRING_BUFFER] = {};
    bool stop = false;
    if (validate(node, index, buffer, sizeof buffer)) {
        const std::wstring text = usb::CUSBNode::textOf(buffer);
        if (isQ7IdString(text.c_str()) && (getQ7Generation(text.c_str()) & kSwitchableGeneration) != 0) {
            unsigned char reset[STRING_BUFFER] = {};
            // The same index that the composite switch uses as b.
            m_found = node.readString(reset, 255, static_cast<unsigned char>(index + 2), LANGUAGE_EN_US);
            m_matched = true;
            stop = true;
        }
    }
    VEX_LOG_DEBUG("Q7 HID reset %d", m_found ? 1 : 0);
    return stop;
}

}  // namespace vorn
