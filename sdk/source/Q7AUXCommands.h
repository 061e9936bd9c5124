#pragma once
// Smart-drive auxiliary and sector commands. The firmware-version query is in
// Q7Commands.h.

#include "Q7Commands.h"

namespace vorn {

// 0x100: a ready/not-ready pulse of one domain; no data.
class CQ7_AUX_ReadyNotReadyPulse_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x100 };

    explicit CQ7_AUX_ReadyNotReadyPulse_Cmd(unsigned char domain);
};

// 0x101: detach and attach, 12 bytes out: three words in the order given. The
// drive leaves the bus, so the command expects no status.
class CQ7AUXDetachAttachCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x101, DATA_SIZE = 12 };

    CQ7AUXDetachAttachCmd(unsigned long word0, unsigned long word1, unsigned long word2);
};

// 0x102: the drive's last error, 512 bytes in: word 0 the error word, bytes 4
// to 511 error details. The error word is (operation code << 16) | error bits;
// 0 means no error.
class CQ7_AUX_GetErrorCode_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x102, REPLY_SIZE = 512, DETAILS_OFFSET = 4, DETAILS_SIZE = 508 };

    CQ7_AUX_GetErrorCode_Cmd();

    // Word 0; 0 without a data block.
    unsigned long getErrorCode() const;
    // Byte 4 of the reply; null without a data block.
    const unsigned char* getErrorDetails() const;

    // The operation code of the command that failed: the high 16 bits.
    static unsigned short errorCommand(unsigned long errorCode) { return static_cast<unsigned short>(errorCode >> 16); }
    // That command's error bits: the low 16 bits.
    static unsigned short errorBits(unsigned long errorCode) { return static_cast<unsigned short>(errorCode); }
    static unsigned long makeErrorCode(unsigned short opcode, unsigned short bits) {
        return (static_cast<unsigned long>(opcode) << 16) | bits;
    }
};

// 0x6A: writes one 512-byte sector of a domain; parameter byte 0 the domain
// index, bytes 1 to 4 the sector number. The HID disk interface attaches each
// sector's data in turn.
class CQ7_WriteSectorHID_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x6A, SECTOR_SIZE = 512 };

    CQ7_WriteSectorHID_Cmd(unsigned long sector, unsigned char domain);

    // Rewrites parameter bytes 1 to 4.
    void setSector(unsigned long sector);
};

}  // namespace vorn
