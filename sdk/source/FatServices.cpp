/*
 * Formats a drive as FAT12, FAT16 or FAT32, with a partition table or as a superfloppy. The
 * factory picks the service class, and format runs the common sequence: look at what the drive
 * holds, choose the boot images, settle the geometry and partition, compute a layout, then write.
 * The two subclasses supply what differs by kind, namely the boot part, partition type, first FAT
 * bytes and cluster size. The layout is complete in memory before the first write, so a FAT32
 * attempt with too few clusters can still start over as FAT. writeFileSystem takes its positions
 * from the finished boot sector, not from the computed layout.
 */
#include "FatServices.h"

#include "BootCode.h"
#include "CallbackProxy.h"
#include "DeviceHandle.h"
#include "DiskInterface.h"
#include "FatBootPart.h"
#include "FileEntry.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "MBRServices.h"
#include "SDKUtils.h"

#include <cstring>
#include <memory>
#include <new>

namespace vorn {

namespace {

const unsigned long kSectorSize = 512;
// One reserved sector and 32 root-directory sectors.
const unsigned long kSizeOverhead = 33;
const unsigned long kRootSectors = 32;
// Zero writes of at most 64 sectors (32 KiB).
const unsigned long kZeroPiece = 64;

// Data sectors and clusters of a finished layout, and what the FAT can address.
struct CLayout {
    int bits;
    unsigned int sectorsPerCluster;
    unsigned long fsSectors;  // the file system's size, at most the partition's
    unsigned long dataSectors;
    // The size of one FAT; the volume holds two, hence the factor 2 wherever it is subtracted.
    unsigned long fatSectors;
};

// Whole clusters left after the system sectors and both FATs; the early return keeps the unsigned
// subtraction from wrapping. 65536 sectors, 33 system sectors, two FATs of 254 and one sector per
// cluster give 65536 - 541 = 64995.
unsigned long clustersOf(const CLayout& layout, unsigned long systemSectors) {
    const unsigned long used = systemSectors + 2 * layout.fatSectors;
    if (layout.fsSectors <= used) return 0;
    return (layout.fsSectors - used) / layout.sectorsPerCluster;
}

// Sectors before the data area besides the FATs: the boot sector and the
// root directory, or FAT32's 32 reserved sectors.
unsigned long systemSectorsOf(int bits) {
    return bits == 32 ? 32 : kSizeOverhead;
}

// Makes the layout one that the FAT kind can describe: a FAT12 with more
// clusters than FAT12 has numbers becomes a FAT16, a FAT that lacks entries
// for the last clusters grows, and a FAT16 with too many clusters keeps only
// those it can number (the file system ends before the partition does).
// False when not one cluster fits.
bool fitLayout(CLayout& layout) {
    if (layout.bits == 12 && clustersOf(layout, kSizeOverhead) > CFatServices::MAX_FAT12_CLUSTERS) {
        // One sector per cluster suits a volume this small as FAT16. The FAT size has to be
        // computed anew, because entries grow from 12 to 16 bits and the cluster count changes.
        layout.bits = 16;
        layout.sectorsPerCluster = 1;
        CFatServices::calcFatSize(layout.fsSectors, layout.sectorsPerCluster, layout.bits, layout.dataSectors,
                                  layout.fatSectors);
    }
    // Entries 0 and 1 of a FAT belong to no cluster, so it needs two more entries than there are
    // clusters. Each added sector gives more entries and takes away data sectors, so the loop
    // ends.
    const unsigned long system = systemSectorsOf(layout.bits);
    while (clustersOf(layout, system) + 2 > layout.fatSectors * kSectorSize * 8 / layout.bits) ++layout.fatSectors;
    if (layout.bits == 16 && clustersOf(layout, system) > CFatServices::MAX_FAT16_CLUSTERS) {
        layout.fsSectors = system + 2 * layout.fatSectors + CFatServices::MAX_FAT16_CLUSTERS * layout.sectorsPerCluster;
    }
    if (clustersOf(layout, system) < 1) return false;
    // Recomputed because the FATs or the file system size may have changed above, and because
    // calcFatSize sets aside 33 sectors for FAT32 too, where 32 are reserved.
    layout.dataSectors = layout.fsSectors - system - 2 * layout.fatSectors;
    return true;
}

class CProgressReporter {
public:
    explicit CProgressReporter(CProgressCallback& target) : m_target(target), m_last(0) {}
    void report(unsigned long long done, unsigned long long whole) {
        unsigned long long percent = whole == 0 ? 100 : done * 100 / whole;
        if (percent > 100) percent = 100;
        m_last = static_cast<unsigned short>(percent);
        m_target.onProgress(m_last);
    }
    // Sends the closing 100 only if no report has reached it, so the target does not get it twice.
    void finish() {
        if (m_last < 100) {
            m_last = 100;
            m_target.onProgress(m_last);
        }
    }

private:
    CProgressCallback& m_target;
    unsigned short m_last;
};

}  // namespace

// Only the address of the drive handle is kept, so the handle must outlive this object.
CFatServices::CFatServices(CDeviceHandle& drive, CDiskInterface* disk)
    : m_drive(&drive), m_disk(disk), m_formattedKind(KIND_DETECT) {}

// Defined here, where the types held by m_mbr and m_bootParts are complete, as deleting them
// requires.
CFatServices::~CFatServices() = default;

// An explicit kind is taken as it is; the size checks apply only to a detected one. The caller
// owns the result, which is null for an unknown kind, a detection without a known capacity, or a
// failed allocation.
CFatServices* CFatServices::createFatServices(CDeviceHandle& drive, int kind, unsigned int index,
                                              CDiskInterface* disk) {
    if (kind == KIND_DETECT) {
        CDiskInterface* diskInterface = CMBRServices::resolve(disk, drive);
        kind = CMBRServices::findPartFSType(drive, index, disk);
        if (kind != KIND_DETECT) {
            const unsigned long sectors = diskInterface != nullptr ? diskInterface->getSectorCount(drive) : 0;
            if (kind == KIND_FAT32 && sectors < 65527) {
                VEX_LOG_DEBUG(
                    "CFatServices::createFatServices - file system type set to FAT because number of sectors: %d < "
                    "65527",
                    static_cast<int>(sectors));
                kind = KIND_FAT;
            } else if (kind == KIND_FAT && sectors > 4194304) {
                VEX_LOG_DEBUG(
                    "CFatServices::createFatServices - the file system type set to FAT32 because number of sectors: "
                    "%d > 4194304",
                    static_cast<int>(sectors));
                kind = KIND_FAT32;
            }
        }
        if (kind == KIND_DETECT) {
            const unsigned long capacityKB = diskInterface != nullptr ? diskInterface->getCapacityKB(drive) : 0;
            // Twice the capacity in KB is the number of 512-byte sectors, so the limit is 1 GiB:
            // 1048576 KB still gives FAT, 1048577 KB gives FAT32. The 64-bit factor prevents
            // overflow.
            if (capacityKB != 0) kind = 2ull * capacityKB > 2097152ull ? KIND_FAT32 : KIND_FAT;
            VEX_LOG_DEBUG("CFatServices::createFatServices - detect FS type %s according to device size",
                          kind == KIND_FAT32 ? L"FAT32" : L"FAT");
        }
    }
    switch (kind) {
        case KIND_FAT:
            return new (std::nothrow) CFat1216Services(drive, disk);
        case KIND_FAT32:
            return new (std::nothrow) CFat32Services(drive, disk);
        default:
            return nullptr;
    }
}

const unsigned char* CFatServices::getMbrBootCode() const {
    return mbrBootCode();
}

void CFatServices::calcFatSize(unsigned long sectors, unsigned int sectorsPerCluster, int bits,
                               unsigned long& dataSectors, unsigned long& fatSectors) {
    // Signed 64-bit numbers let the data size drop below zero for tiny volumes, which the end of
    // the method turns into 0.
    typedef long long Number;
    const Number spc = sectorsPerCluster == 0 ? 1 : sectorsPerCluster;
    const Number e = static_cast<Number>(sectors) - static_cast<Number>(kSizeOverhead);
    auto fatFor = [&](Number data) -> Number {
        const Number entries = (data > 0 ? data / spc : 0) + 2;
        // Rounds up to whole sectors of 4096 bits: 64997 entries of 16 bits are 1039952 bits and
        // need 254 sectors.
        return ((bits * entries - 1) >> 12) + 1;
    };
    // The first guess sizes the FAT for all sectors, which is too large, so data then grows until
    // data and both FATs fill the space. For 65536 sectors, 16 bits and one sector per cluster,
    // 65503 are to be shared: the guess of 256 leaves 64991 data sectors, these need only 254, the
    // 4 spare sectors go to data, and 64995 + 508 = 65503 ends the loop.
    Number f = fatFor(e);
    Number d = e - 2 * f;
    if (e > 0) {
        Number g;
        do {
            f = fatFor(d);
            g = d + 2 * f;
            if (g != e) d += e - g;
        } while (g < e);
    }
    fatSectors = static_cast<unsigned long>(f);
    dataSectors = d > 0 ? static_cast<unsigned long>(d) : 0;
}

STATUS CFatServices::format(CFormatConfigFat& config, CProgressCallback* progress, unsigned int index) {
    // Stays KIND_DETECT on each failing return, so formattedKind names a kind only after a
    // successful format.
    m_formattedKind = KIND_DETECT;
    CProgressCallbackSafeProxy safeProgress(progress);
    CDeviceHandle& drive = *m_drive;
    CDiskInterface* disk = CMBRServices::resolve(m_disk, drive);
    if (disk == nullptr || index >= PARTITION_COUNT) {
        VEX_LOG_ERROR("CFatServices::format - no disk interface or partition %u", index);
        return kStatusFormatFailure;
    }
    const bool admin = CSDKUtils::isAdmin();

    // The layout on the drive, when it is one of ours that a quick format may keep.
    m_mbr.reset(new (std::nothrow) CMBRServices(disk));
    m_bootParts[index].reset(createBootPart());
    if (m_mbr.get() == nullptr || m_bootParts[index].get() == nullptr) return kStatusFormatFailure;
    CMBRServices& mbr = *m_mbr;
    CFatBootPart& bootPart = *m_bootParts[index];
    // The entries start out cleared because the table is read only with administrator rights. They
    // are cleared again after a failed read, so that no partly read entry is used.
    for (unsigned int i = 0; i < PARTITION_COUNT; ++i) mbr.clearEntry(i);
    if (admin && mbr.read(drive) != kStatusOk) {
        for (unsigned int i = 0; i < PARTITION_COUNT; ++i) mbr.clearEntry(i);
    }
    bool valid = false;
    unsigned long first = 0;
    if (mbr.getPartitionStart(index, first) == kStatusOk && bootPart.read(drive, first) == kStatusOk &&
        bootPart.isOwnType()) {
        const unsigned char* b = bootPart.image();
        // A matching type text is not enough to keep the sector. On FAT12/16 these are the first
        // three bytes of the boot code; on FAT32 byte 64 is the drive number.
        valid = b[62] != 0 || b[63] != 0 || b[64] != 0;
    }
    bool keep = config.quickFormat() && valid;
    if (!keep) {
        if (config.hasMbrImage()) {
            mbr.setImage(config.mbrImage());
        } else {
            mbr.setBootCode(getMbrBootCode());
        }
        if (config.hasBootImage()) {
            bootPart.setImage(config.bootImage());
            // A boot sector supplied by the configuration keeps its own jump, OEM name, media and
            // drive fields; build then only fills in the layout, serial, label and type text.
            keep = true;
        } else {
            bootPart.setImage(bootPart.getTemplate());
        }
    }

    // Geometry.
    unsigned long total = disk->getSectorCount(drive);
    if (total == 0) return kStatusCommunicationFailure;
    unsigned char sectorsPerTrack = 0;
    unsigned short cylinders = 0;
    unsigned char heads = 0;
    STATUS status = disk->getGeometry(drive, sectorsPerTrack, cylinders, heads);
    if (status != kStatusOk) return status;
    if (sectorsPerTrack == 0 || heads == 0) {
        VEX_LOG_ERROR("CFatServices::format - the drive reports %u sectors per track and %u heads", sectorsPerTrack,
                      heads);
        return kStatusFormatFailure;
    }
    if (cylinders == 0) {
        // Without a cylinder count, heads are added until at most 4095 cylinders remain, and the
        // total is cut to whole cylinders. 8000000 sectors with 63 per track and 16 heads go to 32
        // heads, 3968 cylinders and 7999488 sectors.
        const unsigned long tracks = total / sectorsPerTrack;
        while (tracks / heads > 4095 && heads < 255) ++heads;
        total -= total % (static_cast<unsigned long>(heads) * sectorsPerTrack);
    }
    // This value has two uses: it is the first sector of the partition, so that by default the
    // partition starts on the second track, and it is passed to build as the sectors per track.
    unsigned short start = sectorsPerTrack;
    if (config.hasGeometry()) {
        heads = config.headsOverride();
        start = config.startOverride();
    }

    // Partition entry.
    unsigned long hidden = 0;
    unsigned long partitionSectors = total;
    if (!config.superfloppy()) {
        // The total must exceed the start, or the unsigned subtraction below would wrap to a huge
        // partition.
        if (heads == 0 || start == 0 || total <= start) {
            VEX_LOG_ERROR("CFatServices::format - no partition of %lu sectors starting at %u with %u heads", total,
                          start, heads);
            return kStatusFormatFailure;
        }
        hidden = start;
        partitionSectors = total - start;
        mbr.setPartition(config.mbrFlag(), partitionSectors, total, start, heads, hidden,
                         getPartitionType(partitionSectors), index);
        // The drive ends up with a single partition; entries read from the old table for other
        // indexes are dropped.
        for (unsigned int i = 0; i < PARTITION_COUNT; ++i) {
            if (i != index) mbr.clearEntry(i);
        }
    }

    // File-system layout.
    CLayout layout = {};
    getFatType(partitionSectors, layout.bits, layout.sectorsPerCluster);
    layout.fsSectors = partitionSectors;
    // The least that can work is the 33 system sectors, one sector for each FAT and one cluster.
    // With 4 sectors per cluster, 39 sectors are refused and 40 pass.
    if (partitionSectors <= kSizeOverhead + 2 + layout.sectorsPerCluster) {
        VEX_LOG_ERROR("CFatServices::format - %lu sectors are too few for a file system", partitionSectors);
        return kStatusFormatFailure;
    }
    calcFatSize(partitionSectors, layout.sectorsPerCluster, layout.bits, layout.dataSectors, layout.fatSectors);
    if (!fitLayout(layout)) {
        VEX_LOG_ERROR("CFatServices::format - %lu sectors are too few for a file system", partitionSectors);
        return kStatusFormatFailure;
    }
    if (layout.bits == 32 && clustersOf(layout, systemSectorsOf(32)) < MIN_FAT32_CLUSTERS) {
        VEX_LOG_INFO("CFatServices::format - %lu sectors give %lu clusters, too few for FAT32: formatted as FAT",
                     partitionSectors, clustersOf(layout, systemSectorsOf(32)));
        // Nothing has been written to the drive yet, so the whole sequence can run again with the
        // other kind.
        return formatAsFat(config, progress, index);
    }
    bootPart.build(keep, layout.bits, layout.sectorsPerCluster, layout.fatSectors, layout.fsSectors, start, heads,
                   hidden, config.volumeLabel(), config.superfloppy());
    // The configuration may change both sectors here, after build and before the first write. Its
    // changes to the boot sector also move the FATs, since writeFileSystem reads the positions
    // from there. An exception is swallowed and formatting goes on with the sectors as they are
    // then.
    try {
        config.adjustLayout(mbr, bootPart.image());
    } catch (...) {
    }

    if (!config.superfloppy() && mbr.write(drive) != kStatusOk) {
        VEX_LOG_ERROR("CFatServices::format - writing the partition table failed");
        return kStatusFormatFailure;
    }
    if (writeFileSystem(*disk, bootPart, layout.bits, config.superfloppy(), config.labelFlag(), config.volumeLabel(),
                        safeProgress) != kStatusOk) {
        VEX_LOG_ERROR("CFatServices::format - writing the file system failed");
        return kStatusFormatFailure;
    }
    m_formattedKind = layout.bits == 32 ? KIND_FAT32 : KIND_FAT;
    return kStatusOk;
}

// Runs a complete format through a temporary FAT12/16 service and takes over its resulting kind.
// That service never chooses 32 bits, so it cannot fall back again.
STATUS CFatServices::formatAsFat(CFormatConfigFat& config, CProgressCallback* progress, unsigned int index) {
    CFat1216Services fat(*m_drive, m_disk);
    const STATUS status = fat.format(config, progress, index);
    m_formattedKind = fat.formattedKind();
    return status;
}

STATUS CFatServices::writeFileSystem(CDiskInterface& disk, CFatBootPart& bootPart, int bits, bool superfloppy,
                                     bool label, const char* labelText, CProgressCallback& progress) {
    CDeviceHandle& drive = *m_drive;
    unsigned long hidden = 0, reserved = 0, fatSize = 0, total = 0;
    bootPart.getLayout(hidden, reserved, fatSize, total);
    // Sector numbers count from the start of the drive. With 63 hidden sectors, 1 reserved and
    // FATs of 254, the FATs begin at 64 and 318 and the root directory at 572.
    const unsigned long fat1 = hidden + reserved;
    const unsigned long fat2 = fat1 + fatSize;
    const unsigned long root = fat2 + fatSize;

    STATUS status = bootPart.write(drive, hidden);
    if (status != kStatusOk) return status;

    unsigned char sector[kSectorSize];
    std::memset(sector, 0, sizeof sector);
    getFirstFatBytes(sector, bits, superfloppy);
    if ((status = disk.writeSectors(drive, sector, fat1, 1)) != kStatusOk) return status;
    if ((status = disk.writeSectors(drive, sector, fat2, 1)) != kStatusOk) return status;

    // Both FATs and the root directory are cleared whatever the user's
    // rights: old chains and entries left behind would cross-link new files.
    CProgressReporter reporter(progress);
    // The trailing parentheses zero the buffer, which the clearing below depends on.
    std::unique_ptr<unsigned char[]> zero(new (std::nothrow) unsigned char[kZeroPiece * kSectorSize]());
    if (!zero) return kStatusErrorOccured;
    // The weight is the FAT size plus 34, so the reports stay below 100 until finish. A FAT of 254
    // sectors gives 22, 44, 67 and 88 percent, then 99 after the root directory.
    const unsigned long long whole = static_cast<unsigned long long>(fatSize) + 34;
    // Starts at 1 because the first sector of each FAT already holds its reserved entries and must
    // not be zeroed.
    unsigned long done = 1;
    while (done < fatSize) {
        const unsigned long count = fatSize - done < kZeroPiece ? fatSize - done : kZeroPiece;
        const unsigned char n = static_cast<unsigned char>(count);
        if ((status = disk.writeSectors(drive, zero.get(), fat1 + done, n)) != kStatusOk) return status;
        if ((status = disk.writeSectors(drive, zero.get(), fat2 + done, n)) != kStatusOk) return status;
        done += count;
        reporter.report(done, whole);
    }
    // The root directory; on FAT32 its whole first cluster, which may be larger.
    unsigned long rootSectors = kRootSectors;
    // The count must not exceed kZeroPiece, the length of the zero buffer; getFatType chooses at
    // most 64 sectors per cluster.
    if (bits == 32 && bootPart.image()[13] > rootSectors) rootSectors = bootPart.image()[13];
    if ((status = disk.writeSectors(drive, zero.get(), root, static_cast<unsigned char>(rootSectors))) != kStatusOk)
        return status;
    reporter.report(static_cast<unsigned long long>(done) + kRootSectors, whole);

    // The label entry goes in after the root directory has been cleared, which would otherwise
    // erase it. The rest of its sector is zero, so the directory ends there.
    if (label) {
        CFileEntry entry;
        entry.setName(labelText);
        entry.setVolumeLabel(true);
        std::memset(sector, 0, sizeof sector);
        std::memcpy(sector, entry.data(), CFileEntry::SIZE);
        if ((status = disk.writeSectors(drive, sector, root, 1)) != kStatusOk) return status;
    }
    reporter.finish();
    return kStatusOk;
}

CFatBootPart* CFat1216Services::createBootPart() {
    return new (std::nothrow) CFat1216BootPart(diskOverride());
}

// Chosen by size alone: 40000 sectors give 0x04, 65536 give 0x06 and 262141 give 0x0E, the type
// for LBA access.
unsigned char CFat1216Services::getPartitionType(unsigned long sectors) const {
    if (sectors < 32680) return 0x01;
    if (sectors <= 0xFFFF) return 0x04;
    if (sectors < 0x3FFFD) return 0x06;
    return 0x0E;
}

void CFat1216Services::getFirstFatBytes(unsigned char* buffer, int bits, bool superfloppy) const {
    // The first byte repeats the media byte of the boot sector. Two 12-bit entries fill three
    // bytes; two 16-bit entries need the fourth.
    buffer[0] = superfloppy ? 0xF0 : 0xF8;
    buffer[1] = 0xFF;
    buffer[2] = 0xFF;
    if (bits > 15) buffer[3] = 0xFF;
}

void CFat1216Services::getFatType(unsigned long sectors, int& bits, unsigned int& sectorsPerCluster) const {
    struct Row {
        unsigned long upTo;
        int bits;
        unsigned int sectorsPerCluster;
    };
    // The first row that is large enough wins, so the limits must stay in ascending order. 100000
    // sectors pass 0x10000 and stop at 0x20000: FAT16 with 2 sectors per cluster.
    static const Row kRows[] = {{0x4000, 12, 4},  {0x8000, 12, 8},  {0x10000, 16, 1},   {0x20000, 16, 2},
                                {0x40000, 16, 4}, {0x80000, 16, 8}, {0x100000, 16, 16}, {0x200000, 16, 32}};
    for (const Row& row : kRows) {
        if (sectors <= row.upTo) {
            bits = row.bits;
            sectorsPerCluster = row.sectorsPerCluster;
            return;
        }
    }
    bits = 16;
    sectorsPerCluster = 64;
}

CFatBootPart* CFat32Services::createBootPart() {
    return new (std::nothrow) CFat32BootPart(diskOverride());
}

unsigned char CFat32Services::getPartitionType(unsigned long) const {
    return 0x0B;
}

void CFat32Services::getFirstFatBytes(unsigned char* buffer, int, bool superfloppy) const {
    buffer[0] = superfloppy ? 0xF0 : 0xF8;
    buffer[1] = 0xFF;
    buffer[2] = 0xFF;
    buffer[3] = 0x0F;
    // Fills entry 1 and the first three bytes of entry 2. With the last byte, entry 2 becomes
    // 0x0FFFFFFF, the end of a chain: the root directory occupies just cluster 2, the one the boot
    // sector names.
    std::memset(buffer + 4, 0xFF, 7);
    buffer[11] = 0x0F;
}

void CFat32Services::getFatType(unsigned long sectors, int& bits, unsigned int& sectorsPerCluster) const {
    bits = 32;
    // Small volumes get one-sector clusters to reach the cluster count FAT32 needs. From 532480
    // sectors on, 8 per cluster are enough: that size still gives 66426 clusters.
    if (sectors <= 0x81FFF) {
        sectorsPerCluster = 1;
    } else if (sectors <= 0xFFFFFF) {
        sectorsPerCluster = 8;
    } else if (sectors <= 0x1FFFFFF) {
        sectorsPerCluster = 16;
    } else if (sectors < 0x4000000) {
        sectorsPerCluster = 32;
    } else {
        sectorsPerCluster = 64;
    }
}

}  // namespace vorn
