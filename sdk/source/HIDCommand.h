#pragma once
// A vendor command framed for HID: the 25-byte command header that opens the
// command report, over the private command it wraps (not owned; it must
// outlive the HID command). All fields are little-endian.
//
//   0-1   opcode            10-13 the classic signature (both families)
//   2-5   data length       14    direction flag: 1 when the data comes from the drive
//   6-9   data reports      15    reserved, 0
//                           16-24 parameter bytes (7 classic, 9 smart drive)

namespace vorn {

class CPrivateCommand;

class CHIDCommand {
public:
    enum { HEADER_SIZE = 25, REPORT_SIZE = 63, CHUNK_SIZE = 62 };

    // Zeroes the header, then fills opcode, data length, direction flag,
    // parameter bytes and signature; the number of data reports is left to the
    // exchange (setReportCount).
    explicit CHIDCommand(CPrivateCommand& command, unsigned long chunkSize = CHUNK_SIZE);
    virtual ~CHIDCommand();
    CHIDCommand(const CHIDCommand&) = delete;
    CHIDCommand& operator=(const CHIDCommand&) = delete;

    const unsigned char* getHeader() const { return m_header; }
    unsigned long getHeaderSize() const { return HEADER_SIZE; }
    unsigned long getChunkSize() const { return m_chunkSize; }

    unsigned short getOpcode() const;
    unsigned char* getData() const;
    unsigned long getDataLength() const;
    bool getNoStatus() const;
    bool getSingleTransaction() const;

    unsigned char getDirectionFlag() const { return m_header[14]; }
    unsigned long getReportCount() const;
    // Data length divided by the chunk size, rounded up.
    void setReportCount();
    void setReserved(unsigned char value) { m_header[15] = value; }

    CPrivateCommand& getCommand() const { return *m_command; }

private:
    unsigned char m_header[HEADER_SIZE];
    CPrivateCommand* m_command;  // not owned
    unsigned long m_chunkSize;
};

}  // namespace vorn
