#pragma once
// The FAT formatter: writes the partition table, the boot sector (FAT32: with
// its information sectors), both FATs, the root directory and the volume
// label through the drive's sector-level disk interface.

#include "AutoPtr.h"
#include "Noncopyable.h"
#include "Status.h"

namespace vorn {

class CDeviceHandle;
class CDiskInterface;
class CFatBootPart;
class CFormatConfigFat;
class CMBRServices;
class CProgressCallback;

class CFatServices : public CNoncopyable {
public:
    // Kinds of createFatServices.
    enum { KIND_DETECT = 0, KIND_FAT = 1, KIND_FAT32 = 2 };
    enum { PARTITION_COUNT = 4 };
    // Cluster counts above these make the file system read as another kind;
    // a FAT32 needs at least MIN_FAT32_CLUSTERS.
    enum { MAX_FAT12_CLUSTERS = 4084, MAX_FAT16_CLUSTERS = 65524, MIN_FAT32_CLUSTERS = 65525 };

    // Kind 1 gives the FAT12/16 formatter, kind 2 the FAT32 one; kind 0 is
    // chosen from partition `index` of the drive and its size. Null for any
    // other kind. The drive must outlive the formatter; disk: the interface
    // to use, not owned (null: the version factory's). Owned by the caller.
    static CFatServices* createFatServices(CDeviceHandle& drive, int kind, unsigned int index,
                                           CDiskInterface* disk = nullptr);

    virtual ~CFatServices();
    virtual CFatBootPart* createBootPart() = 0;
    // The master boot loader for bytes 0-445 of sector 0.
    virtual const unsigned char* getMbrBootCode() const;
    virtual unsigned char getPartitionType(unsigned long sectors) const = 0;
    // The first bytes of each FAT (the entries of clusters 0 and 1, for FAT32
    // also the root directory's end of chain) into a zeroed sector.
    virtual void getFirstFatBytes(unsigned char* buffer, int bits, bool superfloppy) const = 0;
    // FAT bits and sectors per cluster for a file system of that many sectors.
    virtual void getFatType(unsigned long sectors, int& bits, unsigned int& sectorsPerCluster) const = 0;

    // Formats partition `index` (or the whole drive as a superfloppy): 0; 200
    // when the drive reports no sectors; the disk interface's status when the
    // geometry query fails; 203 when a write fails or the drive is too small.
    // A FAT32 formatter given a partition too small for FAT32's clusters
    // formats it FAT16 instead (every FAT driver would read it as one).
    STATUS format(CFormatConfigFat& config, CProgressCallback* progress, unsigned int index);
    // The kind the last successful format wrote (KIND_FAT or KIND_FAT32);
    // KIND_DETECT before one.
    int formattedKind() const { return m_formattedKind; }

    // FAT size of a file system of `sectors` sectors: one reserved sector and
    // 32 root-directory sectors are taken off, the rest is split into the two
    // FATs and the data sectors.
    static void calcFatSize(unsigned long sectors, unsigned int sectorsPerCluster, int bits, unsigned long& dataSectors,
                            unsigned long& fatSectors);

protected:
    CFatServices(CDeviceHandle& drive, CDiskInterface* disk);
    // The interface given at creation; null: the version factory's.
    CDiskInterface* diskOverride() const { return m_disk; }

private:
    STATUS writeFileSystem(CDiskInterface& disk, CFatBootPart& bootPart, int bits, bool superfloppy, bool label,
                           const char* labelText, CProgressCallback& progress);

    STATUS formatAsFat(CFormatConfigFat& config, CProgressCallback* progress, unsigned int index);

    CDeviceHandle* m_drive;        // not owned
    CDiskInterface* m_disk;        // not owned; null: the version factory's
    TAutoPtr<CMBRServices> m_mbr;  // created by format
    TAutoPtr<CFatBootPart> m_bootParts[PARTITION_COUNT];
    int m_formattedKind;
};

class CFat1216Services : public CFatServices {
public:
    explicit CFat1216Services(CDeviceHandle& drive, CDiskInterface* disk = nullptr) : CFatServices(drive, disk) {}
    CFatBootPart* createBootPart() override;
    unsigned char getPartitionType(unsigned long sectors) const override;
    void getFirstFatBytes(unsigned char* buffer, int bits, bool superfloppy) const override;
    void getFatType(unsigned long sectors, int& bits, unsigned int& sectorsPerCluster) const override;
};

class CFat32Services : public CFatServices {
public:
    explicit CFat32Services(CDeviceHandle& drive, CDiskInterface* disk = nullptr) : CFatServices(drive, disk) {}
    CFatBootPart* createBootPart() override;
    unsigned char getPartitionType(unsigned long sectors) const override;
    void getFirstFatBytes(unsigned char* buffer, int bits, bool superfloppy) const override;
    void getFatType(unsigned long sectors, int& bits, unsigned int& sectorsPerCluster) const override;
};

}  // namespace vorn
