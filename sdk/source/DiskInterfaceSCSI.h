#pragma once

#include "DiskInterface.h"

namespace vorn {

// The administrator's disk interface: standard SCSI commands through the
// platform's SCSI transport on the handle's system handle.
class CDiskInterfaceSCSI : public CDiskInterface {
public:
    STATUS writeSectors(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba, unsigned char count) override;
    STATUS readSectors(HANDLE handle, unsigned char* buffer, unsigned long lba, unsigned char count) override;
    STATUS getGeometry(CDeviceHandle& handle, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                       unsigned char& heads) override;
    unsigned long getCapacityKB(CDeviceHandle& handle) override;
    unsigned long getSectorCount(CDeviceHandle& handle) override;

    // readSectors on the system handle of a device handle.
    STATUS forwardToDevice(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba, unsigned char count);
};

}  // namespace vorn
