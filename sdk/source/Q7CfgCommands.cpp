/*
 * Converts domain records between their 8-byte form and a struct, and builds the commands that
 * size, replace, add, remove and alter domains. Only the size query brings data back; the others
 * carry their content out in the data block. Multi-byte values are little-endian at fixed offsets,
 * so read and write must change together.
 */
#include "Q7CfgCommands.h"

#include "CommandBytes.h"

namespace vorn {

// The bytes 01 02 03 00 00 08 00 00 give type 1, unit 2, flags 3 and 2048 sectors. Null input
// gives an all-zero record, which a caller cannot tell from a stored one.
Q7DomainRecord Q7DomainRecord::read(const unsigned char* bytes) {
    Q7DomainRecord record;
    if (bytes == nullptr) return record;
    record.type = bytes[0];
    record.lun = bytes[1];
    record.flags = getLE16(bytes + 2);
    record.sectors = getLE32(bytes + 4);
    return record;
}

void Q7DomainRecord::write(unsigned char* bytes) const {
    // A null target is ignored; otherwise it must have room for all 8 bytes.
    if (bytes == nullptr) return;
    bytes[0] = type;
    bytes[1] = lun;
    putLE16(bytes + 2, flags);
    putLE32(bytes + 4, sectors);
}

CQ7CfgCalcValidDomainSizeCmd::CQ7CfgCalcValidDomainSizeCmd(unsigned char type, unsigned long sectors,
                                                           unsigned char mode)
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    unsigned char params[6];
    params[0] = type;
    putLE32(params + 1, sectors);
    params[5] = mode;
    setParams(params, sizeof params);
}

unsigned long CQ7CfgCalcValidDomainSizeCmd::getSize() const {
    return replyLE32(*this, 0);
}

CQ7CfgSetDeviceCfgCmd::CQ7CfgSetDeviceCfgCmd(unsigned char n, const unsigned char* dataBuffer)
    : CQ7PrivateCommand(Q7DomainRecord::SIZE * n + 1ul, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    VEX_ASSERT_TEXT(dataBuffer != nullptr, "dataBuffer");
    unsigned char* data = CPrivateCommand::getData();
    if (data == nullptr) return;
    data[0] = n;
    // The records start at byte 1, directly behind the count, without padding.
    copyToData(*this, 1, dataBuffer, Q7DomainRecord::SIZE * n);
}

CQ7CfgDomainAddCmd::CQ7CfgDomainAddCmd(const unsigned char* record)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    VEX_ASSERT_TEXT(CPrivateCommand::getData() != nullptr, "this->Transfer()");
    copyToData(*this, 0, record, DATA_SIZE);
}

CQ7CfgDomainRemoveCmd::CQ7CfgDomainRemoveCmd(const unsigned char* bytes, unsigned long length)
    : CQ7PrivateCommand(length, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    // One length sizes both the block and the copy, so the caller's buffer must hold that many
    // bytes; their layout is not checked here.
    copyToData(*this, 0, bytes, length);
}

CQ7CfgDomainChangeTypeCmd::CQ7CfgDomainChangeTypeCmd(unsigned char domain, unsigned char type, unsigned long flags)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char* data = CPrivateCommand::getData();
    if (data == nullptr) return;
    data[0] = domain;
    data[1] = type;
    putLE16(data + 2, flags & 0xFFFFul);
    // The 24 flag bits are split into a low word and a high byte: 0x123456 becomes 56 34 12 in
    // bytes 2 to 4. Bits above 23 are dropped by the cast.
    data[4] = static_cast<unsigned char>(flags >> 16);
}

CQ7CfgDomainSetFlagsCmd::CQ7CfgDomainSetFlagsCmd(unsigned char domain, unsigned short flags)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char* data = CPrivateCommand::getData();
    if (data == nullptr) return;
    data[0] = domain;
    // The flags follow the index directly, one byte earlier than in the change-type command, as no
    // type is sent.
    putLE16(data + 1, flags);
}

}  // namespace vorn
