#pragma once
// Smart-drive auxiliary and configuration commands.

#include "PrivateCommand.h"
#include "Version.h"

namespace vorn {

// 0x103: the firmware version, 24 bytes in; bytes 0 to 7 hold its text.
class CQ7_AUX_GetFwVersion_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x103, REPLY_SIZE = 24, TEXT_LEN = 8 };

    CQ7_AUX_GetFwVersion_Cmd();

    // The text of bytes 0 to 7 (ended at the first zero byte), parsed; the
    // cleared version without a data block.
    CVersion getVersion() const;
};

// 0x21: the domain configuration, 8 x n + 1 bytes in: the number of domains,
// then at most n 8-byte domain records.
class CQ7CfgGetDeviceCfgCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x21, RECORD_SIZE = 8 };

    explicit CQ7CfgGetDeviceCfgCmd(unsigned char records);

    unsigned char getDomainCount() const;
    // Record i when i is below both the domain count and the records asked
    // for and the data holds the whole record, else null.
    const unsigned char* getDomain(unsigned int i) const;
    // The first record when the reply counts at least one domain and the data
    // holds all the records it counts, else null.
    const unsigned char* getHeader() const;
    // Number of records asked for.
    unsigned char getRecordsAsked() const { return m_records; }

private:
    unsigned char m_records;
};

}  // namespace vorn
