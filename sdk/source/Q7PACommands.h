#pragma once
// Smart-drive private-area commands. Parameter byte 0 is always the domain
// index; passwords travel as 16-byte digests. Inside a secure session the
// session's executor encrypts the data these commands designate.

#include "PrivateCommand.h"

namespace vorn {

enum { Q7_PRA_DIGEST_SIZE = 16 };

// 0xA0: the area parameters, 16 bytes in.
class CQ7_PRA_GetAreaParameters_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA0, REPLY_SIZE = 16 };

    explicit CQ7_PRA_GetAreaParameters_Cmd(unsigned char domain);

    // Word 0: total size in sectors (public plus private).
    unsigned long size() const;
    // Word 1: private-area size in sectors (0: none).
    unsigned long flags() const;
    // Word 2 is not 0: the private area is open.
    bool isFlagSet() const;
    // Word 3: the current number of failed login attempts.
    unsigned long getParam3() const;
};

// 0xA1: the configuration boundaries, 4 bytes in.
class CQ7_PRA_GetConfigurationBoundaries_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA1, REPLY_SIZE = 4 };

    explicit CQ7_PRA_GetConfigurationBoundaries_Cmd(unsigned char domain);

    // Word 0: the minimum private-area size in sectors.
    unsigned long getValue() const;
};

// 0xA2: creates, resizes or removes the private area, 20 bytes out: the size
// in sectors, then the password digest. Only the digest is the command's data
// for the session's executor: the size travels in clear.
class CQ7_PRA_ConfigPrivateArea_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA2, DATA_SIZE = 20, DIGEST_OFFSET = 4 };

    CQ7_PRA_ConfigPrivateArea_Cmd(unsigned char domain, unsigned long sectors, const unsigned char* pPassword);
    ~CQ7_PRA_ConfigPrivateArea_Cmd() override;

    // The digest: the data block plus 4, 16 bytes.
    unsigned char* getData() const override;
    unsigned long getDataLength() const override;
};

// 0xA3: the closest valid private-area size, 4 bytes in. Parameter bytes 1 to
// 4 the requested size in sectors, byte 5 the mode.
class CQ7_PRA_CalcClosestValidSize_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA3, REPLY_SIZE = 4 };

    CQ7_PRA_CalcClosestValidSize_Cmd(unsigned char domain, unsigned long sectors, unsigned char mode);

    // Word 0: the closest valid size in sectors.
    unsigned long getSize() const;
};

// 0xA4: opens the private area, 16 bytes out: the password digest.
class CQ7_PRA_Open_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA4, DATA_SIZE = Q7_PRA_DIGEST_SIZE };

    CQ7_PRA_Open_Cmd(unsigned char domain, const unsigned char* pPassword);
    ~CQ7_PRA_Open_Cmd() override;
};

// 0xA5: closes the private area; no data.
class CQ7_PRA_Close_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA5 };

    explicit CQ7_PRA_Close_Cmd(unsigned char domain);
};

// 0xA6: changes the password, 32 bytes out: the old digest, then the new one.
class CQ7_PRA_ChangePassword_Cmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA6, DATA_SIZE = 2 * Q7_PRA_DIGEST_SIZE };

    CQ7_PRA_ChangePassword_Cmd(unsigned char domain, const unsigned char* pOldPassword,
                               const unsigned char* pNewPassword);
    ~CQ7_PRA_ChangePassword_Cmd() override;
};

// 0xA7: makes the secured disk public, 16 bytes out (the password digest).
class CMakeSecuredDiskPublic : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0xA7, DATA_SIZE = Q7_PRA_DIGEST_SIZE };

    CMakeSecuredDiskPublic(unsigned char domain, const unsigned char* block);
    ~CMakeSecuredDiskPublic() override;
};

}  // namespace vorn
