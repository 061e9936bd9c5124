// USB descriptors and string ids: the walk over a host controller and its
// root hub whose name, node, connection, driver-key and descriptor replies
// (device, configuration and string descriptors, the drive's identification
// string) are mutated, with every visitor the SDK walks with; the
// descriptor decoders over guarded bytes; the string-id parsers over texts.

#include "SmartDrive.h"

#include "DeviceTreeVisit.h"
#include "Q7StringIdParser.h"
#include "Q7UsbVisitors.h"
#include "USBCapabilitiesVisitor.h"

#include <cstring>

namespace fuzz {

namespace {

// The visitors search for this serial, so it has to equal the text UsbTree returns for string
// index 3.
const wchar_t kSerial[] = L"FUZZ0000000000000042";

// The length counts itself and, where present, the port in front of it, not just the text: 4 or 8
// bytes are added. It therefore sits at offset 0 or 4, which is what the callers give as the field
// to mutate.
Bytes nameReply(bool withPort, ULONG port, const std::wstring& name) {
    Bytes b;
    if (withPort) append32(b, port);
    const Bytes text = wideBytes(name, true);
    append32(b, static_cast<std::uint32_t>((withPort ? 8 : 4) + text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The length is a single byte covering the 2-byte header and two bytes per character, so a text
// may have at most 126 characters. The 20-character serial gives 42.
Bytes stringDescriptor(const std::wstring& text) {
    Bytes b;
    b.push_back(static_cast<unsigned char>(2 + 2 * text.size()));
    b.push_back(USB_STRING_DESCRIPTOR_TYPE);
    const Bytes w = wideBytes(text, false);
    b.insert(b.end(), w.begin(), w.end());
    return b;
}

// The total length at offset 2 is 32 = 9 + 9 + 7 + 7. Adding or dropping a descriptor means
// changing that number, the endpoint count in the interface, and the offsets that descriptors()
// mutates.
Bytes configurationDescriptor() {
    const unsigned char d[] = {9, 2, 32,   0, 1,    1,    0, 0x80, 50,  // configuration
                               9, 4, 0,    0, 2,    8,    6, 0x50, 0,   // interface
                               7, 5, 0x81, 2, 0x00, 0x02, 0,            // bulk in, 512
                               7, 5, 0x02, 2, 0x00, 0x02, 0};           // bulk out
    return Bytes(d, d + sizeof d);
}

// The string indexes 1, 2 and 3 select the maker, product and serial texts in UsbTree::control,
// and usbTree expects the vendor id set here, so these values have to change together.
Bytes connectionInformation(ULONG port) {
    Bytes b(vorn::usb::CUSBNode::CONNECTION_INFO_SIZE, 0);
    auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(b.data());
    info->ConnectionIndex = port;
    USB_DEVICE_DESCRIPTOR& d = info->DeviceDescriptor;
    d.bLength = 18;
    d.bDescriptorType = 1;
    d.bcdUSB = 0x200;
    d.bMaxPacketSize0 = 64;
    d.idVendor = 0x2F1C;
    d.idProduct = 0x1234;
    d.iManufacturer = 1;
    d.iProduct = 2;
    d.iSerialNumber = 3;
    d.bNumConfigurations = 1;
    info->CurrentConfigurationValue = 1;
    info->DeviceAddress = 2;
    info->NumberOfOpenPipes = 2;
    info->ConnectionStatus = DeviceConnected;
    return b;
}

// One object answers for the controller and for its hub, told apart by the path. The hub reports
// two ports with the drive on port 1, and the path plays no part in choosing among the hub's
// replies.
class UsbTree : public seam::Device {
public:
    explicit UsbTree(Prng& rng) : m_rng(rng) {}
    bool damaged = false;  // a reply was mutated or refused

    BOOL control(const std::wstring& path, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        if (out == nullptr) return FALSE;
        // The size test has to come first, since subtracting 4 from a shorter length would wrap
        // and make substr throw.
        const bool controller =
            path.size() >= 4 && (path.substr(path.size() - 4) == L"HCD0" || path.substr(path.size() - 4) == L"hcd0");
        // The port is read from the start of the request and stays 0 when the input is absent or
        // too short, which leads to a connection without a device.
        ULONG port = 0;
        if (in != nullptr && inSize >= sizeof port) std::memcpy(&port, in, sizeof port);
        Bytes reply;
        std::vector<LengthField> fields;
        if (controller && code == IOCTL_GET_HCD_DRIVERKEY_NAME) {
            reply = nameReply(false, 0, L"{36FC9E60-C465-11CF-8056-444553540000}\\0000");
            fields = {{0, 4}};
        } else if (controller && code == IOCTL_USB_GET_ROOT_HUB_NAME) {
            reply = nameReply(false, 0, L"FUZZHUB");
            fields = {{0, 4}};
        } else if (controller) {
            // This branch stands before the hub's codes so that the controller refuses them
            // instead of answering as a hub.
            return FALSE;
        } else if (code == IOCTL_USB_GET_NODE_INFORMATION) {
            reply.assign(sizeof(USB_NODE_INFORMATION), 0);
            reinterpret_cast<USB_NODE_INFORMATION*>(reply.data())->u.HubInformation.HubDescriptor.bNumberOfPorts = 2;
            fields = {{offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts), 1}};
        } else if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION) {
            reply = connectionInformation(port);
            if (port != 1)
                reinterpret_cast<USB_NODE_CONNECTION_INFORMATION*>(reply.data())->ConnectionStatus = NoDeviceConnected;
            // Offset 16 of the device descriptor is the serial's string index. Changing it sends
            // the walk to another text, so the drive no longer matches by serial.
            fields = {{offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus), 1},
                      {offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor) + 16, 1}};
        } else if (code == IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME) {
            reply = nameReply(true, port, L"{36FC9E60-C465-11CF-8056-444553540000}\\0001");
            fields = {{4, 4}};
        } else if (code == IOCTL_USB_GET_NODE_CONNECTION_NAME) {
            reply = nameReply(true, port, L"USB#NOHUB");
            fields = {{4, 4}};
        } else if (code == IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION) {
            if (in == nullptr || inSize < sizeof(USB_DESCRIPTOR_REQUEST)) return FALSE;
            const auto* request = static_cast<const USB_DESCRIPTOR_REQUEST*>(in);
            const unsigned int type = request->SetupPacket.wValue >> 8;
            const unsigned int index = request->SetupPacket.wValue & 0xFF;
            Bytes descriptor;
            if (type == 2) {
                descriptor = configurationDescriptor();
                // A caller that first asks for the 9-byte header gets just that, with the total
                // length of 32 in it, and can then ask for the rest.
                descriptor.resize(std::min<std::size_t>(descriptor.size(), request->SetupPacket.wLength));
            } else if (type == 3) {
                // The position is the string index: 0 is the language list with 0x0409, 3 the
                // serial and 4 the identification string. An index of 7 or more gets a descriptor
                // with no text, the two bytes 2 and 3.
                static const wchar_t* const texts[] = {L"\x0409",  L"Fuzz Maker", L"Fuzz Drive", kSerial,
                                                       L"Q7 2 ID", L"switch",     L"reset"};
                descriptor = stringDescriptor(index < 7 ? texts[index] : L"");
            } else {
                return FALSE;
            }
            // The 12-byte request comes back in front of the descriptor, so the descriptor's
            // length byte is at 12 and a configuration's total length at 14.
            reply.assign(static_cast<const unsigned char*>(in), static_cast<const unsigned char*>(in) + 12);
            reply.insert(reply.end(), descriptor.begin(), descriptor.end());
            fields = {{12, 1}, {12 + 2, 2}};
        } else {
            return FALSE;
        }
        if (m_rng.oneIn(4)) {
            const Bytes valid = reply;
            reply = mutate(m_rng, reply, fields, 2048);
            // A mutation may leave the bytes as they were, so the replies are compared; otherwise
            // usbTree would skip its strict check without need.
            damaged = damaged || reply != valid;
        }
        if (m_rng.oneIn(80)) {
            damaged = true;
            return FALSE;
        }
        const std::size_t n = std::min<std::size_t>(reply.size(), outSize);
        std::memcpy(out, reply.data(), n);
        DWORD count = static_cast<DWORD>(n);
        // The reported count may fall short of the bytes copied or exceed them, up to the whole
        // output buffer. A reply cut to outSize with a true count is not damage.
        if (m_rng.oneIn(12)) count = m_rng.below(outSize + 1);
        damaged = damaged || count != n;
        *returned = count;
        return TRUE;
    }

private:
    Prng& m_rng;
};

void usbTree(Case& c) {
    UsbTree tree(c.rng());
    std::vector<seam::DevNode> nodes(2);
    nodes[0].driver = L"{36FC9E60-C465-11CF-8056-444553540000}\\0000";
    nodes[0].description = L"Fuzz host controller";
    nodes[0].child = 1;
    // The walk can tie the drive to its node only while this key equals the one the hub returns
    // for port 1, so a mutated key leaves the connection without a matching node.
    nodes[1].driver = c.rng().oneIn(3)
                          ? wideOf(mutate(c.rng(), wideBytes(L"{36FC9E60-C465-11CF-8056-444553540000}\\0001", false)))
                          : L"{36FC9E60-C465-11CF-8056-444553540000}\\0001";
    nodes[1].description = wideOf(mutate(c.rng(), wideBytes(L"Fuzz drive", false), {}, 3000));
    DeviceScope scope(tree);
    seam::setDevNodes(&nodes);
    switch (c.rng().below(4)) {
        case 0: {
            vorn::CUSBCapabilitiesVisitor visitor(kSerial);
            vorn::usb::CDeviceTreeVisit::visit(visitor);
            if (visitor.isFound())
                c.expect(visitor.vendorId() >= 0 && visitor.vendorId() <= 0xFFFF, "vendor id outside 16 bits");
            // The drive must be found when no reply was changed and its key is the controller's
            // with the last digit turned from 0 to 1. The mutated description does not matter for
            // that.
            if (!tree.damaged && nodes[1].driver == nodes[0].driver.substr(0, nodes[0].driver.size() - 1) + L"1")
                c.expect(visitor.isFound() && visitor.vendorId() == 0x2F1C, "the drive is not found in an intact tree");
            break;
        }
        case 1: {
            vorn::CQ7ValidationVisitor visitor(kSerial);
            vorn::usb::CDeviceTreeVisit::visit(visitor);
            break;
        }
        case 2: {
            vorn::CQ7CompSwitchTriggerVisitor visitor(kSerial);
            vorn::usb::CDeviceTreeVisit::visit(visitor);
            break;
        }
        default: {
            vorn::CQ7HidResetCommandVisitor visitor(kSerial);
            vorn::usb::CDeviceTreeVisit::visit(visitor);
            break;
        }
    }
    // The buffer size is passed in bytes, while the check counts characters: fewer than 64 means
    // that the terminator still lies inside.
    wchar_t description[64];
    vorn::usb::CDeviceTreeVisit::getDeviceDescriptionByDriverKey(nodes[1].driver.c_str(), description,
                                                                 sizeof description);
    c.expect(std::wcslen(description) < 64, "a description runs past its buffer");
    // The seam holds a pointer to the local vector, so it is cleared before the nodes go out of
    // scope.
    seam::setDevNodes(nullptr);
}

void descriptors(Case& c) {
    // A string descriptor as readString leaves it: in a zeroed buffer.
    Bytes descriptor = mutate(c.rng(), stringDescriptor(L"Q7 2 ID"), {{0, 1}}, 255);
    GuardedBytes guarded(descriptor.empty() ? Bytes(1, 0) : descriptor);
    // textOf gets no size and has to rely on the length byte, so it is called only when that
    // length lies inside the buffer. An empty mutation becomes one zero byte to keep this first
    // read valid.
    if (guarded.data()[0] <= guarded.size()) vorn::usb::CUSBNode::textOf(guarded.data());
    // A node over a mutated connection and configuration.
    Bytes info = mutate(c.rng(), connectionInformation(1), {}, vorn::usb::CUSBNode::CONNECTION_INFO_SIZE);
    // The node gets a bare pointer without a size, so a shortened mutation is filled up with zeros
    // to the full structure.
    info.resize(vorn::usb::CUSBNode::CONNECTION_INFO_SIZE, 0);
    // Twelve bytes stand where the echoed request precedes the descriptor in a real reply. The
    // field at 9 * 2 = 18 is the length byte of the first endpoint.
    Bytes configuration(12, 0);
    const Bytes config = mutate(c.rng(), configurationDescriptor(), {{2, 2}, {9 * 2, 1}, {0, 1}});
    configuration.insert(configuration.end(), config.begin(), config.end());
    vorn::usb::CUSBNode node(nullptr, info.data(), configuration, L"", false);
    USB_ENDPOINT_DESCRIPTOR endpoint;
    node.findEndpoint(1, endpoint);
    node.findEndpoint(2, endpoint);
    // The string-id parsers over the text of a mutated descriptor.
    const std::wstring text = wideOf(mutate(c.rng(), wideBytes(L"Q7 2 ID", false), {}, 64));
    GuardedText id(text);
    vorn::CQ7StringIdParser parser(id.c_str());
    parser.isQ7();
    parser.getGeneration();
    // Vendor and product are mutated apart from each other, so one can stay intact while the other
    // is damaged. The answer is not checked, since either may be right for such texts.
    GuardedText vendor(wideOf(mutate(c.rng(), wideBytes(L"TALVANE ", false), {}, 32)));
    GuardedText product(wideOf(mutate(c.rng(), wideBytes(L"Q7 KEEPER", false), {}, 40)));
    vorn::CQ7SCSIInquiryStringIdParser(vendor.c_str(), product.c_str()).isQ7();
}

FUZZ_PARSER("usb-tree", usbTree);
FUZZ_PARSER("usb-descriptors", descriptors);

}  // namespace

}  // namespace fuzz
