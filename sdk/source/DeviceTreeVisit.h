#pragma once
// The tree of USB host controllers, hubs and ports, walked with a visitor
// that looks at every connected device: its device, string and configuration
// descriptors and its device description.

#include "sysdev/SysDev.h"

#include <string>
#include <vector>

namespace vorn {
namespace usb {

// One connected device as a visitor sees it.
class CUSBNode {
public:
    // The size of the connection information with its pipe list.
    enum { CONNECTION_INFO_SIZE = 365 };
    enum { DESCRIPTOR_HEADER_SIZE = 12 };

    CUSBNode(HANDLE hub, const unsigned char* connectionInfo, const std::vector<unsigned char>& configuration,
             const std::wstring& description, bool hasDescription);

    const USB_NODE_CONNECTION_INFORMATION& connection() const {
        return *reinterpret_cast<const USB_NODE_CONNECTION_INFORMATION*>(m_connection);
    }
    ULONG port() const { return connection().ConnectionIndex; }
    const USB_DEVICE_DESCRIPTOR& deviceDescriptor() const { return connection().DeviceDescriptor; }
    bool isHub() const { return connection().DeviceIsHub != FALSE; }
    USB_CONNECTION_STATUS connectionStatus() const { return connection().ConnectionStatus; }
    HANDLE hub() const { return m_hub; }
    // The configuration descriptor with the request header in front of it;
    // empty when it could not be read.
    const std::vector<unsigned char>& configuration() const { return m_configuration; }

    // The whole string descriptor (length, type, text) into the zeroed
    // buffer; false when it cannot be read or does not fit with room to spare.
    bool readString(unsigned char* buffer, unsigned int length, unsigned char index, unsigned short language) const;
    // The string of the device descriptor's iSerialNumber; false when it is 0.
    bool readSerialString(unsigned char* buffer, unsigned int length, unsigned short language) const;
    // The first endpoint descriptor whose address, without its direction
    // bit, is the number.
    bool findEndpoint(unsigned char number, USB_ENDPOINT_DESCRIPTOR& out) const;
    // The device node's description; false when the port reported no
    // connection.
    bool getDescription(std::wstring& out) const;

    // The text of a string descriptor read by readString.
    static std::wstring textOf(const unsigned char* descriptor);

private:
    HANDLE m_hub;  // not owned
    unsigned char m_connection[CONNECTION_INFO_SIZE];
    std::vector<unsigned char> m_configuration;
    std::wstring m_description;
    bool m_hasDescription;
};

class CDeviceTreeVisit {
public:
    class CVisitor {
    public:
        CVisitor() : m_matched(false) {}
        virtual ~CVisitor() = default;
        // True stops the walk of the device's hub.
        virtual bool visit(CUSBNode& node) = 0;
        // A visitor that found its device ends the walk over host controllers.
        bool isMatched() const { return m_matched; }

    protected:
        bool m_matched;
    };

    // Walks every host controller; callers read the visitor's fields.
    static bool visit(CVisitor& visitor);

    // Descriptor requests on a hub's port.
    static bool getStringDescriptor(HANDLE hub, ULONG port, unsigned char index, unsigned short language,
                                    std::vector<unsigned char>& descriptor);
    // With the request header in front of the descriptor.
    static bool getConfigurationDescriptor(HANDLE hub, ULONG port, unsigned char index,
                                           std::vector<unsigned char>& descriptor);
    // The description of the first device node (depth first from the root)
    // whose driver key is `driverKey`, ignoring case; an empty text when none
    // has it. False only when the root cannot be located.
    static bool getDeviceDescriptionByDriverKey(const wchar_t* driverKey, wchar_t* buffer, unsigned int size);

private:
    static bool visitHostController(CVisitor& visitor, HANDLE hostController);
    static bool visitHub(CVisitor& visitor, const std::wstring& hubName);
    static bool visitPorts(CVisitor& visitor, HANDLE hub, unsigned int portCount);
};

}  // namespace usb
}  // namespace vorn
