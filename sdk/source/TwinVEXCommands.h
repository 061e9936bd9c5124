#pragma once
// Classic-family twin and trusted-sector commands. The twin service encrypts
// the data of 0x300 with the session key before sending; the commands never
// encrypt.

#include "PrivateCommand.h"

namespace vorn {

// 0x300: 32 bytes out: the host's 16-byte PC id block, then the password
// block.
class CVEXSetUserPasswordCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x300, DATA_SIZE = 32, BLOCK_SIZE = 16 };

    CVEXSetUserPasswordCommand(const unsigned char* pcId, const unsigned char* password);
    ~CVEXSetUserPasswordCommand() override;
};

// 0x303: the 64-byte twin id in (wiped with the command).
class CVEXGetTwinIdCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x303, REPLY_SIZE = 64 };

    CVEXGetTwinIdCommand();
    ~CVEXGetTwinIdCommand() override;
};

// 0x304: 80 bytes out: a 14-byte identifier, two zero bytes, the 64-byte twin
// id. A null pointer leaves its bytes zero. The data are wiped with the command.
class CVEXVerifyTwinIdCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x304, DATA_SIZE = 80, ID_SIZE = 14, TWIN_ID_OFFSET = 16, TWIN_ID_SIZE = 64 };

    CVEXVerifyTwinIdCommand(const unsigned char* id, const unsigned char* twinId);
    ~CVEXVerifyTwinIdCommand() override;
};

// 0x305: reads one sector, parameter bytes 0 to 3 its number, into the
// caller's 512-byte buffer (not owned).
class CVEXTrustedSectorRdCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x305, SECTOR_SIZE = 512 };

    CVEXTrustedSectorRdCommand(unsigned long sector, unsigned char* buffer);

    // The same on this command: another sector into another buffer.
    void setParamsAndData(unsigned long sector, unsigned char* buffer);

private:
    void setSector(unsigned long sector);
};

// 0x307: 64 random bytes in.
class CVEXGenRandomNumberCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x307, REPLY_SIZE = 64 };

    CVEXGenRandomNumberCommand();
};

}  // namespace vorn
