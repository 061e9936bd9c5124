#pragma once
// Disabling and enabling a drive's USB device node, found among all present
// devices by its driver key, its USB vendor id and its serial number.

#include <string>

namespace vorn {

class WDeviceManagerUtils {
public:
    enum { RESULT_OK = 0, RESULT_FAILED = 2 };
    enum { ACTION_ENABLE = 1, ACTION_DISABLE = 2 };

    // 0 done, 2 refused (no administrator rights, no such device, an empty
    // serial number) or failed. The product id is not compared.
    static int disableDevice(int vendorId, int productId, const wchar_t* serialNumber);
    static int enableDevice(int vendorId, int productId, const wchar_t* serialNumber);

    // Runs the action on the first present device whose description holds
    // "USB", whose USB instance (under HKLM "SYSTEM\CurrentControlSet\Enum\USB")
    // has its driver key and the vendor id, and whose instance name holds the
    // serial number.
    static int EnumerateDevices1(int vendorId, int productId, const wchar_t* serialNumber, int action,
                                 const wchar_t* successText, const wchar_t* failureText);
    // The instance name under a "Vid_xxxx&Pid_yyyy" key of the vendor id
    // whose "Driver" value is the driver key.
    static bool findDeviceInstance(const wchar_t* driverKey, std::wstring& instance, int vendorId);
};

}  // namespace vorn
