/*
 * Builds, reads and writes the reserved sectors of a FAT volume in a memory image of up to three
 * sectors. The base class moves sectors between image and drive and handles label and type text
 * through a table of offsets, since FAT12/16 and FAT32 keep these fields at different places. A
 * caller fills the image first, by read or setImage, then calls build, which overwrites the layout
 * fields but leaves the boot code alone, and then write. getLayout decodes the same fields again,
 * so a later step can take its sector numbers from the image itself.
 */
#include "FatBootPart.h"

#include "BootCode.h"
#include "DeviceHandle.h"
#include "DiskInterface.h"
#include "MBRServices.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace vorn {

namespace {

// Boot sector fields are little-endian and some begin at odd offsets, such as 11, 17 and 19, so
// they are stored byte by byte. Higher bits of the value are dropped.
void put16(unsigned char* p, unsigned long value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* p, unsigned long value) {
    put16(p, value);
    put16(p + 2, value >> 16);
}

unsigned long get16(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8);
}

unsigned long get32(const unsigned char* p) {
    return get16(p) | (get16(p + 2) << 16);
}

// "VEX%.2d.%.2d" into the 8-byte OEM name field.
void putOemName(unsigned char* image, int major, int minor) {
    char name[16];
    // Versions of at most two digits fill the field exactly: 1 and 2 give "VEX01.02". The
    // terminating zero is not copied, because byte 11 already belongs to the sector size.
    std::snprintf(name, sizeof name, "VEX%.2d.%.2d", major, minor);
    std::memcpy(image + 3, name, 8);
}

// The C runtime's generator (x = x * 214013 + 2531011, bits 16-30), run on a
// state of our own so that the thread's generator keeps its seeding.
class CRuntimeRandom {
public:
    explicit CRuntimeRandom(unsigned long seed) : m_state(seed) {}
    unsigned long next() {
        m_state = m_state * 214013u + 2531011u;
        return (m_state >> 16) & 0x7FFF;
    }

private:
    unsigned long m_state;
};

// The fields adjoin: the label at 43 is 11 bytes long and ends where the type text starts at 54,
// whose 8 bytes end at the boot code at 62. The FAT32 table runs the same way through 71, 82 and
// 90.
const CFatBootPart::Offsets kOffsets1216 = {39, 43, 54, 62};
const char kNoName[] = "NO NAME    ";
const CFatBootPart::Offsets kOffsets32 = {67, 71, 82, 90};

}  // namespace

CFatBootPart::CFatBootPart(CDiskInterface* disk, unsigned int sectorCount, const Offsets& offsets)
    : m_disk(disk), m_sectorCount(sectorCount), m_offsets(offsets) {
    std::memset(m_image, 0, sizeof m_image);
}

CDiskInterface* CFatBootPart::disk(CDeviceHandle& drive) const {
    return CMBRServices::resolve(m_disk, drive);
}

// Fetches one sector even for FAT32; the other two sectors of the image keep what they had until
// build fills them.
STATUS CFatBootPart::read(CDeviceHandle& drive, unsigned long firstSector) {
    CDiskInterface* diskInterface = disk(drive);
    if (diskInterface == nullptr) return kStatusNotSupported;
    return diskInterface->readSectors(drive.get(), m_image, firstSector, 1);
}

STATUS CFatBootPart::write(CDeviceHandle& drive, unsigned long firstSector) {
    CDiskInterface* diskInterface = disk(drive);
    if (diskInterface == nullptr) return kStatusNotSupported;
    return diskInterface->writeSectors(drive, m_image, firstSector, static_cast<unsigned char>(m_sectorCount));
}

void CFatBootPart::setImage(const unsigned char* source) {
    if (source != nullptr) std::memcpy(m_image, source, SECTOR_SIZE);
}

unsigned long CFatBootPart::getSerial() const {
    // The seed is the low byte of the time, 0 to 255, so calls within one second give the same
    // serial. Seed 0 yields 38 and then 7719, which combine to 0x1E270026.
    CRuntimeRandom random(static_cast<unsigned long>(std::time(nullptr)) & 0xFF);
    const unsigned long first = random.next();
    const unsigned long second = random.next();
    return (second << 16) | (first & 0xFFFF);
}

