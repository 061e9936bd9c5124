#pragma once
// Validators of administrators' drives, which answer SCSI commands: the
// classic family, the smart drive and any other SCSI disk. Each inquires the
// drive first; the family's own test follows.

#include "DeviceValidator.h"

namespace vorn {

class CDeviceValidatorSCSI : public CDeviceValidator {
public:
    // INQUIRY on a copy of the record (2 when it fails), then validateVendor;
    // an accepted drive's record takes the copy and its USB ids from the
    // registry.
    int check(CDeviceHandle& handle, CDeviceParams& params) override;
    // The classic family's identity, serial number and firmware version.
    virtual int validateVendor(CDeviceHandle& handle, CDeviceParams* params, int deviceType);

    // INQUIRY: version, vendor and product into the record; a CD-ROM device
    // on Windows 2000 and later must also report ready. False on failure.
    static bool inquiry(CDeviceHandle& handle, CDeviceParams& params, int& deviceType);
    // The family's identity in the inquiry strings (firmware below "2.7").
    static bool isClassicInquiry(const wchar_t* vendor, const wchar_t* product);

protected:
    // Status 0; then the volume rule: on Windows 98 SE any volume passes,
    // elsewhere a CD-ROM device must have been seen as a CD-ROM volume and
    // any other as a removable volume. A record without volume flags passes.
    static bool acceptVolume(CDeviceParams& params, int deviceType);
};

class CDeviceValidatorSCSIQ7 : public CDeviceValidatorSCSI {
public:
    // Ready, recognised by its inquiry strings or its identification text,
    // serial number from the registry, REQUEST SENSE answered.
    int validateVendor(CDeviceHandle& handle, CDeviceParams* params, int deviceType) override;
};

class CDeviceValidatorSCSIAny : public CDeviceValidatorSCSI {
public:
    // A removable volume whose serial number the registry knows.
    int validateVendor(CDeviceHandle& handle, CDeviceParams* params, int deviceType) override;
};

}  // namespace vorn
