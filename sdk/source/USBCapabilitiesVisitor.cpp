/*
 * Compares each visited node's serial string with the wanted one and, on an exact match, records
 * ids, description and bus speed. A node that cannot be read or differs returns false and changes
 * nothing.
 */
#include "USBCapabilitiesVisitor.h"

#include <cwchar>

namespace vorn {

namespace {

const unsigned short kLanguageEnUs = 1033;
const unsigned short kHighSpeedPacket = 512;

// Bulk (2) and interrupt (3) transfers have the bit of value 2 set.
bool bulkOrInterrupt(const USB_ENDPOINT_DESCRIPTOR& endpoint) {
    return (endpoint.bmAttributes & 2) != 0;
}

}  // namespace

CUSBCapabilitiesVisitor::CUSBCapabilitiesVisitor(const wchar_t* serialNumber)
    : m_serialNumber(), m_found(false), m_vendorId(-1), m_productId(-1), m_busSpeed(SPEED_UNKNOWN) {
    if (serialNumber != nullptr) std::wcsncpy(m_serialNumber, serialNumber, SERIAL_LEN);
    // wcsncpy writes no terminator when the text fills all 256 characters.
    m_serialNumber[SERIAL_LEN] = 0;
}

bool CUSBCapabilitiesVisitor::visit(usb::CUSBNode& node) {
    unsigned char serial[258] = {};
    if (!node.readSerialString(serial, sizeof serial, kLanguageEnUs)) return false;
    if (usb::CUSBNode::textOf(serial) != m_serialNumber) return false;
    m_vendorId = node.deviceDescriptor().idVendor;
    m_productId = node.deviceDescriptor().idProduct;
    node.getDescription(m_description);
    m_found = true;
    USB_ENDPOINT_DESCRIPTOR endpoint;
    // The short-circuit leaves the accepted descriptor in endpoint, so its packet size is the one
    // judged: 512 gives high speed, 64 full speed. With neither endpoint the speed stays unknown.
    if ((node.findEndpoint(1, endpoint) && bulkOrInterrupt(endpoint)) ||
        (node.findEndpoint(2, endpoint) && bulkOrInterrupt(endpoint)))
        m_busSpeed = endpoint.wMaxPacketSize == kHighSpeedPacket ? SPEED_HIGH : SPEED_FULL;
    return true;
}

}  // namespace vorn
