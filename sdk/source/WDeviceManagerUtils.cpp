/*
 * Enables or disables a present USB device chosen by vendor id and serial number.
 * EnumerateDevices1 walks the present devices and takes the driver key of each USB one;
 * findDeviceInstance searches the registry's USB branch for the instance with the same driver key.
 * The instance name it returns is then searched for the serial number, and the first device that
 * matches is switched. Both public methods need administrator rights.
 */
#include "WDeviceManagerUtils.h"

#include "LogHandler.h"
#include "SDKUtils.h"
#include "SysDevRegKey.h"
#include "qh/WideFormat.h"

#include "sysdev/SysDev.h"

#include <cstring>
#include <cwchar>

namespace vorn {

namespace {

const wchar_t kUsbKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const DWORD kNameLength = 512;
const DWORD kInstanceIdLength = 200;

// The size passed on is one character short of the zeroed buffer, so the text stays terminated
// whatever the registry holds. A value that does not fit makes the call fail.
bool deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, std::wstring& value) {
    wchar_t buffer[1024] = {};
    DWORD type = 0;
    if (!sysdev::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                                   sizeof buffer - sizeof(wchar_t), nullptr))
        return false;
    value = buffer;
    return true;
}

bool enumKey(HKEY key, DWORD index, std::wstring& name) {
    wchar_t buffer[kNameLength] = {};
    // RegEnumKeyExW takes the buffer size in characters and overwrites it with the length of the
    // name, so it is set afresh for each call.
    DWORD length = kNameLength;
    if (sysdev::RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    name.assign(buffer, length < kNameLength ? length : kNameLength - 1);
    return true;
}

}  // namespace

int WDeviceManagerUtils::disableDevice(int vendorId, int productId, const wchar_t* serialNumber) {
    if (!CSDKUtils::isAdmin()) return RESULT_FAILED;
    return EnumerateDevices1(vendorId, productId, serialNumber, ACTION_DISABLE, L"device disabled succeeded",
                             L"device disabled failed");
}

int WDeviceManagerUtils::enableDevice(int vendorId, int productId, const wchar_t* serialNumber) {
    if (!CSDKUtils::isAdmin()) return RESULT_FAILED;
    return EnumerateDevices1(vendorId, productId, serialNumber, ACTION_ENABLE, L"device enabled succeeded",
                             L"device enabled failed");
}

// The result is RESULT_OK only if a matching device was found and the switch succeeded; no match
// and a refused switch both give RESULT_FAILED.
int WDeviceManagerUtils::EnumerateDevices1(int vendorId, int /*productId*/, const wchar_t* serialNumber, int action,
                                           const wchar_t* successText, const wchar_t* failureText) {
    // Every instance name holds the empty text: without a serial number no
    // device is chosen.
    if (serialNumber == nullptr || serialNumber[0] == 0) return RESULT_FAILED;
    HDEVINFO set = sysdev::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return RESULT_FAILED;
    int result = RESULT_FAILED;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA device;
        std::memset(&device, 0, sizeof device);
        // SetupDiEnumDeviceInfo fails unless the structure's size is filled in first, and that
        // failure would end the loop as if the list were finished.
        device.cbSize = sizeof device;
        if (!sysdev::SetupDiEnumDeviceInfo(set, i, &device)) break;
        std::wstring description, driver, instance;
        if (!deviceProperty(set, device, SPDRP_DEVICEDESC, description)) continue;
        // A cheap test before the registry search below, which is run anew for each remaining
        // device. The comparison is case-sensitive.
        if (description.find(L"USB") == std::wstring::npos) continue;
        if (!deviceProperty(set, device, SPDRP_DRIVER, driver)) continue;
        if (!findDeviceInstance(driver.c_str(), instance, vendorId)) continue;
        // The serial number may stand anywhere in the instance name, so a part of a serial number
        // matches too.
        if (instance.find(serialNumber) == std::wstring::npos) continue;

        VEX_LOG_DEBUG("EnumerateDevices1 -  Now try to %s device", action == ACTION_ENABLE ? L"enable" : L"disable");
        const CONFIGRET done = action == ACTION_ENABLE ? sysdev::CM_Enable_DevNode(device.DevInst, 0)
                                                       : sysdev::CM_Disable_DevNode(device.DevInst, 0);
        wchar_t instanceId[kInstanceIdLength + 1] = {};
        // The id is needed only for the log line; a failure here does not change the result.
        if (!sysdev::SetupDiGetDeviceInstanceIdW(set, &device, instanceId, kInstanceIdLength, nullptr))
            std::wcscpy(instanceId, L"?");
        result = done == CR_SUCCESS ? RESULT_OK : RESULT_FAILED;
        VEX_LOG_INFO("%-60s: %s\n", instanceId, done == CR_SUCCESS ? successText : failureText);
        break;
    }
    // The loop is left only by break, so the device list is released whether or not a device
    // matched.
    sysdev::SetupDiDestroyDeviceInfoList(set);
    return result;
}

// The driver key is the link between the two views of a device: the property read from the device
// list equals the "Driver" value under its instance in the registry. The output is written only
// when a match is found.
bool WDeviceManagerUtils::findDeviceInstance(const wchar_t* driverKey, std::wstring& instance, int vendorId) {
    if (driverKey == nullptr) return false;
    HKEY usb = nullptr;
    if (sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbKey, 0, KEY_READ, &usb) != ERROR_SUCCESS) return false;
    CSysDevRegKey usbGuard(usb);
    // The vendor id is padded to four hex digits: 0x12AB gives "Vid_12ab&Pid_", 13 characters.
    const std::wstring prefix = qh::format(L"Vid_%04x&Pid_", static_cast<unsigned int>(vendorId & 0xFFFF));
    std::wstring deviceName;
    for (DWORD d = 0; enumKey(usb, d, deviceName); ++d) {
        // Only names with exactly four more characters pass, 17 in all. That leaves out longer
        // names such as those of the interfaces of a composite device, which end in "&MI_00".
        if (deviceName.size() != prefix.size() + 4) continue;
        // Compared without regard to case, since the registry may spell the prefix as "VID_" and
        // the hex digits in capitals.
        if (_wcsnicmp(deviceName.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
        HKEY device = nullptr;
        if (sysdev::RegOpenKeyExW(usb, deviceName.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS) continue;
        CSysDevRegKey deviceGuard(device);
        std::wstring instanceName;
        for (DWORD i = 0; enumKey(device, i, instanceName); ++i) {
            HKEY instanceKey = nullptr;
            if (sysdev::RegOpenKeyExW(device, instanceName.c_str(), 0, KEY_READ, &instanceKey) != ERROR_SUCCESS)
                continue;
            CSysDevRegKey instanceGuard(instanceKey);
            wchar_t value[kNameLength] = {};
            // The size is in bytes, leaves room for the terminating zero, and is set again for
            // each instance because the query overwrites it.
            DWORD size = sizeof value - sizeof(wchar_t);
            DWORD type = 0;
            if (sysdev::RegQueryValueExW(instanceKey, L"Driver", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                         &size) != ERROR_SUCCESS)
                continue;
            if (std::wcscmp(value, driverKey) == 0) {
                instance = instanceName;
                return true;
            }
        }
    }
    return false;
}

}  // namespace vorn
