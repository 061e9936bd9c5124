/*
 * Walks the USB tree from the host controllers through the hubs and shows connected devices to a
 * visitor. visit opens a controller, visitHostController finds its root hub, visitHub opens the
 * hub and counts its ports, and visitPorts either builds a CUSBNode for a device or calls visitHub
 * again for a nested hub. A node uses the hub handle that visitHub closes after its ports, so its
 * strings must be read during the visit. The result of visit tells whether the walk went through;
 * whether something was found is the visitor's isMatched.
 */
#include "DeviceTreeVisit.h"

#include "DeviceEnum.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "qh/WideFormat.h"

#include <cstring>
#include <cwchar>

namespace vorn {
namespace usb {

namespace {

const unsigned short kMaxNameBytes = 0x8000;

// Asks a name request twice: for the size, then for the whole name. `header`
// is the size of the request's fixed part before the name; the length word
// sits just before it.
bool nameRequest(HANDLE device, DWORD code, ULONG port, bool withPort, std::wstring& name) {
    // The fixed part is 8 bytes with a port (port, length) and 4 without (length alone). The
    // length word is therefore read at offset 4 or 0.
    const DWORD header = withPort ? 2 * sizeof(ULONG) : sizeof(ULONG);
    std::vector<unsigned char> small(header + sizeof(WCHAR) * 2, 0);
    if (withPort) std::memcpy(small.data(), &port, sizeof port);
    DWORD returned = 0;
    if (!sysdev::DeviceIoControl(device, code, small.data(), static_cast<DWORD>(small.size()), small.data(),
                                 static_cast<DWORD>(small.size()), &returned, nullptr))
        return false;
    ULONG needed = 0;
    std::memcpy(&needed, small.data() + header - sizeof(ULONG), sizeof needed);
    // The reported size counts the fixed part as well, so a value no larger than that means an
    // empty name. The upper limit keeps a wrong size from driving the allocation below.
    if (needed <= header || needed > kMaxNameBytes) return false;
    std::vector<unsigned char> full(needed + sizeof(WCHAR), 0);
    if (withPort) std::memcpy(full.data(), &port, sizeof port);
    if (!sysdev::DeviceIoControl(device, code, full.data(), needed, full.data(), needed, &returned, nullptr))
        return false;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(full.data() + header);
    // A size of 48 with a port leaves 40 bytes, or 20 characters. wcsnlen then stops at the first
    // zero, so the terminator does not become part of the name.
    const size_t characters = (needed - header) / sizeof(wchar_t);
    name.assign(text, wcsnlen(text, characters));
    return true;
}

// One buffer serves as request and reply: the fixed request header, then room for `length` bytes
// of descriptor. `returned` counts the header too, and callers compare it with that in mind.
bool descriptorRequest(HANDLE hub, ULONG port, USHORT value, USHORT language, USHORT length,
                       std::vector<unsigned char>& reply, DWORD& returned) {
    reply.assign(CUSBNode::DESCRIPTOR_HEADER_SIZE + length, 0);
    auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(reply.data());
    request->ConnectionIndex = port;
    // 0x80 is the USB request type for a standard request to the device with data coming back to
    // the host.
    request->SetupPacket.bmRequest = 0x80;
    request->SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
    request->SetupPacket.wValue = value;
    request->SetupPacket.wIndex = language;
    request->SetupPacket.wLength = length;
    returned = 0;
    return sysdev::DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, reply.data(),
                                   static_cast<DWORD>(reply.size()), reply.data(), static_cast<DWORD>(reply.size()),
                                   &returned, nullptr) != FALSE;
}

// No overlapped flag is given, so the handle is synchronous, and the control requests in this walk
// can pass a null OVERLAPPED.
HANDLE openForWalk(const wchar_t* path) {
    return sysdev::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool registryProperty(DEVINST node, ULONG property, std::wstring& value) {
    wchar_t buffer[1024] = {};
    // One character less than the buffer is offered. Since the buffer starts as zeros, the text is
    // ended even if the property fills the whole length.
    ULONG length = sizeof buffer - sizeof(wchar_t);
    ULONG type = 0;
    if (sysdev::CM_Get_DevNode_Registry_PropertyW(node, property, &type, buffer, &length, 0) != CR_SUCCESS)
        return false;
    value = buffer;
    return true;
}

// Depth first: a node, then its children, then its siblings.
bool findByDriverKey(DEVINST node, const wchar_t* driverKey, std::wstring& description) {
    // Siblings are followed in the loop and only children by recursion, so the stack grows with
    // the depth of the device tree and not with its width.
    for (DEVINST current = node;;) {
        std::wstring driver;
        if (registryProperty(current, CM_DRP_DRIVER, driver) && _wcsicmp(driver.c_str(), driverKey) == 0) {
            // A node that matches but has no description still ends the search with true and an
            // empty text.
            if (!registryProperty(current, CM_DRP_DEVICEDESC, description)) description.clear();
            return true;
        }
        DEVINST child = 0;
        if (sysdev::CM_Get_Child(&child, current, 0) == CR_SUCCESS && findByDriverKey(child, driverKey, description))
            return true;
        DEVINST sibling = 0;
        if (sysdev::CM_Get_Sibling(&sibling, current, 0) != CR_SUCCESS) return false;
        current = sibling;
    }
}

}  // namespace

CUSBNode::CUSBNode(HANDLE hub, const unsigned char* connectionInfo, const std::vector<unsigned char>& configuration,
                   const std::wstring& description, bool hasDescription)
    : m_hub(hub), m_configuration(configuration), m_description(description), m_hasDescription(hasDescription) {
    std::memcpy(m_connection, connectionInfo, sizeof m_connection);
}

// Clears the buffer first, so it holds zeros after a failed request. Copies the raw descriptor,
// including its length and type bytes; textOf turns that form into text.
bool CUSBNode::readString(unsigned char* buffer, unsigned int length, unsigned char index,
                          unsigned short language) const {
    if (buffer == nullptr || length == 0) return false;
    std::memset(buffer, 0, length);
    std::vector<unsigned char> descriptor;
    if (!CDeviceTreeVisit::getStringDescriptor(m_hub, port(), index, language, descriptor)) return false;
    // The first byte is the descriptor's own length. It must be smaller than the buffer, so at
    // least one zero byte remains behind the copy.
    if (descriptor.empty() || descriptor[0] >= length) return false;
    std::memcpy(buffer, descriptor.data(), descriptor[0]);
    return true;
}

bool CUSBNode::readSerialString(unsigned char* buffer, unsigned int length, unsigned short language) const {
    const unsigned char index = deviceDescriptor().iSerialNumber;
    // In a USB device descriptor, string index 0 means that the device has no such string.
    if (index == 0) return false;
    return readString(buffer, length, index, language);
}

bool CUSBNode::findEndpoint(unsigned char number, USB_ENDPOINT_DESCRIPTOR& out) const {
    if (m_configuration.size() <= CUSBNode::DESCRIPTOR_HEADER_SIZE) return false;
    // The stored configuration still begins with the request header, as getConfigurationDescriptor
    // returns it, so the descriptors start behind it.
    size_t at = CUSBNode::DESCRIPTOR_HEADER_SIZE;
    while (at + 2 <= m_configuration.size()) {
        const unsigned char length = m_configuration[at];
        // A zero length would keep the loop on the same spot for ever, and a length past the end
        // would read outside the buffer.
        if (length == 0 || at + length > m_configuration.size()) return false;
        if (m_configuration[at + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            USB_ENDPOINT_DESCRIPTOR endpoint;
            std::memcpy(&endpoint, &m_configuration[at], sizeof endpoint);
            // Bit 7 of the address is the direction, so 0x81 and 0x01 both match number 1. The
            // first match in descriptor order is returned.
            if ((endpoint.bEndpointAddress & 0x7F) == number) {
                out = endpoint;
                return true;
            }
        }
        at += length;
    }
    return false;
}

bool CUSBNode::getDescription(std::wstring& out) const {
    if (!m_hasDescription) return false;
    out = m_description;
    return true;
}

std::wstring CUSBNode::textOf(const unsigned char* descriptor) {
    if (descriptor == nullptr || descriptor[0] < 2) return std::wstring();
    std::wstring text;
    // Skips the length and type bytes and joins each pair, low byte first. A length of 6 gives two
    // characters, from offsets 2 and 4; an odd last byte is ignored.
    for (unsigned int i = 2; i + 1 < descriptor[0]; i += 2)
        text += static_cast<wchar_t>(descriptor[i] | (descriptor[i + 1] << 8));
    return text;
}

bool CDeviceTreeVisit::getStringDescriptor(HANDLE hub, ULONG port, unsigned char index, unsigned short language,
                                           std::vector<unsigned char>& descriptor) {
    std::vector<unsigned char> reply;
    DWORD returned = 0;
    // The high byte of the value is the descriptor type (3, string) and the low byte the index, so
    // index 2 asks for 0x0302. The length of 255 is the most that the descriptor's one-byte length
    // can state.
    if (!descriptorRequest(hub, port, static_cast<USHORT>(0x0300 + index), language, 255, reply, returned))
        return false;
    if (returned <= CUSBNode::DESCRIPTOR_HEADER_SIZE + 1) return false;
    const unsigned char* data = reply.data() + CUSBNode::DESCRIPTOR_HEADER_SIZE;
    if (data[1] != USB_STRING_DESCRIPTOR_TYPE) return false;
    // The bytes received must match the length the descriptor states, and that length must be even
    // because the text is in 16-bit units. A short reply is rejected, not cut.
    if (returned != static_cast<DWORD>(data[0]) + CUSBNode::DESCRIPTOR_HEADER_SIZE || (data[0] % 2) != 0) return false;
    descriptor.assign(data, data + data[0]);
    return true;
}

// Reads twice: first the fixed descriptor to learn the total length, then the whole set with its
// interfaces and endpoints. Unlike a string descriptor, the result keeps the request header in
// front, which findEndpoint relies on.
bool CDeviceTreeVisit::getConfigurationDescriptor(HANDLE hub, ULONG port, unsigned char index,
                                                  std::vector<unsigned char>& descriptor) {
    const USHORT value = static_cast<USHORT>(0x0200 + index);
    std::vector<unsigned char> first;
    DWORD returned = 0;
    if (!descriptorRequest(hub, port, value, 0, sizeof(USB_CONFIGURATION_DESCRIPTOR), first, returned)) return false;
    if (returned != sizeof(USB_CONFIGURATION_DESCRIPTOR) + CUSBNode::DESCRIPTOR_HEADER_SIZE) return false;
    USB_CONFIGURATION_DESCRIPTOR head;
    std::memcpy(&head, first.data() + CUSBNode::DESCRIPTOR_HEADER_SIZE, sizeof head);
    if (head.wTotalLength <= 8) return false;
    std::vector<unsigned char> full;
    if (!descriptorRequest(hub, port, value, 0, head.wTotalLength, full, returned)) return false;
    if (returned != static_cast<DWORD>(head.wTotalLength) + CUSBNode::DESCRIPTOR_HEADER_SIZE) return false;
    USB_CONFIGURATION_DESCRIPTOR again;
    std::memcpy(&again, full.data() + CUSBNode::DESCRIPTOR_HEADER_SIZE, sizeof again);
    // The second reply must state the same total as the first, otherwise the two reads do not
    // describe the same configuration.
    if (again.wTotalLength != head.wTotalLength) return false;
    descriptor.swap(full);
    return true;
}

// `size` is in bytes, so 1024 bytes hold 511 characters and the zero. An unknown driver key still
// returns true with an empty buffer; false means an unusable buffer or no device tree root.
bool CDeviceTreeVisit::getDeviceDescriptionByDriverKey(const wchar_t* driverKey, wchar_t* buffer, unsigned int size) {
    if (buffer == nullptr || size < sizeof(wchar_t)) return false;
    const unsigned int characters = size / sizeof(wchar_t);
    buffer[0] = 0;
    DEVINST root = 0;
    if (sysdev::CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return false;
    std::wstring description;
    if (driverKey != nullptr && findByDriverKey(root, driverKey, description)) {
        std::wcsncpy(buffer, description.c_str(), characters - 1);
        buffer[characters - 1] = 0;
    }
    return true;
}

bool CDeviceTreeVisit::visit(CVisitor& visitor) {
    bool answer = true;
    bool anyPath = false;
    CDeviceEnum controllers(CDeviceEnum::KIND_USB_HOST_CONTROLLER);
    // A controller that cannot be opened is skipped, but one that opens and then fails ends the
    // walk with false.
    while (!visitor.isMatched() && answer) {
        const std::wstring path = controllers.getNextDevice();
        if (path.empty()) break;
        anyPath = true;
        HANDLE controller = openForWalk(path.c_str());
        if (controller == INVALID_HANDLE_VALUE) continue;
        answer = visitHostController(visitor, controller);
        sysdev::CloseHandle(controller);
    }
    const int platform = PlatformFactorySingleton::Instance()->getPlatformType();
    // The numbered names HCD0 to HCD9 are tried when the enumeration gave no path at all. On
    // E_PLATFORM_WIN2K_SP4 they are tried in addition to the enumerated paths.
    if (!visitor.isMatched() && answer && (!anyPath || platform == CPlatformType::E_PLATFORM_WIN2K_SP4)) {
        for (int i = 0; i < 10 && answer && !visitor.isMatched(); ++i) {
            const std::wstring name = qh::format(L"\\\\.\\HCD%d", i);
            HANDLE controller = openForWalk(name.c_str());
            if (controller == INVALID_HANDLE_VALUE) continue;
            answer = visitHostController(visitor, controller);
            sysdev::CloseHandle(controller);
        }
    }
    return answer;
}

bool CDeviceTreeVisit::visitHostController(CVisitor& visitor, HANDLE hostController) {
    std::wstring driverKey;
    if (!nameRequest(hostController, IOCTL_GET_HCD_DRIVERKEY_NAME, 0, false, driverKey)) return false;
    wchar_t description[512] = {};
    if (!getDeviceDescriptionByDriverKey(driverKey.c_str(), description, sizeof description)) return false;
    std::wstring rootHub;
    if (!nameRequest(hostController, IOCTL_USB_GET_ROOT_HUB_NAME, 0, false, rootHub)) return false;
    return visitHub(visitor, rootHub);
}

// Calls itself through visitPorts for nested hubs, so one hub handle stays open for each level.
// The result tells whether the hub could be opened and read.
bool CDeviceTreeVisit::visitHub(CVisitor& visitor, const std::wstring& hubName) {
    const std::wstring path = L"\\\\.\\" + hubName;
    HANDLE hub = openForWalk(path.c_str());
    if (hub == INVALID_HANDLE_VALUE) return false;
    USB_NODE_INFORMATION information;
    std::memset(&information, 0, sizeof information);
    DWORD returned = 0;
    const bool read = sysdev::DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &information, sizeof information,
                                              &information, sizeof information, &returned, nullptr) != FALSE;
    if (read) visitPorts(visitor, hub, information.u.HubInformation.HubDescriptor.bNumberOfPorts);
    sysdev::CloseHandle(hub);
    return read;
}

bool CDeviceTreeVisit::visitPorts(CVisitor& visitor, HANDLE hub, unsigned int portCount) {
    // USB ports are numbered from 1. A port whose information cannot be read is skipped and the
    // others are still visited.
    for (ULONG port = 1; port <= portCount; ++port) {
        unsigned char info[CUSBNode::CONNECTION_INFO_SIZE] = {};
        reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(info)->ConnectionIndex = port;
        DWORD returned = 0;
        if (!sysdev::DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info, sizeof info, info,
                                     sizeof info, &returned, nullptr))
            continue;
        const auto* connection = reinterpret_cast<const USB_NODE_CONNECTION_INFORMATION*>(info);
        std::wstring description;
        // Also true for states such as a failed enumeration, for which a description is looked up.
        // The configuration and the visit require DeviceConnected.
        const bool connected = connection->ConnectionStatus != NoDeviceConnected;
        if (connected) {
            std::wstring driverKey;
            if (nameRequest(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port, true, driverKey)) {
                wchar_t text[512] = {};  // 1024 bytes
                if (getDeviceDescriptionByDriverKey(driverKey.c_str(), text, sizeof text)) description = text;
            }
        }
        std::vector<unsigned char> configuration;
        // Index 0 is the first configuration. If it cannot be read the device is still visited,
        // and findEndpoint finds nothing in the empty data.
        if (connection->ConnectionStatus == DeviceConnected && !getConfigurationDescriptor(hub, port, 0, configuration))
            configuration.clear();
        if (connection->DeviceIsHub) {
            std::wstring hubName;
            // A nested hub without a readable name is passed over, while one that has a name but
            // cannot be opened ends the loop over this hub's ports.
            if (!nameRequest(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port, true, hubName)) continue;
            if (!visitHub(visitor, hubName)) return false;
        } else if (connection->ConnectionStatus == DeviceConnected) {
            CUSBNode node(hub, info, configuration, description, connected);
            // True from the visitor means that it wants no more devices, so the remaining ports of
            // this hub are left out.
            if (visitor.visit(node)) return false;
        }
    }
    return true;
}

}  // namespace usb
}  // namespace vorn
