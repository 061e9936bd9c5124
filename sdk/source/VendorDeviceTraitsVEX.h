#pragma once

#include "VendorDeviceTraits.h"

namespace vorn {

// The classic family: 14-byte command blocks with the classic signature,
// 16-character serial numbers.
class CVendorDeviceTraitsVEX : public CVendorDeviceTraits {
public:
    // A limited user's drive is never claimed (1); an administrator's goes to
    // the classic validator. The record names this family while the
    // validator runs, so that its vendor commands get the family's block.
    int validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) override;
    // Registers nothing yet; the classic services come with their catalogue.
    bool registerAPIs(CUFDImpl* device) override;
    const wchar_t* getName() const override { return L"VEX"; }
    // Present and exactly 16 characters.
    bool checkSerialNumber(const wchar_t* serialNumber) const override;
    CDiskInterface* createDiskInterface() override;
    CSCSICommand* createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                unsigned char direction, unsigned char unitByte) override;
    CSCSICommand* createCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                unsigned char unitByte) override;
    // Below firmware "2.5" the disk interface's capacity, else the deposit
    // parameters' sector count.
    bool calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) override;
    // 104 for a limited user; 1 for a HID drive; from "4.3" on by the
    // configuration type (300 when it cannot be read); 2 for "1.11"; else the
    // number of drive letters.
    STATUS getLunsNum(CUFDImpl* device, unsigned int& count) override;
    CHAUtils* createHAUtils(CUFDImpl* device) override;
    // The firmware text of the identifying-information report.
    STATUS setFwVersion(CUFDImpl* device) override;
};

// Number of letters in a drive-letter mask.
unsigned int countDriveLetters(unsigned int mask);

}  // namespace vorn
