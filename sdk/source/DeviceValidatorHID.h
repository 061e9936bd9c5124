#pragma once
// A limited user's smart drive reached through its HID interface: accepted by
// the interface's report layout.

#include "DeviceValidator.h"

#include <windows.h>

namespace vorn {

class CDeviceValidatorHID : public CDeviceValidator {
public:
    // The numbers getCaps gives.
    struct CCaps {
        unsigned short inputDataIndices = 0;
        unsigned short outputDataIndices = 0;
        unsigned short valueUsagePages[3] = {};
    };

    // Accepted when the interface has 5 input and 69 output data indices and
    // exactly three input values of the pages 0xFF00, 0xFE00 and 0xFD00, in
    // that order. The record is not changed.
    int check(CDeviceHandle& handle, CDeviceParams& params) override;
    // The interface's numbers; false when they cannot be read.
    virtual bool getCaps(HANDLE device, CDeviceParams& params, CCaps& caps) = 0;
};

class CDeviceValidatorHIDWin : public CDeviceValidatorHID {
public:
    // Through the HID library: the capabilities and the input value
    // capabilities (room for three) of the interface's preparsed data.
    bool getCaps(HANDLE device, CDeviceParams& params, CCaps& caps) override;
};

}  // namespace vorn
