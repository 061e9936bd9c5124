#pragma once
// One master boot record image in memory (sector 0: boot code, four partition
// entries, signature 0xAA55; little-endian), read from or written to a drive
// through its sector-level disk interface.

#include "Noncopyable.h"
#include "Status.h"

namespace vorn {

class CDeviceHandle;
class CDiskInterface;

class CMBRServices : public CNoncopyable {
public:
    enum { SECTOR_SIZE = 512, BOOT_CODE_SIZE = 446, ENTRY_OFFSET = 446, ENTRY_SIZE = 16, ENTRY_COUNT = 4 };
    // File-system kinds of findPartFSType.
    enum { FS_UNKNOWN = 0, FS_FAT = 1, FS_FAT32 = 2 };
    enum { BOOT_ACTIVE = 0x80, BOOT_INACTIVE = 0x00 };

    // disk: the interface to use, not owned; null takes the version factory's
    // for the drive at each read or write. The image starts zeroed.
    explicit CMBRServices(CDiskInterface* disk = nullptr);

    // Copies 512 bytes into the image; null changes nothing.
    void setImage(const unsigned char* source);
    // Copies the first 446 bytes of the template into the image; null changes nothing.
    void setBootCode(const unsigned char* bootTemplate);
    const unsigned char* image() const { return m_image; }
    unsigned char* image() { return m_image; }

    // Zeroes the 16 bytes of entry i (0 to 3).
    void clearEntry(unsigned int i);
    // 0 when entry i has a non-zero end head and a boot flag of 0x80 or 0x00, else 100.
    STATUS isValidEntry(unsigned int i) const;
    // As isValidEntry; on 0 the entry's first sector is returned.
    STATUS getPartitionStart(unsigned int i, unsigned long& firstSector) const;
    // Writes entry i and the signature: boot flag, CHS start and end from the
    // total sectors, heads and sectors per track (start), type, and the LBA
    // range (hidden sectors on, or start on when hidden is 0). 100, with
    // nothing changed, for 0 heads, 0 sectors per track or an index above 3.
    STATUS setPartition(bool bootable, unsigned long partitionSectors, unsigned long totalSectors, unsigned short start,
                        unsigned char heads, unsigned long hidden, unsigned char type, unsigned int i);

    // Sector 0 into the image, or the image to sector 0: the disk interface's
    // status (0, 200, 501), 501 when the drive has no disk interface.
    STATUS read(CDeviceHandle& drive);
    STATUS write(CDeviceHandle& drive);

    // The kind recorded for partition i in sector 0: FS_FAT for the types 0x01,
    // 0x04, 0x06 and 0x0E, FS_FAT32 for 0x0B, FS_UNKNOWN otherwise, for an
    // index above 3, when the read fails, and always for a limited user.
    static int findPartFSType(CDeviceHandle& drive, unsigned int i, CDiskInterface* disk = nullptr);

    // The interface given to the constructor, else the version factory's for the drive.
    static CDiskInterface* resolve(CDiskInterface* disk, CDeviceHandle& drive);

private:
    unsigned char* entry(unsigned int i) { return m_image + ENTRY_OFFSET + ENTRY_SIZE * i; }
    const unsigned char* entry(unsigned int i) const { return m_image + ENTRY_OFFSET + ENTRY_SIZE * i; }

    CDiskInterface* m_disk;  // not owned
    unsigned char m_image[SECTOR_SIZE];
};

}  // namespace vorn
