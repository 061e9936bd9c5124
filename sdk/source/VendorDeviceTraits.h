#pragma once
// Base of the drive families' traits: how a family recognises a drive, builds
// its vendor command blocks, reads firmware version, capacity and number of
// logical units, and which service objects a drive of the family receives.
// The vendor identifier owns one object per family; a drive's record keeps a
// pointer to the object that claimed it.

#include "Status.h"

namespace vorn {

class CDeviceHandle;
class CDeviceParams;
class CDiskInterface;
class CHAUtils;
class CSCSICommand;
class CUFDImpl;

class CVendorDeviceTraits {
public:
    virtual ~CVendorDeviceTraits() = default;

    // 0 the family claims the drive, 1 not this family, 2 not now.
    virtual int validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) = 0;
    // Adds the family's API objects to the drive object (CUFDImpl::addAPI).
    virtual bool registerAPIs(CUFDImpl* device) = 0;
    // Family name: "VEX", "Q7" or "ANY Device".
    virtual const wchar_t* getName() const = 0;
    // True when the family accepts the serial number; the base asks only that
    // one is present.
    virtual bool checkSerialNumber(const wchar_t* serialNumber) const { return serialNumber != nullptr; }
    // A new sector-level disk interface owned by the caller, or null.
    virtual CDiskInterface* createDiskInterface() = 0;
    // A new family command block owned by the caller over the caller's data
    // buffer, or null (no family block, or no memory).
    virtual CSCSICommand* createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                        unsigned char direction, unsigned char unitByte) = 0;
    // The same with a data buffer of the block's own.
    virtual CSCSICommand* createCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                        unsigned char unitByte) = 0;
    // The drive's capacity in bytes on an open handle; false when it cannot be read.
    virtual bool calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) = 0;
    // Number of logical units of the drive.
    virtual STATUS getLunsNum(CUFDImpl* device, unsigned int& count) = 0;
    // A new hidden-area page-I/O object owned by the caller, or null when the
    // family has none.
    virtual CHAUtils* createHAUtils(CUFDImpl* device) = 0;
    // Reads the firmware version from the drive into its record.
    virtual STATUS setFwVersion(CUFDImpl* device) = 0;
};

}  // namespace vorn
