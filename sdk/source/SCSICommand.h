#pragma once
// Everything that travels to a drive as a SCSI command block: the standard
// SCSI commands and the two families' vendor blocks. The SCSI transports run
// it.

namespace vorn {

class CSCSICommand {
public:
    enum { SENSE_SIZE = 32 };
    enum { DIR_TO_DEVICE = 0, DIR_FROM_DEVICE = 1, DIR_NONE = 2 };
    enum { NO_UNIT = 0xFF };

    // A zeroed data buffer of its own (none when dataLength is 0).
    CSCSICommand(unsigned long dataLength, unsigned long cdbSize, unsigned char opcode, unsigned char direction,
                 unsigned char unitByte);
    // Over the caller's buffer, which must outlive the command.
    CSCSICommand(unsigned char* data, unsigned long dataLength, unsigned long cdbSize, unsigned char opcode,
                 unsigned char direction, unsigned char unitByte);
    CSCSICommand(const CSCSICommand&) = delete;
    CSCSICommand& operator=(const CSCSICommand&) = delete;
    virtual ~CSCSICommand();

    // Copies parameter bytes into the command block from byte 3 on (behind
    // the 0xFF byte and the two opcode bytes of a vendor block). Refused
    // (false, with an assertion) when the bytes do not fit.
    virtual bool setParams(const unsigned char* params, unsigned long size);
    virtual unsigned char* getData() { return m_data; }
    virtual unsigned long getDataLength() { return m_dataLength; }
    // Run by the transport after a successful call; true when the reply is
    // usable.
    virtual bool checkReply() { return true; }

    // False, nothing changed, when n exceeds the capacity.
    bool setDataLength(unsigned long n);
    unsigned long getCapacity() const { return m_capacity; }
    unsigned char* getSenseData() { return m_sense; }
    unsigned char getDirection() const { return m_direction; }
    unsigned char getUnitByte() const { return m_unitByte; }
    const unsigned char* getCdb() const { return m_cdb; }
    unsigned char* cdb() { return m_cdb; }
    unsigned long getCdbSize() const { return m_nCdbSize; }
    // Writes the value into command-block bytes 2 to 5, big-endian.
    void setLbaAndCount(unsigned long value);

    // False when a buffer of the command's own could not be allocated.
    bool isValid() const { return m_cdb != nullptr && (m_dataLength == 0 || m_data != nullptr); }

protected:
    // Byte i of the data buffer, 0 when there is no such byte.
    unsigned char replyByte(unsigned long i) const { return m_data != nullptr && i < m_dataLength ? m_data[i] : 0; }
    // Text at offset i of the data buffer, "" when there is no data.
    const char* replyText(unsigned long i) const {
        return m_data != nullptr && i < m_dataLength ? reinterpret_cast<const char*>(m_data + i) : "";
    }
    // Copies into the block at offset 3, limited to limit bytes; the caller
    // logs its own assertion on refusal.
    bool copyParams(const unsigned char* params, unsigned long size, unsigned long limit);

private:
    void init(unsigned char opcode);

    unsigned long m_nCdbSize;
    unsigned char* m_cdb;  // owned
    unsigned long m_dataLength;
    unsigned long m_capacity;
    unsigned char* m_data;  // owned when m_ownsData
    unsigned char m_direction;
    unsigned char m_ownsData;
    unsigned char m_unitByte;
    unsigned char m_sense[SENSE_SIZE];
};

// Classic-family block, 14 bytes: FF, opcode low, opcode high, 7 parameter
// bytes, the classic signature.
class CVEXSCSICommand : public CSCSICommand {
public:
    CVEXSCSICommand(unsigned long dataLength, unsigned short opcode, unsigned char direction, unsigned char unitByte);
    CVEXSCSICommand(unsigned char* data, unsigned long dataLength, unsigned short opcode, unsigned char direction,
                    unsigned char unitByte);

    bool setParams(const unsigned char* params, unsigned long size) override;

private:
    void frame(unsigned short opcode);
};

}  // namespace vorn
