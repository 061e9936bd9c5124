/*
 * Writes sectors and works out sizes through private commands addressed to a HID domain, which is
 * taken from the handle's drive record. Sizes are computed in KiB from the area parameters, and
 * the sector count is derived from them. Geometry is fixed and needs no command.
 */
#include "DiskInterfacePAHid.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "Q7PACommands.h"

namespace vorn {

namespace {

const unsigned long kSectorSize = 512;
const unsigned int kOpenFlagOffset = 8;

unsigned char domainOf(const CDeviceHandle& handle) {
    return handle.drive() != nullptr ? handle.drive()->hidDomainIndex() : 0;
}

}  // namespace

STATUS CDiskInterfacePAHid::writeSectors(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba,
                                         unsigned char count) {
    if (buffer == nullptr || handle.drive() == nullptr) return kStatusCommunicationFailure;
    // One command object serves the whole run: each round attaches the next 512 bytes and then
    // moves the sector on. A failure at the third sector leaves the first two written, and a count
    // of 0 succeeds without a command.
    CQ7_WriteSectorHID_Cmd command(lba, domainOf(handle));
    for (unsigned int i = 0; i < count; ++i) {
        command.attachData(buffer + i * kSectorSize, kSectorSize);
        if (!executePrivateCommand(handle, command)) {
            VEX_LOG_ERROR("CDiskInterfacePAHid::writeSectors - writing sector %lu failed", lba + i);
            return kStatusCommunicationFailure;
        }
        command.setSector(lba + i + 1);
    }
    return kStatusOk;
}

STATUS CDiskInterfacePAHid::getGeometry(CDeviceHandle&, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                                        unsigned char& heads) {
    sectorsPerTrack = 63;
    cylinders = 0;
    heads = 6;
    return kStatusOk;
}

unsigned long CDiskInterfacePAHid::getCapacityKB(CDeviceHandle& handle) {
    if (handle.drive() == nullptr) return 0;
    CQ7_PRA_GetAreaParameters_Cmd command(domainOf(handle));
    if (!executePrivateCommand(handle, command)) return 0;
    const unsigned char* reply = command.getData();
    // The flag at offset 8 is read below, so the reply must hold at least 9 bytes.
    if (reply == nullptr || command.getDataLength() <= kOpenFlagOffset) return 0;
    const unsigned long total = command.size();
    const unsigned long privateSectors = command.flags();
    // Two 512-byte sectors make one KiB: 500000 private sectors give 250000.
    if (reply[kOpenFlagOffset] != 0) return privateSectors / 2;
    // A private area larger than the domain is no size at all.
    if (privateSectors > total) return 0;
    // Widened to 64 bits because the product passes 32 bits from 8388608 sectors on.
    return static_cast<unsigned long>(static_cast<unsigned long long>(total - privateSectors) * kSectorSize / 1024);
}

unsigned long CDiskInterfacePAHid::getSectorCount(CDeviceHandle& handle) {
    return 2 * getCapacityKB(handle);
}

}  // namespace vorn
