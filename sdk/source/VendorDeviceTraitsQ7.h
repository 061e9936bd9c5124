#pragma once

#include "VendorDeviceTraits.h"
#include "q7/ServiceDiscoveryImpl.h"

namespace vorn {

// The smart-drive family: 12-byte command blocks.
class CVendorDeviceTraitsQ7 : public CVendorDeviceTraits {
public:
    // An administrator's drive goes to the smart-drive SCSI validator; a
    // limited user's HID interface to the HID validator, its volumes to the
    // limited user's validator; anything else is not claimed (1).
    int validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) override;
    // Registers the service-discovery service and runs its discovery; false
    // when either fails. A service object per discovered service follows for
    // the service types this build has.
    bool registerAPIs(CUFDImpl* device) override;
    // registerAPIs with its status: 0, the discovery's failure, or 501 when the
    // discovery service is not found after it was added. The discovered list
    // goes to services.
    STATUS registerServices(CUFDImpl* device, q7::CServiceList& services);
    const wchar_t* getName() const override { return L"Q7"; }
    CDiskInterface* createDiskInterface() override;
    CSCSICommand* createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                unsigned char direction, unsigned char unitByte) override;
    CSCSICommand* createCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                unsigned char unitByte) override;
    // The sector count of the discovery service's descriptor (bytes 35 to 38)
    // times 512; false when the query fails or the reply is too short.
    bool calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) override;
    // The number of domain records of the configuration query; 200 when the
    // drive cannot be opened or the query fails.
    STATUS getLunsNum(CUFDImpl* device, unsigned int& count) override;
    CHAUtils* createHAUtils(CUFDImpl* device) override;
    // The firmware text of the firmware-version command.
    STATUS setFwVersion(CUFDImpl* device) override;
};

}  // namespace vorn
