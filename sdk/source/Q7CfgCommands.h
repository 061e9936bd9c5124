#pragma once
// Smart-drive domain-configuration commands and the 8-byte domain record. The
// configuration query (0x21) is in Q7Commands.h.

#include "Q7Commands.h"

namespace vorn {

// One domain (partition) as the configuration commands carry it: byte 0 the
// type, byte 1 the unit number (LUN), bytes 2 and 3 the flags, bytes 4 to 7 the
// size in sectors, little-endian.
struct Q7DomainRecord {
    enum { SIZE = 8 };

    unsigned char type = 0;
    unsigned char lun = 0;
    unsigned short flags = 0;
    unsigned long sectors = 0;

    static Q7DomainRecord read(const unsigned char* bytes);
    void write(unsigned char* bytes) const;
};

// 0x20: the valid size of a domain of a type, 4 bytes in. Parameter byte 0 the
// domain type, bytes 1 to 4 the requested size in sectors, byte 5 the mode.
class CQ7CfgCalcValidDomainSizeCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x20, REPLY_SIZE = 4 };

    CQ7CfgCalcValidDomainSizeCmd(unsigned char type, unsigned long sectors, unsigned char mode);

    // Word 0; 0 without a data block.
    unsigned long getSize() const;
};

// 0x22: replaces the configuration, 8 x n + 1 bytes out: n, then n records.
class CQ7CfgSetDeviceCfgCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x22 };

    // A null record list is an assertion and leaves the records zero.
    CQ7CfgSetDeviceCfgCmd(unsigned char n, const unsigned char* dataBuffer);
};

// 0x23: adds a domain, 8 bytes out: its record.
class CQ7CfgDomainAddCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x23, DATA_SIZE = Q7DomainRecord::SIZE };

    explicit CQ7CfgDomainAddCmd(const unsigned char* record);
};

// 0x24: removes a domain: the caller's bytes out as given.
class CQ7CfgDomainRemoveCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x24 };

    CQ7CfgDomainRemoveCmd(const unsigned char* bytes, unsigned long length);
};

// 0x25: changes a domain's type, 5 bytes out: the domain index, the type,
// 24 bits of flags.
class CQ7CfgDomainChangeTypeCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x25, DATA_SIZE = 5 };

    CQ7CfgDomainChangeTypeCmd(unsigned char domain, unsigned char type, unsigned long flags);
};

// 0x26: sets a domain's flags, 3 bytes out: the domain index, 16 bits of flags.
class CQ7CfgDomainSetFlagsCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x26, DATA_SIZE = 3 };

    CQ7CfgDomainSetFlagsCmd(unsigned char domain, unsigned short flags);
};

}  // namespace vorn
