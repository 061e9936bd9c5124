#pragma once

#include "VendorDeviceTraits.h"

namespace vorn {

// The smart-drive family: 12-byte command blocks.
class CVendorDeviceTraitsQ7 : public CVendorDeviceTraits {
public:
    // An administrator's drive goes to the smart-drive SCSI validator; a
    // limited user's HID interface to the HID validator, its volumes to the
    // limited user's validator; anything else is not claimed (1).
    int validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) override;
    // Service discovery is not in this build: nothing is registered (false).
    bool registerAPIs(CUFDImpl* device) override;
    const wchar_t* getName() const override { return L"Q7"; }
    CDiskInterface* createDiskInterface() override;
    CSCSICommand* createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                unsigned char direction, unsigned char unitByte) override;
    CSCSICommand* createCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                unsigned char unitByte) override;
    // Needs the service-discovery query, not in this build: false.
    bool calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) override;
    // The number of domain records of the configuration query; 200 when the
    // drive cannot be opened or the query fails.
    STATUS getLunsNum(CUFDImpl* device, unsigned int& count) override;
    CHAUtils* createHAUtils(CUFDImpl* device) override;
    // The firmware text of the firmware-version command.
    STATUS setFwVersion(CUFDImpl* device) override;
};

}  // namespace vorn
