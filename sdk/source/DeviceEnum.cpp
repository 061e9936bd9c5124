/*
 * Walks the present interfaces of one device class through the SetupAPI. The constructor only
 * picks the class GUID; the first getNextDevice call opens the device list, later calls reuse it
 * and move an index along, and the destructor frees it.
 */
#include "DeviceEnum.h"

#include "LogHandler.h"

#include <cstring>
#include <new>
#include <vector>

namespace vorn {

namespace {

// GUID_DEVINTERFACE_USB_HOST_CONTROLLER
const GUID kUsbHostControllerGuid = {0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};

}  // namespace

CDeviceEnum::CDeviceEnum(int kind) : m_deviceInfo(INVALID_HANDLE_VALUE), m_guid(), m_index(0) {
    switch (kind) {
        case KIND_HID:
            sysdev::HidD_GetHidGuid(&m_guid);
            break;
        case KIND_USB_HOST_CONTROLLER:
            m_guid = kUsbHostControllerGuid;
            break;
        default:
            vex_assert(false);
            break;
    }
}

CDeviceEnum::~CDeviceEnum() {
    if (m_deviceInfo != INVALID_HANDLE_VALUE) sysdev::SetupDiDestroyDeviceInfoList(m_deviceInfo);
}

std::wstring CDeviceEnum::getNextDevice() {
    if (m_deviceInfo == INVALID_HANDLE_VALUE) {
        m_deviceInfo = sysdev::SetupDiGetClassDevsW(&m_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (m_deviceInfo == INVALID_HANDLE_VALUE) {
            VEX_LOG_TRACE("CDeviceEnum: error extracting Device handle\n");
            return std::wstring();
        }
    }
    // Advanced before the interface is read, so the next call goes on to the following one instead
    // of repeating this one.
    const DWORD index = m_index++;
    SP_DEVICE_INTERFACE_DATA data;
    std::memset(&data, 0, sizeof data);
    // SetupAPI rejects the structure unless its size is filled in beforehand.
    data.cbSize = sizeof data;
    if (!sysdev::SetupDiEnumDeviceInterfaces(m_deviceInfo, nullptr, &m_guid, index, &data)) return std::wstring();

    DWORD size = 0;
    // Called without a buffer only to learn the needed size in bytes; it is expected to fail, so
    // its result is ignored.
    sysdev::SetupDiGetDeviceInterfaceDetailW(m_deviceInfo, &data, nullptr, 0, &size, nullptr);
    if (size == 0) {
        VEX_LOG_TRACE("CDeviceEnum::getNextDevice got size error on device indexed %d - size error\n",
                      static_cast<int>(index));
        return std::wstring();
    }
    std::vector<unsigned char> buffer;
    try {
        // The spare zeroed character keeps the path terminated.
        buffer.assign(size + sizeof(wchar_t), 0);
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // The fixed structure's size, as SetupAPI demands, not the buffer's; the room for the path
    // follows from size in the call.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!sysdev::SetupDiGetDeviceInterfaceDetailW(m_deviceInfo, &data, detail, size, nullptr, nullptr)) {
        VEX_LOG_TRACE("CDeviceEnum::getNextDevice unable to extract details for interface on device with index %d\n",
                      static_cast<int>(index));
        return std::wstring();
    }
    return std::wstring(detail->DevicePath);
}

}  // namespace vorn
