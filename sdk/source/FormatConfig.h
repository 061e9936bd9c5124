#pragma once
// Options of a format. CFormatConfig holds what any file system's formatter
// reads (images to start from, quick format, boot flag, geometry override);
// CFormatConfigFat adds the FAT options.

#include <cstring>

namespace vorn {

class CMBRServices;

class CFormatConfig {
public:
    enum { IMAGE_SIZE = 512 };

    // target is kept for the caller; the FAT callers keep the requested FAT
    // kind in it (0 detect, 1 FAT12/16, 2 FAT32).
    explicit CFormatConfig(unsigned long target = 0);
    virtual ~CFormatConfig() = default;

    // Called by the formatter once the partition entry and the boot sector are
    // built and before anything is written; may change either. Exceptions are
    // ignored by the formatter.
    virtual void adjustLayout(CMBRServices& mbr, unsigned char* bootSector) = 0;

    unsigned long getTarget() const { return m_target; }

    // 512 bytes used in place of the built-in boot code (its entries are rewritten).
    void setMbrImage(const unsigned char* image);
    bool hasMbrImage() const { return m_hasMbrImage; }
    const unsigned char* mbrImage() const { return m_mbrImage; }
    // 512 bytes used as the boot sector; its fields other than the layout are kept.
    void setBootImage(const unsigned char* image);
    bool hasBootImage() const { return m_hasBootImage; }
    const unsigned char* bootImage() const { return m_bootImage; }

    // On: a valid layout already on the drive is reused.
    void setQuickFormat(bool quick) { m_quickFormat = quick; }
    bool quickFormat() const { return m_quickFormat; }
    // The partition entry's boot flag: 0x80 when on.
    void setMbrFlag(bool active) { m_mbrFlag = active; }
    bool mbrFlag() const { return m_mbrFlag; }
    // Heads and first sector of the partition in place of the drive's geometry.
    void setGeometry(unsigned char heads, unsigned short start);
    bool hasGeometry() const { return m_geometryOverride; }
    unsigned char headsOverride() const { return m_headsOverride; }
    unsigned short startOverride() const { return m_startOverride; }

private:
    unsigned long m_target;
    bool m_hasMbrImage;
    bool m_hasBootImage;
    unsigned char m_mbrImage[IMAGE_SIZE];
    unsigned char m_bootImage[IMAGE_SIZE];
    bool m_quickFormat;
    bool m_mbrFlag;
    bool m_geometryOverride;
    unsigned char m_headsOverride;
    unsigned short m_startOverride;
};

class CFormatConfigFat : public CFormatConfig {
public:
    enum { LABEL_SIZE = 11 };

    explicit CFormatConfigFat(unsigned long fatType = 0);

    void adjustLayout(CMBRServices&, unsigned char*) override {}

    // The requested kind: 0 detect, 1 FAT12/16, 2 FAT32.
    unsigned long getFatType() const { return getTarget(); }

    // On: no partition table, the file system starts at sector 0 (media 0xF0, drive 0x00).
    void setSuperfloppy(bool superfloppy) { m_superfloppy = superfloppy; }
    bool superfloppy() const { return m_superfloppy; }

    // Keeps at most 11 characters (null: none) and turns the label flag on.
    void setVolumeLabel(const char* label);
    const char* volumeLabel() const { return m_label; }
    // On: the label entry is written into the root directory.
    void setLabelFlag(bool on) { m_labelFlag = on; }
    bool labelFlag() const { return m_labelFlag; }

private:
    bool m_superfloppy;
    char m_label[LABEL_SIZE + 1];
    bool m_labelFlag;
};

}  // namespace vorn
