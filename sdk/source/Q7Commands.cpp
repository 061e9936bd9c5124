/*
 * Builds the queries for the firmware version and the domain configuration and decodes their
 * replies. The accessors check the data pointer and length on every call and answer with a cleared
 * version, zero or null when the reply does not hold what is asked.
 */
#include "Q7Commands.h"

#include "StringConversion.h"

#include <string>

namespace vorn {

CQ7_AUX_GetFwVersion_Cmd::CQ7_AUX_GetFwVersion_Cmd()
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVersion CQ7_AUX_GetFwVersion_Cmd::getVersion() const {
    const unsigned char* data = CPrivateCommand::getData();
    if (data == nullptr) return CVersion();
    // The extra zeroed byte ends the text even when all eight characters are used.
    char text[TEXT_LEN + 1] = {};
    const unsigned long length = CPrivateCommand::getDataLength();
    for (unsigned int i = 0; i < TEXT_LEN && i < length && data[i] != 0; ++i) text[i] = static_cast<char>(data[i]);
    return CVersion(toWString(text));
}

CQ7CfgGetDeviceCfgCmd::CQ7CfgGetDeviceCfgCmd(unsigned char records)
    : CQ7PrivateCommand(RECORD_SIZE * records + 1, OPCODE, DIR_FROM_DEVICE, NO_UNIT), m_records(records) {}

unsigned char CQ7CfgGetDeviceCfgCmd::getDomainCount() const {
    const unsigned char* data = CPrivateCommand::getData();
    return data != nullptr && CPrivateCommand::getDataLength() > 0 ? data[0] : 0;
}

const unsigned char* CQ7CfgGetDeviceCfgCmd::getDomain(unsigned int i) const {
    const unsigned char* data = CPrivateCommand::getData();
    // The drive may count more domains than were asked for: with 2 asked and 5 counted, index 2
    // already gives null.
    if (data == nullptr || i >= getDomainCount() || i >= m_records) return nullptr;
    // A reply shorter than the records it counts holds none past its end.
    if (CPrivateCommand::getDataLength() < 1 + RECORD_SIZE * (i + 1ul)) return nullptr;
    // Record 2 starts at byte 17 and needs a reply of at least 25 bytes.
    return data + 1 + RECORD_SIZE * i;
}

const unsigned char* CQ7CfgGetDeviceCfgCmd::getHeader() const {
    const unsigned char* data = CPrivateCommand::getData();
    // Stricter than getDomain, as the whole list must fit: a count of 5 needs 41 bytes, so a
    // 17-byte reply gives null though its first two records are readable. The zero-count test
    // comes first and also covers an empty reply, before data[0] is read.
    if (data == nullptr || getDomainCount() == 0 || CPrivateCommand::getDataLength() < RECORD_SIZE * data[0] + 1ul)
        return nullptr;
    return data + 1;
}

}  // namespace vorn
