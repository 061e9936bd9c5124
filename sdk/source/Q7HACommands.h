#pragma once
// Smart-drive hidden-area page commands. Page numbers are 16-bit; page
// passwords are 7 bytes carried as given, without a terminator.

#include "PrivateCommand.h"

namespace vorn {

enum { Q7_HA_PAGE_SIZE = 512, Q7_HA_PASSWORD_SIZE = 7 };

// 0x60: writes a page, 512 bytes out (copied from the caller's image).
class CQ7HAWritePageCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x60 };

    CQ7HAWritePageCmd(unsigned short page, const unsigned char* pPageContent);
};

// 0x61: reads a page into the caller's 512-byte buffer (not owned); parameter
// bytes 2 to 5 the page kind.
class CQ7HAReadPageCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x61 };

    CQ7HAReadPageCmd(unsigned short page, unsigned long kind, unsigned char* buffer);
};

// 0x62: writes a write-protected page, 512 bytes out; parameter bytes 2 to 8
// the page's write password.
class CQ7HAWriteProtectedPageCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x62 };

    CQ7HAWriteProtectedPageCmd(unsigned short page, const unsigned char* password, const unsigned char* pPageContent);
    ~CQ7HAWriteProtectedPageCmd() override;
};

// 0x63: reads a read-protected page, 512 bytes in; parameter bytes 2 to 8 the
// page's read password.
class CQ7HAReadProtectedPageCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x63 };

    CQ7HAReadProtectedPageCmd(unsigned short page, const unsigned char* password);
    ~CQ7HAReadProtectedPageCmd() override;
};

// 0x64: sets a page's write password (parameter bytes 2 to 8); no data.
class CQ7HASetWritePasswordCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x64 };

    CQ7HASetWritePasswordCmd(unsigned short page, const unsigned char* password);
    ~CQ7HASetWritePasswordCmd() override;
};

// 0x65: sets a page's read password (parameter bytes 2 to 8); no data.
class CQ7HASetReadPasswordCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x65 };

    CQ7HASetReadPasswordCmd(unsigned short page, const unsigned char* password);
    ~CQ7HASetReadPasswordCmd() override;
};

}  // namespace vorn
