/*
 * Prepares the command blocks of the SCSI commands and decodes their replies. Each constructor
 * passes the base a transfer size or buffer, block length, opcode, direction and unit byte, then
 * patches the remaining bytes through cdb(), which is tested for null first. A transport later
 * runs the object, and the accessors read its reply.
 */
#include "SCSICommands.h"

#include "LogHandler.h"

#include <cstring>

namespace vorn {

namespace {

const unsigned long kSectorSize = 512;

}  // namespace

CSCSIInquiryCommand::CSCSIInquiryCommand() : CSCSICommand(REPLY_SIZE, 6, 0x12, DIR_FROM_DEVICE, NO_UNIT), m_revision() {
    // The allocation length equals the reply buffer's size, so the drive is never asked for more
    // than fits.
    if (cdb() != nullptr) cdb()[4] = REPLY_SIZE;
}

const char* CSCSIInquiryCommand::productRevision() {
    // The loop fills four of the five bytes, so this clearing supplies the terminator. The next
    // call rewrites the same member.
    std::memset(m_revision, 0, sizeof(m_revision));
    for (unsigned long i = 0; i < REVISION_LEN; ++i) m_revision[i] = static_cast<char>(replyByte(32 + i));
    return m_revision;
}

CSCSIGetReadyCommand::CSCSIGetReadyCommand() : CSCSICommand(REPLY_SIZE, 6, 0x03, DIR_FROM_DEVICE, NO_UNIT) {
    if (cdb() != nullptr) cdb()[4] = REPLY_SIZE;
}

CSCSITestUnitReady::CSCSITestUnitReady() : CSCSICommand(0, 6, 0x00, DIR_FROM_DEVICE, NO_UNIT) {}

CSCSIReadCapacityCommand::CSCSIReadCapacityCommand() : CSCSICommand(REPLY_SIZE, 10, 0x25, DIR_FROM_DEVICE, NO_UNIT) {}

unsigned long CSCSIReadCapacityCommand::lastLba() {
    // Widening before the shift keeps a top byte of 0x80 or more out of the int sign bit. Bytes 00
    // 0F 42 3F give 999999.
    return (static_cast<unsigned long>(replyByte(0)) << 24) | (static_cast<unsigned long>(replyByte(1)) << 16) |
           (static_cast<unsigned long>(replyByte(2)) << 8) | replyByte(3);
}

CSCSIModeSense10Command::CSCSIModeSense10Command() : CSCSICommand(REPLY_SIZE, 10, 0x5A, DIR_FROM_DEVICE, NO_UNIT) {
    if (cdb() != nullptr) {
        cdb()[2] = 5;
        cdb()[8] = REPLY_SIZE;
    }
}

unsigned short CSCSIModeSense10Command::cylinders() {
    // Bytes 8 and 9 of the page, after the 8-byte header; 00 50 gives 80 cylinders.
    return static_cast<unsigned short>((replyByte(16) << 8) | replyByte(17));
}

CSCSIReportIdCommand::CSCSIReportIdCommand() : CSCSICommand(REPLY_SIZE, 12, 0xA3, DIR_FROM_DEVICE, NO_UNIT) {
    if (cdb() != nullptr) {
        cdb()[1] = 5;
        cdb()[6] = 0;
        cdb()[7] = 0;
        cdb()[8] = 0;
        cdb()[9] = REPLY_SIZE;
    }
}

bool CSCSIReportIdCommand::checkReply() {
    unsigned char* d = getData();
    if (d == nullptr || getDataLength() < REPLY_SIZE) return false;
    // These writes change the reply itself, and the text accessors rely on them. The zero at byte
    // 254 limits text4 to 213 characters.
    d[13] = 0;
    d[23] = 0;
    d[40] = 0;
    d[REPLY_SIZE - 1] = 0;
    return true;
}

const char* CSCSIReportIdCommand::text4() {
    if (replyByte(41) == 0) return nullptr;
    return replyText(41);
}

CSCSIReadSectorCommand::CSCSIReadSectorCommand(unsigned char* buffer, unsigned long firstSector, unsigned char count)
    : CSCSICommand(buffer, count * kSectorSize, 10, 0x28, DIR_FROM_DEVICE, NO_UNIT) {
    if (count == 0) logAssertion("bCount>0", VEX_SOURCE_FILE, __LINE__);
    setLbaAndCount(firstSector);
    if (cdb() != nullptr) cdb()[8] = count;
}

CSCSIWriteSectorCommand::CSCSIWriteSectorCommand(unsigned char* buffer, unsigned long firstSector, unsigned char count)
    : CSCSICommand(buffer, count * kSectorSize, 10, 0x2A, DIR_TO_DEVICE, NO_UNIT) {
    const bool fResult = setDataLength(count * kSectorSize);
    if (!(fResult && buffer != nullptr && count > 0)) {
        logAssertion("fResult && pData && bCount>0", VEX_SOURCE_FILE, __LINE__);
    }
    setLbaAndCount(firstSector);
    // Set after setLbaAndCount so that this count stands whatever that call leaves in the byte.
    if (cdb() != nullptr) cdb()[8] = count;
}

// Unit byte 0 is not 0xFF, so the Windows 98 transport sends its longer record and refuses the
// command when the driver is too old.
CSCSIWriteBufferCommand::CSCSIWriteBufferCommand(unsigned long offset, unsigned char count)
    : CSCSICommand(count * BLOCK_SIZE, 10, 0x3B, DIR_TO_DEVICE, 0) {
    setLbaAndCount(offset);
    if (cdb() != nullptr) cdb()[8] = count;
}

}  // namespace vorn
