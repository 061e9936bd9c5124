/*
 * Treats a disk of no known family as a plain one: what can be learned comes from the generic disk
 * interface and the drive letters, and the family-specific factories return null or a
 * not-supported object. Callers must therefore be ready for null command blocks and hidden-area
 * utilities.
 */
#include "VendorDeviceTraitsANY.h"

#include "DeviceHandle.h"
#include "DeviceValidatorSCSI.h"
#include "DiskInterface.h"
#include "UFDImpl.h"
#include "VendorDeviceTraitsVEX.h"
#include "VersionFactory.h"
#include "any/UtilsImpl.h"
#include "vex/DirectCommunicationImpl.h"

#include <new>

namespace vorn {

int CVendorDeviceTraitsANY::validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) {
    if (!isAdmin) return CDeviceValidator::REFUSED;
    return CDeviceValidatorSCSIAny().validate(handle, params);
}

bool CVendorDeviceTraitsANY::registerAPIs(CUFDImpl* device) {
    // No device means nothing to add, which counts as success here.
    if (device == nullptr) return true;
    device->addAPI(any::CUtilsImpl());
    device->addAPI(vex::CDirectCommunicationImpl());
    return true;
}

bool CVendorDeviceTraitsANY::checkSerialNumber(const wchar_t* serialNumber) const {
    return serialNumber != nullptr && serialNumber[0] != 0;
}

CDiskInterface* CVendorDeviceTraitsANY::createDiskInterface() {
    return new (std::nothrow) CDiskInterfaceNotSupported();
}

CSCSICommand* CVendorDeviceTraitsANY::createCommand(unsigned char*, unsigned long, unsigned short, unsigned char,
                                                    unsigned char) {
    return nullptr;
}

CSCSICommand* CVendorDeviceTraitsANY::createCommand(unsigned long, unsigned short, unsigned char, unsigned char) {
    return nullptr;
}

bool CVendorDeviceTraitsANY::calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) {
    CDiskInterface* disk = VersionFactorySingleton::Instance()->getDiskInterface(handle.drive());
    // A missing interface and an unreadable capacity both end up as 0 and fail below, leaving
    // bytes untouched.
    const unsigned long kb = disk != nullptr ? disk->getCapacityKB(handle) : 0;
    if (kb == 0) return false;
    // Widened before multiplying: 4194304 KB times 1024 is 2^32, which would wrap to 0 in a 32-bit
    // unsigned long.
    bytes = static_cast<unsigned long long>(kb) * 1024;
    return true;
}

STATUS CVendorDeviceTraitsANY::getLunsNum(CUFDImpl* device, unsigned int& count) {
    // Letters stand in for logical units, so a disk with two letters reports 2. Without a letter,
    // count keeps the caller's value.
    const unsigned int letters = device != nullptr ? countDriveLetters(device->driveLetters()) : 0;
    if (letters == 0) return kStatusErrorOccured;
    count = letters;
    return kStatusOk;
}

CHAUtils* CVendorDeviceTraitsANY::createHAUtils(CUFDImpl*) {
    return nullptr;
}

STATUS CVendorDeviceTraitsANY::setFwVersion(CUFDImpl*) {
    return kStatusOk;
}

}  // namespace vorn
