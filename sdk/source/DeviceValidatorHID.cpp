/*
 * Recognises a drive by the shape of its HID reports: getCaps fills a small struct, and check
 * compares it with fixed numbers. A failed read and a wrong layout both give REFUSED, never
 * NOT_NOW.
 */
#include "DeviceValidatorHID.h"

#include "DeviceHandle.h"
#include "LogHandler.h"

#include "sysdev/SysDev.h"

namespace vorn {

int CDeviceValidatorHID::check(CDeviceHandle& handle, CDeviceParams& params) {
    CCaps caps;
    const bool accepted = getCaps(handle.get(), params, caps) && caps.inputDataIndices == 5 &&
                          caps.outputDataIndices == 69 && caps.valueUsagePages[0] == 0xFF00 &&
                          caps.valueUsagePages[1] == 0xFE00 && caps.valueUsagePages[2] == 0xFD00;
    VEX_LOG_INFO("CDeviceValidatorHID::isUFDImpl Validate HID %s", accepted ? L"Success" : L"Fail");
    return accepted ? ACCEPTED : REFUSED;
}

bool CDeviceValidatorHIDWin::getCaps(HANDLE device, CDeviceParams&, CCaps& caps) {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!sysdev::HidD_GetPreparsedData(device, &preparsed)) return false;
    HIDP_CAPS capabilities = {};
    HIDP_VALUE_CAPS values[3] = {};
    // Room in the array on the way in, entries written on the way out. An interface with fewer or
    // more than three input values fails the condition below.
    USHORT count = 3;
    const bool ok =
        sysdev::HidP_GetCaps(preparsed, &capabilities) == HIDP_STATUS_SUCCESS &&
        sysdev::HidP_GetSpecificValueCaps(HidP_Input, 0, 0, 0, values, &count, preparsed) == HIDP_STATUS_SUCCESS &&
        count == 3;
    // Released before ok is tested, so the failure path frees it too.
    sysdev::HidD_FreePreparsedData(preparsed);
    if (!ok) return false;
    caps.inputDataIndices = capabilities.NumberInputDataIndices;
    caps.outputDataIndices = capabilities.NumberOutputDataIndices;
    for (int i = 0; i < 3; ++i) caps.valueUsagePages[i] = values[i].UsagePage;
    return true;
}

}  // namespace vorn
