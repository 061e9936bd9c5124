#pragma once
// The boot sector of a FAT volume (for FAT32 also its information sector and
// the third reserved sector), built from a template or kept from the drive.

#include "Noncopyable.h"
#include "Status.h"

namespace vorn {

class CDeviceHandle;
class CDiskInterface;

class CFatBootPart : public CNoncopyable {
public:
    enum { SECTOR_SIZE = 512, LABEL_SIZE = 11 };

    virtual ~CFatBootPart() = default;

    // The boot sector from the drive: the disk interface's status.
    virtual STATUS read(CDeviceHandle& drive, unsigned long firstSector);
    // The part's sectors to the drive, starting at the first sector.
    virtual STATUS write(CDeviceHandle& drive, unsigned long firstSector);
    // Copies 512 bytes into the boot sector; null changes nothing.
    virtual void setImage(const unsigned char* source);
    // The boot sector (for FAT32 followed by the other two sectors).
    virtual unsigned char* image() { return m_image; }
    // The built-in boot sector: jump, empty parameter block, boot code, 0xAA55.
    virtual const unsigned char* getTemplate() const = 0;
    // A new volume serial number from the time.
    virtual unsigned long getSerial() const;
    // The label field without its blank padding, 0-terminated (12 bytes);
    // false when the field is empty or says "NO NAME".
    virtual bool getLabel(char* label) const;
    // At most 11 bytes into the label field, padded with blanks; no or empty
    // text writes "NO NAME" and gives false.
    virtual bool setLabel(const char* label);
    // The first byte of the boot code.
    virtual unsigned char* bootCode() { return m_image + m_offsets.bootCode; }
    // The layout the boot sector records.
    virtual void getLayout(unsigned long& hidden, unsigned long& reserved, unsigned long& fatSize,
                           unsigned long& total) const = 0;
    // True when the file-system type text names this part's kind.
    virtual bool isOwnType() const = 0;
    // Writes the layout fields; with keep false also the jump, OEM name, media
    // and drive fields, which otherwise stay as the image has them.
    virtual void build(bool keep, int bits, unsigned int sectorsPerCluster, unsigned long fatSize,
                       unsigned long totalSectors, unsigned short sectorsPerTrack, unsigned short heads,
                       unsigned long hidden, const char* label, bool superfloppy) = 0;

    // The part's sectors in the image (1, or 3 for FAT32).
    unsigned int sectorCount() const { return m_sectorCount; }

    // Where the kind keeps its fields in the boot sector.
    struct Offsets {
        unsigned int serial;
        unsigned int label;
        unsigned int typeText;
        unsigned int bootCode;
    };

protected:
    CFatBootPart(CDiskInterface* disk, unsigned int sectorCount, const Offsets& offsets);

    bool typeTextHolds(const char* text) const;
    CDiskInterface* disk(CDeviceHandle& drive) const;

    unsigned char m_image[3 * SECTOR_SIZE];

private:
    CDiskInterface* m_disk;  // not owned; null: the version factory's
    unsigned int m_sectorCount;
    Offsets m_offsets;
};

// FAT12 and FAT16: one boot sector, boot code at byte 62.
class CFat1216BootPart : public CFatBootPart {
public:
    explicit CFat1216BootPart(CDiskInterface* disk = nullptr);
    const unsigned char* getTemplate() const override;
    void getLayout(unsigned long& hidden, unsigned long& reserved, unsigned long& fatSize,
                   unsigned long& total) const override;
    bool isOwnType() const override;
    void build(bool keep, int bits, unsigned int sectorsPerCluster, unsigned long fatSize, unsigned long totalSectors,
               unsigned short sectorsPerTrack, unsigned short heads, unsigned long hidden, const char* label,
               bool superfloppy) override;
};

// FAT32: boot sector, information sector and a third sector, written again
// at the backup boot sector; boot code at byte 90.
class CFat32BootPart : public CFatBootPart {
public:
    explicit CFat32BootPart(CDiskInterface* disk = nullptr);
    STATUS write(CDeviceHandle& drive, unsigned long firstSector) override;
    const unsigned char* getTemplate() const override;
    void getLayout(unsigned long& hidden, unsigned long& reserved, unsigned long& fatSize,
                   unsigned long& total) const override;
    bool isOwnType() const override;
    void build(bool keep, int bits, unsigned int sectorsPerCluster, unsigned long fatSize, unsigned long totalSectors,
               unsigned short sectorsPerTrack, unsigned short heads, unsigned long hidden, const char* label,
               bool superfloppy) override;
};

}  // namespace vorn
