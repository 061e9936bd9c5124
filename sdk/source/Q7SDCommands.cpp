/*
 * Queries the drive's services and reads the reply as a chain of variable-length records. The
 * constructor encodes the request; after it has run, one group of getters describes the first
 * record, while a cursor walks the whole chain through nextService(). Lengths in the reply come
 * from the drive, so they are checked against the data block before use.
 */
#include "Q7SDCommands.h"

#include "CommandBytes.h"

namespace vorn {

namespace {

const unsigned long kAbsent32 = 0xFFFFFFFFul;
const unsigned short kAbsent16 = 0xFFFF;

}  // namespace

CQ7_SD_QueryService_Cmd::CQ7_SD_QueryService_Cmd(unsigned short serviceType, unsigned long length,
                                                 unsigned char headerForm)
    : CQ7PrivateCommand(length, OPCODE, DIR_FROM_DEVICE, NO_UNIT), m_headerForm(headerForm), m_cursor(NO_CURSOR) {
    unsigned char params[PARAMS_SIZE] = {};
    putLE16(params, serviceType);
    putLE32(params + 2, length);
    params[6] = headerForm;
    setParams(params, sizeof params);
}

unsigned long CQ7_SD_QueryService_Cmd::headerSize(unsigned long offset) const {
    // Type 3 has bit 0 set and gets the 10-byte header; type 4 gets 6 bytes.
    return (replyLE16(*this, offset) & 1) != 0 ? LONG_HEADER_SIZE : SHORT_HEADER_SIZE;
}

unsigned long CQ7_SD_QueryService_Cmd::getTotalLength() const {
    // The form requested at construction picks the field here, not bit 0 of the record type.
    if (m_headerForm != HEADER_SHORT) return replyHas(*this, 6, 4) ? replyLE32(*this, 6) : kAbsent32;
    return replyHas(*this, 4, 2) ? replyLE16(*this, 4) : kAbsent32;
}

unsigned short CQ7_SD_QueryService_Cmd::getVersion() const {
    return replyHas(*this, 2, 2) ? replyLE16(*this, 2) : kAbsent16;
}

unsigned short CQ7_SD_QueryService_Cmd::getSpecificFieldsLength() const {
    if (!replyHas(*this, 0, SHORT_HEADER_SIZE)) return kAbsent16;
    const unsigned long recordLength = replyLE16(*this, 4);
    const unsigned long header = headerSize(0);
    // Without this check the unsigned subtraction would wrap. A record length of 26 with a 10-byte
    // header leaves 16.
    if (recordLength < header) return kAbsent16;
    return static_cast<unsigned short>(recordLength - header);
}

const unsigned char* CQ7_SD_QueryService_Cmd::getSpecificFields() const {
    if (!replyHas(*this, 0, 2)) return nullptr;
    const unsigned long header = headerSize(0);
    if (!replyHas(*this, 0, header)) return nullptr;
    // When the block ends right after the header this points one past its end, so
    // getSpecificFieldsAvailable() must bound any read.
    return CPrivateCommand::getData() + header;
}

unsigned long CQ7_SD_QueryService_Cmd::getSpecificFieldsAvailable() const {
    const unsigned short fields = getSpecificFieldsLength();
    if (fields == kAbsent16 || getSpecificFields() == nullptr) return 0;
    // Cannot underflow, since getSpecificFields() has just shown that the header fits. A 30-byte
    // block with a 10-byte header has room for 20, so 40 declared bytes are cut to 20.
    const unsigned long room = CPrivateCommand::getDataLength() - headerSize(0);
    return fields < room ? fields : room;
}

void CQ7_SD_QueryService_Cmd::firstService() {
    m_cursor = 0;
}

unsigned short CQ7_SD_QueryService_Cmd::getServiceType() {
    // After nextService() has returned false the cursor is cleared, and this starts again at the
    // first record. Loops must therefore stop on that return value.
    if (m_cursor == NO_CURSOR) firstService();
    return replyHas(*this, m_cursor, 2) ? replyLE16(*this, m_cursor) : kAbsent16;
}

unsigned short CQ7_SD_QueryService_Cmd::getServiceVersion() {
    if (m_cursor == NO_CURSOR) firstService();
    return replyHas(*this, m_cursor + 2, 2) ? replyLE16(*this, m_cursor + 2) : kAbsent16;
}

bool CQ7_SD_QueryService_Cmd::nextService() {
    if (m_cursor == NO_CURSOR) return false;
    bool more = false;
    if (replyHas(*this, m_cursor, SHORT_HEADER_SIZE)) {
        const unsigned long recordLength = replyLE16(*this, m_cursor + 4);
        const unsigned long next = m_cursor + recordLength;
        // Requiring a full header length makes each step move at least 6 bytes forward, so the
        // walk must end. With a total length of 26, a first record of 26 bytes is also the last.
        more = recordLength >= headerSize(m_cursor) && next < getTotalLength() &&
               replyHas(*this, next, SHORT_HEADER_SIZE) && replyLE16(*this, next) != 0;
        if (more) m_cursor = next;
    }
    if (!more) m_cursor = NO_CURSOR;
    return more;
}

}  // namespace vorn