bool CFatBootPart::getLabel(char* label) const {
    if (label == nullptr) return false;
    std::memcpy(label, m_image + m_offsets.label, LABEL_SIZE);
    label[LABEL_SIZE] = '\0';
    // The buffer needs 12 bytes. "NO NAME" counts as no label, and so does an all-blank field,
    // which the trimming loop empties; blanks inside a name stay.
    if (std::memcmp(label, kNoName, LABEL_SIZE) == 0) label[0] = '\0';
    for (int i = LABEL_SIZE - 1; i >= 0 && label[i] == ' '; --i) label[i] = '\0';
    return label[0] != '\0';
}

bool CFatBootPart::setLabel(const char* label) {
    // Blank-padded, as FAT names are: a zero in the field makes the label
    // invalid, and a volume without a label says "NO NAME".
    unsigned char* field = m_image + m_offsets.label;
    if (label == nullptr || label[0] == '\0') {
        std::memcpy(field, kNoName, LABEL_SIZE);
        return false;
    }
    std::memset(field, ' ', LABEL_SIZE);
    for (int i = 0; i < LABEL_SIZE && label[i] != '\0'; ++i) field[i] = static_cast<unsigned char>(label[i]);
    return true;
}

// Compares the two characters at each of the seven positions in the 8-byte field, so text must
// hold at least two. "16" is found at index 3 of "FAT16   ".
bool CFatBootPart::typeTextHolds(const char* text) const {
    const unsigned char* type = m_image + m_offsets.typeText;
    for (int i = 0; i + 1 < 8; ++i) {
        if (type[i] == text[0] && type[i + 1] == text[1]) return true;
    }
    return false;
}

CFat1216BootPart::CFat1216BootPart(CDiskInterface* disk) : CFatBootPart(disk, 1, kOffsets1216) {}

const unsigned char* CFat1216BootPart::getTemplate() const {
    return fat1216BootTemplate();
}

// The 16-bit total at byte 19 is zero when the volume has more than 65535 sectors; the 32-bit one
// at byte 32 then holds the count.
void CFat1216BootPart::getLayout(unsigned long& hidden, unsigned long& reserved, unsigned long& fatSize,
                                 unsigned long& total) const {
    hidden = get32(m_image + 28);
    reserved = get16(m_image + 14);
    fatSize = get16(m_image + 22);
    total = get16(m_image + 19);
    if (total == 0) total = get32(m_image + 32);
}

bool CFat1216BootPart::isOwnType() const {
    return typeTextHolds("12") || typeTextHolds("16");
}

void CFat1216BootPart::build(bool keep, int bits, unsigned int sectorsPerCluster, unsigned long fatSize,
                             unsigned long totalSectors, unsigned short sectorsPerTrack, unsigned short heads,
                             unsigned long hidden, const char* label, bool superfloppy) {
    unsigned char* b = m_image;
    if (!keep) {
        // A short jump over 0x3C bytes counted from byte 2 lands on 62, where the boot code of
        // this kind begins.
        b[0] = 0xEB;
        b[1] = 0x3C;
        b[2] = 0x90;
        putOemName(b, 1, 2);
        b[21] = superfloppy ? 0xF0 : 0xF8;
        b[36] = superfloppy ? 0x00 : 0x80;
        b[37] = 0;
        // 0x29 announces that serial number, label and type text follow.
        b[38] = 0x29;
    }
    put16(b + 11, SECTOR_SIZE);
    b[13] = static_cast<unsigned char>(sectorsPerCluster);
    put16(b + 14, 1);
    b[16] = 2;
    // 512 entries of 32 bytes take 32 sectors. With the one reserved sector above they make the 33
    // sectors that the layout calculation in CFatServices sets aside, so these values must change
    // together.
    put16(b + 17, 512);
    // Exactly one of the two totals is set: 65535 sectors go here and leave byte 32 zero, 65536 go
    // there and leave this one zero.
    put16(b + 19, totalSectors <= 0xFFFF ? totalSectors : 0);
    put16(b + 22, fatSize);
    put16(b + 24, sectorsPerTrack);
    put16(b + 26, heads);
    put32(b + 28, hidden);
    put32(b + 32, totalSectors > 0xFFFF ? totalSectors : 0);
    put32(b + 39, getSerial());
    setLabel(label);
    char type[16];
    std::snprintf(type, sizeof type, "FAT%d   ", bits);
    std::memcpy(b + 54, type, 8);
    b[510] = 0x55;
    b[511] = 0xAA;
}

