#pragma once
// One vendor command of a drive: operation code, parameter bytes and an
// optional data phase. It never travels in this form: the SCSI executor turns
// it into the family's command block, the HID executor into reports.

namespace vorn {

class CPrivateCommand {
public:
    // Directions of the data phase.
    enum { DIR_TO_DEVICE = 0, DIR_FROM_DEVICE = 1, DIR_NONE = 2 };
    // No vendor command has more parameter bytes than this.
    enum { MAX_PARAMS_SIZE = 16 };
    enum { NO_UNIT = 0xFF };

    // A zeroed data buffer of its own (none when dataLength is 0).
    CPrivateCommand(unsigned long paramsSize, unsigned long dataLength, unsigned short opcode, unsigned char direction,
                    unsigned char unitByte);
    // Over the caller's buffer, which must outlive the command.
    CPrivateCommand(unsigned long paramsSize, unsigned char* data, unsigned long dataLength, unsigned short opcode,
                    unsigned char direction, unsigned char unitByte);
    // An owning source gives the copy a buffer of its own with the source's
    // data; a caller's buffer is shared.
    CPrivateCommand(const CPrivateCommand& other);
    CPrivateCommand& operator=(const CPrivateCommand&) = delete;
    virtual ~CPrivateCommand();

    unsigned short getOpcode() const { return m_opcode; }
    unsigned char getDirection() const { return m_direction; }
    unsigned long getDataLength() const { return m_dataLength; }
    unsigned long getCapacity() const { return m_capacity; }
    unsigned char* getData() const { return m_data; }
    // The no-status flag: the drive leaves the bus after this command.
    unsigned char getFlag() const { return m_noStatus; }
    void setFlag(unsigned char flag) { m_noStatus = flag; }
    // The unit byte handed on to the command block.
    unsigned char getByte() const { return m_unitByte; }
    bool getSingleTransaction() const { return m_singleTransaction != 0; }
    void setSingleTransaction(bool single) { m_singleTransaction = single ? 1 : 0; }
    bool ownsData() const { return m_ownsData != 0; }

    const unsigned char* getParams() const { return m_params; }
    unsigned long getParamsSize() const { return m_paramsSize; }

    // False, nothing changed, when n exceeds the capacity.
    bool setDataLength(unsigned long n);
    // Drops an owned buffer and uses the caller's with that length; the
    // capacity stays.
    void attachData(unsigned char* data, unsigned long length);
    // Copies size bytes to the start of the parameter bytes; the rest keep
    // their values. Refused (false, with an assertion) for a null pointer, a
    // size of 0 or more bytes than the command has.
    bool setParams(const unsigned char* params, unsigned long size);

    // False when the owned data buffer could not be allocated.
    bool isValid() const { return m_dataLength == 0 || m_data != nullptr; }

private:
    void allocate(unsigned long dataLength);

    unsigned short m_opcode;
    unsigned char* m_data;  // owned when m_ownsData
    unsigned long m_dataLength;
    unsigned long m_capacity;
    unsigned char m_direction;
    unsigned char m_params[MAX_PARAMS_SIZE];
    unsigned char m_ownsData;
    unsigned char m_noStatus;
    unsigned char m_unitByte;
    unsigned long m_paramsSize;
    unsigned char m_singleTransaction;
};

// Base of the classic family's commands: 7 parameter bytes.
class CVEXPrivateCommand : public CPrivateCommand {
public:
    enum { PARAMS_SIZE = 7 };

    CVEXPrivateCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                       unsigned char unitByte);
    CVEXPrivateCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode, unsigned char direction,
                       unsigned char unitByte);
    ~CVEXPrivateCommand() override;
};

// Base of the smart-drive family's commands: 9 parameter bytes. The data is
// reached through overridable accessors (the secure-session executor uses
// them).
class CQ7PrivateCommand : public CPrivateCommand {
public:
    enum { PARAMS_SIZE = 9 };

    CQ7PrivateCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction, unsigned char unitByte);
    CQ7PrivateCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode, unsigned char direction,
                      unsigned char unitByte);
    ~CQ7PrivateCommand() override;

    virtual unsigned char* getData() const { return CPrivateCommand::getData(); }
    virtual unsigned long getDataLength() const { return CPrivateCommand::getDataLength(); }
};

}  // namespace vorn
