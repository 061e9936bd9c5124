#pragma once
// Smart-drive service discovery: the query and the walk over its reply.
//
// The reply is a run of service records, little-endian: bytes 0 and 1 the
// service type (0 ends the run), 2 and 3 its version, 4 and 5 the record
// length with the header; when bit 0 of the type is set, bytes 6 to 9 a 32-bit
// length (in the first record of an extended reply the reply's total length),
// so the header is 10 bytes, else 6. The service-specific fields follow up to
// the record length. Every read stays inside the data block: a field the block
// does not hold reads as absent.

#include "PrivateCommand.h"

namespace vorn {

class CQ7_SD_QueryService_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x00 };
    enum { HEADER_SHORT = 0, HEADER_EXTENDED = 1 };
    enum { SHORT_HEADER_SIZE = 6, LONG_HEADER_SIZE = 10 };
    // The service-discovery service itself.
    enum { SERVICE_DISCOVERY_TYPE = 3 };

    // Parameter bytes 0 and 1 the service type, 2 to 5 the reply length, 6 the
    // header form (1 extended, 0 short).
    CQ7_SD_QueryService_Cmd(unsigned short serviceType, unsigned long length, unsigned char headerForm);

    // Extended form: the 32-bit value at bytes 6 to 9; short form: the 16-bit
    // value at bytes 4 and 5. 0xFFFFFFFF when the data block does not hold it.
    unsigned long getTotalLength() const;
    // Bytes 2 and 3: the version of the service asked for; 0xFFFF when absent.
    unsigned short getVersion() const;
    // The first record's length less its header; 0xFFFF when absent or when
    // the record is shorter than its header.
    unsigned short getSpecificFieldsLength() const;
    // The first record's service-specific fields; null when the data block
    // ends before them.
    const unsigned char* getSpecificFields() const;
    // How many of those bytes the data block holds: at most
    // getSpecificFieldsLength(), never beyond the block. Copies from
    // getSpecificFields() are bounded by it.
    unsigned long getSpecificFieldsAvailable() const;

    // Puts the cursor on the first record.
    void firstService();
    // The type and version at the cursor, which is first put on the first
    // record when it is not on one; 0xFFFF when absent.
    unsigned short getServiceType();
    unsigned short getServiceVersion();
    // Moves on by the record length at the cursor. True when the new record
    // begins inside the total length, its header lies inside the data block
    // and its type is not 0; otherwise the cursor is cleared. A record shorter
    // than its header ends the walk. False with no cursor.
    bool nextService();

    unsigned long getHeaderForm() const { return m_headerForm; }

private:
    enum : unsigned long { NO_CURSOR = 0xFFFFFFFFul };

    // Header size of the record at offset (by bit 0 of its type word).
    unsigned long headerSize(unsigned long offset) const;

    unsigned long m_headerForm;
    unsigned long m_cursor;  // offset of the current record, NO_CURSOR when none
};

}  // namespace vorn