CFat32BootPart::CFat32BootPart(CDiskInterface* disk) : CFatBootPart(disk, 3, kOffsets32) {}

// Writes the three sectors at the start and once more at the distance stored at byte 50. With the
// 6 that build stores, these are sectors 0 to 2 and 6 to 8 of the volume. A failed first write
// skips the backup.
STATUS CFat32BootPart::write(CDeviceHandle& drive, unsigned long firstSector) {
    STATUS status = CFatBootPart::write(drive, firstSector);
    if (status != kStatusOk) return status;
    const unsigned long backup = get16(m_image + 50);
    if (backup != 0) status = CFatBootPart::write(drive, firstSector + backup);
    return status;
}

const unsigned char* CFat32BootPart::getTemplate() const {
    return fat32BootTemplate();
}

void CFat32BootPart::getLayout(unsigned long& hidden, unsigned long& reserved, unsigned long& fatSize,
                               unsigned long& total) const {
    hidden = get32(m_image + 28);
    reserved = get16(m_image + 14);
    fatSize = get32(m_image + 36);
    total = get32(m_image + 32);
}

bool CFat32BootPart::isOwnType() const {
    return typeTextHolds("32");
}

void CFat32BootPart::build(bool keep, int, unsigned int sectorsPerCluster, unsigned long fatSize,
                           unsigned long totalSectors, unsigned short sectorsPerTrack, unsigned short heads,
                           unsigned long hidden, const char* label, bool superfloppy) {
    unsigned char* b = m_image;
    if (!keep) {
        // The jump bytes are not set here; they remain those of the image that was loaded before.
        putOemName(b, 2, 2);
        b[21] = superfloppy ? 0xF0 : 0xF8;
        b[64] = superfloppy ? 0x00 : 0x80;
        b[65] = 0;
        b[66] = 0x29;
    }
    put16(b + 11, SECTOR_SIZE);
    b[13] = static_cast<unsigned char>(sectorsPerCluster);
    put16(b + 14, 32);
    b[16] = 2;
    // Zero root entries, 16-bit total and 16-bit FAT size mark the volume as FAT32; the real sizes
    // are in the 32-bit fields at 32 and 36.
    put16(b + 17, 0);
    put16(b + 19, 0);
    put16(b + 22, 0);
    put16(b + 24, sectorsPerTrack);
    put16(b + 26, heads);
    put32(b + 28, hidden);
    put32(b + 32, totalSectors);
    put32(b + 36, fatSize);
    put16(b + 40, 0);
    put16(b + 42, 0);
    // The root directory is a cluster chain starting at cluster 2, which
    // CFat32Services::getFirstFatBytes marks as used. The information sector is sector 1, the
    // backup begins at sector 6.
    put32(b + 44, 2);
    put16(b + 48, 1);
    put16(b + 50, 6);
    std::memset(b + 52, 0, 12);
    put32(b + 67, getSerial());
    setLabel(label);
    std::memcpy(b + 82, "FAT32   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;

    unsigned char* info = m_image + SECTOR_SIZE;
    std::memset(info, 0, SECTOR_SIZE);
    std::memcpy(info, "RRaA", 4);
    std::memcpy(info + 484, "rrAa", 4);
    // All ones mean that the number of free clusters is unknown, so no count has to be calculated
    // here; the next field is only a hint where to start looking for a free cluster.
    put32(info + 488, 0xFFFFFFFFu);
    put32(info + 492, 2);
    info[510] = 0x55;
    info[511] = 0xAA;

    unsigned char* third = m_image + 2 * SECTOR_SIZE;
    std::memset(third, 0, SECTOR_SIZE);
    third[510] = 0x55;
    third[511] = 0xAA;
}

}  // namespace vorn
