#pragma once
// Sector-level view of a drive: 512-byte sectors, geometry and capacity. The
// version factory hands out the variant that fits the user.

#include "Noncopyable.h"
#include "Status.h"

#include <windows.h>

namespace vorn {

class CDeviceHandle;

class CDiskInterface : public CNoncopyable {
public:
    virtual ~CDiskInterface() = default;
    // 0, or 200 when the drive fails the command.
    virtual STATUS writeSectors(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba,
                                unsigned char count) = 0;
    // On the system handle of an open device handle; 0 or 200.
    virtual STATUS readSectors(HANDLE handle, unsigned char* buffer, unsigned long lba, unsigned char count) = 0;
    // The outputs are written only on success; 0 or 200.
    virtual STATUS getGeometry(CDeviceHandle& handle, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                               unsigned char& heads) = 0;
    // KiB, 0 on failure.
    virtual unsigned long getCapacityKB(CDeviceHandle& handle) = 0;
    // 512-byte sectors, 0 on failure.
    virtual unsigned long getSectorCount(CDeviceHandle& handle) = 0;
};

// For drives that cannot be reached at sector level: 501, or 0 for the sizes.
class CDiskInterfaceNotSupported : public CDiskInterface {
public:
    STATUS writeSectors(CDeviceHandle&, unsigned char*, unsigned long, unsigned char) override {
        return kStatusNotSupported;
    }
    STATUS readSectors(HANDLE, unsigned char*, unsigned long, unsigned char) override { return kStatusNotSupported; }
    STATUS getGeometry(CDeviceHandle&, unsigned char&, unsigned short&, unsigned char&) override {
        return kStatusNotSupported;
    }
    unsigned long getCapacityKB(CDeviceHandle&) override { return 0; }
    unsigned long getSectorCount(CDeviceHandle&) override { return 0; }
};

}  // namespace vorn
