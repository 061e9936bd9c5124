/*
 * Edits a 512-byte sector image in memory and moves it to or from sector 0 of a drive. The setters
 * touch the image alone, so a change reaches the drive only through write. To alter one entry and
 * keep the rest, call read first, then setPartition or clearEntry, then write. read replaces the
 * image, so edits made before it are lost.
 */
#include "MBRServices.h"

#include "DeviceHandle.h"
#include "DiskInterface.h"
#include "LogHandler.h"
#include "SDKUtils.h"
#include "VersionFactory.h"

#include <cstring>

namespace vorn {

namespace {

// Each byte is widened before the shift; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int.
unsigned long getLE32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
           (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

void putLE32(unsigned char* p, unsigned long value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace

CMBRServices::CMBRServices(CDiskInterface* disk) : m_disk(disk) {
    std::memset(m_image, 0, sizeof m_image);
}

void CMBRServices::setImage(const unsigned char* source) {
    if (source != nullptr) std::memcpy(m_image, source, SECTOR_SIZE);
}

// Stops short of the partition entries and the signature, so the ones already in the image
// survive.
void CMBRServices::setBootCode(const unsigned char* bootTemplate) {
    if (bootTemplate != nullptr) std::memcpy(m_image, bootTemplate, BOOT_CODE_SIZE);
}

void CMBRServices::clearEntry(unsigned int i) {
    if (i < ENTRY_COUNT) std::memset(entry(i), 0, ENTRY_SIZE);
}

STATUS CMBRServices::isValidEntry(unsigned int i) const {
    if (i >= ENTRY_COUNT) return kStatusWrongParameters;
    const unsigned char* e = entry(i);
    // An entry zeroed by clearEntry is turned down here, because its end head is 0.
    if (e[5] == 0) return kStatusWrongParameters;
    if (e[0] != BOOT_ACTIVE && e[0] != BOOT_INACTIVE) return kStatusWrongParameters;
    return kStatusOk;
}

// firstSector keeps its old value when the entry is not valid.
STATUS CMBRServices::getPartitionStart(unsigned int i, unsigned long& firstSector) const {
    STATUS status = isValidEntry(i);
    if (status == kStatusOk) firstSector = getLE32(entry(i) + 8);
    return status;
}

STATUS CMBRServices::setPartition(bool bootable, unsigned long partitionSectors, unsigned long totalSectors,
                                  unsigned short start, unsigned char heads, unsigned long hidden, unsigned char type,
                                  unsigned int i) {
    if (heads == 0 || start == 0 || i >= ENTRY_COUNT) return kStatusWrongParameters;
    unsigned char* e = entry(i);
    e[0] = bootable ? BOOT_ACTIVE : BOOT_INACTIVE;

    unsigned long perHead = totalSectors / heads;
    // perHead divides twice below, so it must not be 0 when there are fewer sectors than heads.
    if (perHead == 0) perHead = 1;
    // Cylinders count from 0, hence the 1 taken off. With 504000 sectors, 16 heads and start 63:
    // 504000 / 16 / 63 = 500, so the last cylinder is 499.
    const unsigned long lastCylinder = totalSectors / heads / start - 1;

    e[1] = static_cast<unsigned char>(hidden / perHead + 1);
    e[2] = 1;
    e[3] = 0;
    e[4] = type;
    e[5] = static_cast<unsigned char>(partitionSectors / perHead);
    // The cylinder has 10 bits: the upper two share this byte with the 6-bit sector number, the
    // lower eight go into the next. For cylinder 499 (0x1F3) and sector 63 the bytes are 0x7F and
    // 0xF3.
    e[6] = static_cast<unsigned char>((start & 0x3F) | ((lastCylinder >> 2) & 0xC0));
    e[7] = static_cast<unsigned char>(lastCylinder);
    // With no hidden sectors the partition starts one track in and its length shrinks by as much,
    // so its end stays put: 504000 sectors with start 63 give first sector 63 and count 503937.
    if (hidden == 0) {
        putLE32(e + 8, start);
        putLE32(e + 12, partitionSectors - start);
    } else {
        putLE32(e + 8, hidden);
        putLE32(e + 12, partitionSectors);
    }
    m_image[510] = 0x55;
    m_image[511] = 0xAA;
    return kStatusOk;
}

// Looked up per call because the factory's choice depends on the drive.
CDiskInterface* CMBRServices::resolve(CDiskInterface* disk, CDeviceHandle& drive) {
    if (disk != nullptr) return disk;
    return VersionFactorySingleton::Instance()->getDiskInterface(drive.drive());
}

STATUS CMBRServices::read(CDeviceHandle& drive) {
    CDiskInterface* disk = resolve(m_disk, drive);
    if (disk == nullptr) return kStatusNotSupported;
    // readSectors on the device handle's system handle, as the SCSI variant's forwardToDevice does.
    return disk->readSectors(drive.get(), m_image, 0, 1);
}

STATUS CMBRServices::write(CDeviceHandle& drive) {
    CDiskInterface* disk = resolve(m_disk, drive);
    if (disk == nullptr) return kStatusNotSupported;
    return disk->writeSectors(drive, m_image, 0, 1);
}

// Works on a local image, so no caller's image is disturbed; the limited-user and index checks
// come before any disk access.
int CMBRServices::findPartFSType(CDeviceHandle& drive, unsigned int i, CDiskInterface* disk) {
    if (!CSDKUtils::isAdmin() || i >= ENTRY_COUNT) return FS_UNKNOWN;
    CMBRServices mbr(disk);
    if (mbr.read(drive) != kStatusOk) {
        VEX_LOG_ERROR("CMBRServices::findPartFSType - read MBR from device failed");
        return FS_UNKNOWN;
    }
    switch (mbr.entry(i)[4]) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x0E:
            VEX_LOG_DEBUG("CMBRServices::findPartFSType - read FS type FAT from device");
            return FS_FAT;
        case 0x0B:
            VEX_LOG_DEBUG("CMBRServices::findPartFSType - read FS type FAT32 from device");
            return FS_FAT32;
        default:
            return FS_UNKNOWN;
    }
}

}  // namespace vorn
