#pragma once
// Classic-family secure-session and vendor-key commands. The session steps'
// order and what is done with their data belong to the secure session; the
// commands carry 64-byte numbers as given and never encrypt.

#include "PrivateCommand.h"

namespace vorn {

enum { VEX_SESSION_BLOCK_SIZE = 64, VEX_HOST_CHALLENGE_SIZE = 63 };

// 0x101: the drive's 64-byte public modulus in.
class CVEXGetPublicKeyCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x101 };
    CVEXGetPublicKeyCommand();
};

// 0x102: the host's 64-byte public modulus out.
class CVEXVerifyWebPublicKeyCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x102 };
    explicit CVEXVerifyWebPublicKeyCommand(const unsigned char* modulus);
};

// 0x103: the host's 63-byte challenge out in bytes 0 to 62; byte 63 zero.
class CVEXSetRandomChallengeCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x103 };
    explicit CVEXSetRandomChallengeCommand(const unsigned char* challenge);
};

// 0x104: the drive's 64-byte answer to the host's challenge in.
class CVEXGetWebRandomChallengeCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x104 };
    CVEXGetWebRandomChallengeCommand();
};

// 0x105: the drive's 64-byte challenge in.
class CVEXGenRandomChallengeCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x105 };
    CVEXGenRandomChallengeCommand();
};

// 0x106: the host's 64-byte answer to the drive's challenge out.
class CVEXVerifyRandomChallengeCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x106 };
    explicit CVEXVerifyRandomChallengeCommand(const unsigned char* answer);
};

// 0x107: the host's encrypted 64-byte secret out.
class CVEXSetRandomNumberCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x107 };
    explicit CVEXSetRandomNumberCommand(const unsigned char* secret);
    ~CVEXSetRandomNumberCommand() override;
};

// 0x108: the drive's encrypted 64-byte secret in.
class CVEXGetVexRandomNumberCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x108 };
    CVEXGetVexRandomNumberCommand();
    ~CVEXGetVexRandomNumberCommand() override;
};

// 0x109: ends the session; no data.
class CVEXTerminateEncSessionCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x109 };
    CVEXTerminateEncSessionCommand();
};

// 0x110: starts the encryption-token session kind; no data.
class CVEXInitSecSessionEncTokCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x110 };
    CVEXInitSecSessionEncTokCommand();
};

// 0xBB8: starts the vendor session kind; no data.
class CVEXInitVendorSecSessionCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0xBB8 };
    CVEXInitVendorSecSessionCommand();
};

// 0x352: starts the random-twins session kind; no data.
class CVEXInitRndTwinsSecSessionCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x352 };
    CVEXInitRndTwinsSecSessionCommand();
};

// 0x350: the 64-byte vendor key out.
class CVEXSetVendorKeyCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x350 };
    explicit CVEXSetVendorKeyCommand(const unsigned char* key);
    ~CVEXSetVendorKeyCommand() override;
};

// 0x351: clears the vendor key; no data.
class CVEXClearVendorKeyCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x351 };
    CVEXClearVendorKeyCommand();
};

// 0x400: the drive's 16-byte device key in (encrypted under the vendor
// session key).
class CVEXGetDeviceK2KeyCommand : public CVEXPrivateCommand {
public:
    enum { OPCODE = 0x400, REPLY_SIZE = 16 };
    CVEXGetDeviceK2KeyCommand();
    ~CVEXGetDeviceK2KeyCommand() override;
};

}  // namespace vorn
