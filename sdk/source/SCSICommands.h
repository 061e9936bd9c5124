#pragma once
// The standard SCSI commands the SDK sends to every drive. Each constructor
// fills the command block; the accessors decode the reply and are meaningful
// only after a successful execution. Block and reply fields are big-endian.

#include "SCSICommand.h"

namespace vorn {

// INQUIRY, 96 bytes in.
class CSCSIInquiryCommand : public CSCSICommand {
public:
    enum { REPLY_SIZE = 96, VENDOR_LEN = 8, PRODUCT_LEN = 16, REVISION_LEN = 4 };

    CSCSIInquiryCommand();

    // Vendor identification (8 characters, not terminated).
    const char* vendorId() { return replyText(8); }
    // Product identification (16 characters, not terminated).
    const char* productId() { return replyText(16); }
    // Product revision level: the text of its 4-byte field, always terminated.
    const char* productRevision();
    // Peripheral device type: 0 disk, 5 CD-ROM.
    unsigned char deviceType() { return static_cast<unsigned char>(replyByte(0) & 0x1F); }

private:
    char m_revision[REVISION_LEN + 1];
};

// REQUEST SENSE, 18 bytes in.
class CSCSIGetReadyCommand : public CSCSICommand {
public:
    enum { REPLY_SIZE = 18 };

    CSCSIGetReadyCommand();

    // Reply byte 2 (the whole byte) is 0.
    bool isReady() { return replyByte(2) == 0; }
    // Reply byte 2 is 6.
    bool isUnitAttention() { return replyByte(2) == 6; }
};

// TEST UNIT READY, no data.
class CSCSITestUnitReady : public CSCSICommand {
public:
    CSCSITestUnitReady();

    // Sense byte 2 is 2 (NOT READY): a failed command without data returns
    // its sense bytes on the NT family.
    bool isNotReady() { return getSenseData()[2] == 2; }
    // NOT READY, logical unit becoming ready (ASC 0x04): the window a
    // ready/not-ready pulse opens.
    bool isBecomingReady() { return isNotReady() && getSenseData()[12] == 0x04; }
};

// READ CAPACITY(10), 8 bytes in.
class CSCSIReadCapacityCommand : public CSCSICommand {
public:
    enum { REPLY_SIZE = 8 };

    CSCSIReadCapacityCommand();

    unsigned long lastLba();
    // (last LBA + 1) / 2 in 32-bit arithmetic: KiB of 512-byte sectors.
    unsigned long capacityKB() { return static_cast<unsigned long>(lastLba() + 1) / 2; }
};

// MODE SENSE(10) of page 5 (flexible disk), 38 bytes in. The page follows the
// 8-byte header directly (no block descriptor).
class CSCSIModeSense10Command : public CSCSICommand {
public:
    enum { REPLY_SIZE = 38 };

    CSCSIModeSense10Command();

    unsigned char heads() { return replyByte(12); }
    unsigned char sectorsPerTrack() { return replyByte(13); }
    unsigned short cylinders();
};

// REPORT IDENTIFYING INFORMATION, 255 bytes in.
class CSCSIReportIdCommand : public CSCSICommand {
public:
    enum { REPLY_SIZE = 255 };

    CSCSIReportIdCommand();

    // Ends the texts inside their fields: zeros at bytes 13, 23 and 40 and at
    // the last byte of the reply.
    bool checkReply() override;

    // Vendor text (from byte 4, at most 9 characters).
    const char* text1() { return replyText(4); }
    // Product text (from byte 14, at most 9 characters).
    const char* text2() { return replyText(14); }
    // Serial-number text (from byte 24, at most 16 characters).
    const char* text3() { return replyText(24); }
    // Firmware-version text (from byte 41), null when byte 41 is 0.
    const char* text4();
};

// READ(10) into the caller's buffer of count x 512 bytes.
class CSCSIReadSectorCommand : public CSCSICommand {
public:
    CSCSIReadSectorCommand(unsigned char* buffer, unsigned long firstSector, unsigned char count);
};

// WRITE(10) from the caller's buffer of count x 512 bytes.
class CSCSIWriteSectorCommand : public CSCSICommand {
public:
    CSCSIWriteSectorCommand(unsigned char* buffer, unsigned long firstSector, unsigned char count);
};

// WRITE BUFFER of count 2048-byte blocks at a block offset, from a buffer of
// its own that the caller fills through getData. Unit byte 0.
class CSCSIWriteBufferCommand : public CSCSICommand {
public:
    enum { BLOCK_SIZE = 2048 };

    CSCSIWriteBufferCommand(unsigned long offset, unsigned char count);
};

}  // namespace vorn
