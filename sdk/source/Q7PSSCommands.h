#pragma once
// Smart-drive secure-session commands. The order of the steps and what is done
// with their data belong to the secure sessions; the commands carry 64-byte
// numbers as given and never encrypt.

#include "PrivateCommand.h"

namespace vorn {

enum { Q7_PSS_BLOCK_SIZE = 64 };

// Secure-access types of 0x8B.
enum { Q7_PSS_TYPE_CD_OWNERS = 2, Q7_PSS_TYPE_PRIVATE_AREA = 3 };

// 0x81: the drive's public key, 128 bytes in: the modulus, then the exponent.
class CQ7PSSRSAGetDevicePublicKeyCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x81, REPLY_SIZE = 128 };

    CQ7PSSRSAGetDevicePublicKeyCmd();

    // Byte 64 of the reply; null without a data block. The modulus is the data
    // block itself.
    const unsigned char* getExponent() const;
};

// 0x82: the host's public key, 128 bytes out: the modulus, then the exponent.
class CQ7PSSRSASetHostPublicKeyCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x82, DATA_SIZE = 128 };

    CQ7PSSRSASetHostPublicKeyCmd(const unsigned char* hostKeyModulus, const unsigned char* hostKeyExponent);
};

// 0x83: the host's 64-byte challenge out.
class CQ7PSSRSASetHostRandomChallengeCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x83 };

    explicit CQ7PSSRSASetHostRandomChallengeCmd(const unsigned char* hostRandomChallenge);
};

// 0x84: the drive's 64-byte answer to the host's challenge in.
class CQ7PSSRSAVerifyDevicePublicKeyCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x84 };

    CQ7PSSRSAVerifyDevicePublicKeyCmd();
};

// 0x85: the drive's 64-byte challenge in.
class CQ7PSSRSAGetDeviceRandomChallengeCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x85 };

    CQ7PSSRSAGetDeviceRandomChallengeCmd();
};

// 0x86: the host's 64-byte answer to the drive's challenge out.
class CQ7PSSRSAVerifyHostPublicKeyCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x86 };

    explicit CQ7PSSRSAVerifyHostPublicKeyCmd(const unsigned char* pDeviceRandomChallenge);
};

// 0x87: the host's encrypted 64-byte secret out.
class CQ7PSSRSASetHostSecretNumberCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x87 };

    explicit CQ7PSSRSASetHostSecretNumberCmd(const unsigned char* pHostSecureNumber);
    ~CQ7PSSRSASetHostSecretNumberCmd() override;
};

// 0x88: the drive's encrypted 64-byte secret in.
class CQ7PSSRSAGetDeviceSecretNumberCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x88 };

    CQ7PSSRSAGetDeviceSecretNumberCmd();
    ~CQ7PSSRSAGetDeviceSecretNumberCmd() override;
};

// 0x89: ends the secure session; no data.
class CQ7PSSTerminateSecureSessionCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x89 };

    CQ7PSSTerminateSecureSessionCmd();
};

// 0x8A: the session type, 4 bytes in.
class CQ7PSSGetSecureSessionTypeCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x8A, REPLY_SIZE = 4 };

    CQ7PSSGetSecureSessionTypeCmd();

    // The 16-bit value at bytes 0 and 1.
    unsigned short getType() const;
};

// 0x8B: starts secure access of a type on an open session; no data. Parameter
// byte 0 the domain index, bytes 1 to 4 the type.
class CPSSStartSecureSessionCmd : public CQ7PrivateCommand {
public:
    enum { OPCODE = 0x8B };

    CPSSStartSecureSessionCmd(unsigned char domain, unsigned long type);

    unsigned long getType() const { return m_type; }

private:
    unsigned long m_type;
};

// 0x8B for the private area (type 3).
class CQ7PSSStartPrivateAreaSecureSessionCmd : public CPSSStartSecureSessionCmd {
public:
    explicit CQ7PSSStartPrivateAreaSecureSessionCmd(unsigned char domain);
};

// 0x8B for the CD owners (type 2).
class CQ7PSSStartCDOwnersSecureSessionCmd : public CPSSStartSecureSessionCmd {
public:
    explicit CQ7PSSStartCDOwnersSecureSessionCmd(unsigned char domain);
};

}  // namespace vorn
