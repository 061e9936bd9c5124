#pragma once

#include "VendorDeviceTraits.h"

namespace vorn {

// Any other SCSI disk: no vendor command blocks.
class CVendorDeviceTraitsANY : public CVendorDeviceTraits {
public:
    // A limited user's drive is never claimed (1); an administrator's goes to
    // the any-disk validator.
    int validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) override;
    // The plain disk's utilities and direct communication.
    bool registerAPIs(CUFDImpl* device) override;
    const wchar_t* getName() const override { return L"ANY Device"; }
    // Present and not empty.
    bool checkSerialNumber(const wchar_t* serialNumber) const override;
    CDiskInterface* createDiskInterface() override;
    // No family block: null.
    CSCSICommand* createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                unsigned char direction, unsigned char unitByte) override;
    CSCSICommand* createCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                unsigned char unitByte) override;
    // The disk interface's capacity; false when it is 0.
    bool calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) override;
    // The number of drive letters; 104 when there is none.
    STATUS getLunsNum(CUFDImpl* device, unsigned int& count) override;
    CHAUtils* createHAUtils(CUFDImpl* device) override;
    // Nothing to read: 0.
    STATUS setFwVersion(CUFDImpl* device) override;
};

}  // namespace vorn
