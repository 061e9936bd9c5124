#pragma once

#include "DiskInterfaceSCSI.h"

namespace vorn {

// The smart drive's disk interface for a limited user: sectors are written
// one vendor command each into the drive's HID domain (its presented area),
// the size comes from the domain's area parameters. Reads are the SCSI
// variant's.
//
// The version factory keeps one disk interface per process, made by the
// traits of the first drive asked for; for a limited user only smart drives
// are claimed, so that is always this one.
class CDiskInterfacePAHid : public CDiskInterfaceSCSI {
public:
    // One write command per sector, the first failure gives 200.
    STATUS writeSectors(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba, unsigned char count) override;
    // 63 sectors per track, 0 cylinders, 6 heads.
    STATUS getGeometry(CDeviceHandle& handle, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                       unsigned char& heads) override;
    // The private area's size while it is open, else the public part's; 0
    // when the query fails or the reply is not a size.
    unsigned long getCapacityKB(CDeviceHandle& handle) override;
    // Twice the capacity in KiB.
    unsigned long getSectorCount(CDeviceHandle& handle) override;
};

}  // namespace vorn
