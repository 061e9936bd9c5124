#pragma once
// Smart-drive trusted-host commands. Parameter byte 0 is the domain index.

#include "PrivateCommand.h"

namespace vorn {

enum { Q7_TH_PC_ID_SIZE = 16, Q7_TH_DIGEST_SIZE = 16, Q7_TH_HOST_ID_SIZE = 64 };

// 0xC0: creates this host's trusted-host id, 32 bytes out: the host's PC id,
// then the password digest.
class CQ7_TH_CreateTrustedHostID_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xC0, DATA_SIZE = Q7_TH_PC_ID_SIZE + Q7_TH_DIGEST_SIZE };

    CQ7_TH_CreateTrustedHostID_Cmd(unsigned char domain, const unsigned char* pPC_ID, const unsigned char* pPassword);
    ~CQ7_TH_CreateTrustedHostID_Cmd() override;
};

// 0xC1: the 64-byte trusted-host id in.
class CQ7_TH_GetTrustedHostID_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xC1, REPLY_SIZE = Q7_TH_HOST_ID_SIZE };

    explicit CQ7_TH_GetTrustedHostID_Cmd(unsigned char domain);
    ~CQ7_TH_GetTrustedHostID_Cmd() override;
};

// 0xC2: opens the private area from a trusted host, 80 bytes out: the PC id,
// then the 64-byte trusted-host id.
class CQ7_TH_OpenPrivateArea_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xC2, DATA_SIZE = Q7_TH_PC_ID_SIZE + Q7_TH_HOST_ID_SIZE };

    CQ7_TH_OpenPrivateArea_Cmd(unsigned char domain, const unsigned char* pPC_ID, const unsigned char* pTrustedHostID);
    ~CQ7_TH_OpenPrivateArea_Cmd() override;
};

}  // namespace vorn
