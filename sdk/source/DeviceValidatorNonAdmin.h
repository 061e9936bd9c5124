#pragma once
// A limited user's smart drive seen as a volume: identified from the
// registry and the USB device tree, without commands.

#include "DeviceValidator.h"

namespace vorn {

class CDeviceValidatorNonAdmin : public CDeviceValidator {
public:
    // The registry's serial number (more than 2 characters), vendor, product
    // and revision go to the record; accepted when the USB tree holds the
    // smart drive with that serial number. The handle is not used.
    int check(CDeviceHandle& handle, CDeviceParams& params) override;
};

}  // namespace vorn
