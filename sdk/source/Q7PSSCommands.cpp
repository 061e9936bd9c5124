/*
 * Builds the commands of the secure-session handshake, from the public key exchange through the
 * challenges and secret numbers to starting typed access and termination. The constructors do
 * nearly all the work: outgoing commands copy caller-supplied 64-byte numbers into the data block,
 * and incoming ones just reserve room for the reply. No arithmetic is done on the numbers, so the
 * caller must pass values that are already encrypted or signed where the protocol needs it. The
 * two commands that carry secret numbers wipe their data when destroyed.
 */
#include "Q7PSSCommands.h"

#include "CommandBytes.h"

#include <cstring>

namespace vorn {

CQ7PSSRSAGetDevicePublicKeyCmd::CQ7PSSRSAGetDevicePublicKeyCmd()
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

const unsigned char* CQ7PSSRSAGetDevicePublicKeyCmd::getExponent() const {
    // Checks only that byte 64 exists. A caller that reads the whole exponent must first check for
    // all 128 bytes, as exchangeKeys() does.
    return replyHas(*this, Q7_PSS_BLOCK_SIZE, 1) ? CPrivateCommand::getData() + Q7_PSS_BLOCK_SIZE : nullptr;
}

CQ7PSSRSASetHostPublicKeyCmd::CQ7PSSRSASetHostPublicKeyCmd(const unsigned char* hostKeyModulus,
                                                           const unsigned char* hostKeyExponent)
    : CQ7PrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    VEX_ASSERT_TEXT(hostKeyModulus != nullptr, "hostKeyModulus != NULL");
    VEX_ASSERT_TEXT(hostKeyExponent != nullptr, "hostKeyExponent != NULL");
    VEX_ASSERT_TEXT(CPrivateCommand::getData() != nullptr, "pData");
    // The modulus takes bytes 0 to 63 and the exponent bytes 64 to 127, the same layout as the
    // drive's own key reply.
    copyToData(*this, 0, hostKeyModulus, Q7_PSS_BLOCK_SIZE);
    copyToData(*this, Q7_PSS_BLOCK_SIZE, hostKeyExponent, Q7_PSS_BLOCK_SIZE);
}

CQ7PSSRSASetHostRandomChallengeCmd::CQ7PSSRSASetHostRandomChallengeCmd(const unsigned char* hostRandomChallenge)
    : CQ7PrivateCommand(Q7_PSS_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    VEX_ASSERT_TEXT(hostRandomChallenge != nullptr, "hostRandomChallenge != NULL");
    copyToData(*this, 0, hostRandomChallenge, Q7_PSS_BLOCK_SIZE);
}

CQ7PSSRSAVerifyDevicePublicKeyCmd::CQ7PSSRSAVerifyDevicePublicKeyCmd()
    : CQ7PrivateCommand(Q7_PSS_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CQ7PSSRSAGetDeviceRandomChallengeCmd::CQ7PSSRSAGetDeviceRandomChallengeCmd()
    : CQ7PrivateCommand(Q7_PSS_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CQ7PSSRSAVerifyHostPublicKeyCmd::CQ7PSSRSAVerifyHostPublicKeyCmd(const unsigned char* pDeviceRandomChallenge)
    : CQ7PrivateCommand(Q7_PSS_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    VEX_ASSERT_TEXT(pDeviceRandomChallenge != nullptr, "pDeviceRandomChallenge != NULL");
    // Sent as given: verifyHostKeys() passes the result of its private-key operation here, not the
    // challenge it received.
    copyToData(*this, 0, pDeviceRandomChallenge, Q7_PSS_BLOCK_SIZE);
}

CQ7PSSRSASetHostSecretNumberCmd::CQ7PSSRSASetHostSecretNumberCmd(const unsigned char* pHostSecureNumber)
    : CQ7PrivateCommand(Q7_PSS_BLOCK_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    VEX_ASSERT_TEXT(pHostSecureNumber != nullptr, "pHostSecureNumber != NULL");
    // Expects the number already encrypted with the drive's public key; exchangeSecretNumbers()
    // does that before building the command.
    copyToData(*this, 0, pHostSecureNumber, Q7_PSS_BLOCK_SIZE);
}

CQ7PSSRSASetHostSecretNumberCmd::~CQ7PSSRSASetHostSecretNumberCmd() {
    wipeCommandSecrets(*this);
}

CQ7PSSRSAGetDeviceSecretNumberCmd::CQ7PSSRSAGetDeviceSecretNumberCmd()
    : CQ7PrivateCommand(Q7_PSS_BLOCK_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CQ7PSSRSAGetDeviceSecretNumberCmd::~CQ7PSSRSAGetDeviceSecretNumberCmd() {
    wipeCommandSecrets(*this);
}

CQ7PSSTerminateSecureSessionCmd::CQ7PSSTerminateSecureSessionCmd() : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT) {}

CQ7PSSGetSecureSessionTypeCmd::CQ7PSSGetSecureSessionTypeCmd()
    : CQ7PrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

unsigned short CQ7PSSGetSecureSessionTypeCmd::getType() const {
    // Only the low half of the 4-byte reply is used; 03 00 at its start reads as 3.
    return replyLE16(*this, 0);
}

// The type is kept in m_type as well as in the parameters, so getType() needs no parsing of the
// command block.
CPSSStartSecureSessionCmd::CPSSStartSecureSessionCmd(unsigned char domain, unsigned long type)
    : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT), m_type(type) {
    unsigned char params[5];
    params[0] = domain;
    // Domain 1 with type 3 gives 01 03 00 00 00.
    putLE32(params + 1, type);
    setParams(params, sizeof params);
}

CQ7PSSStartPrivateAreaSecureSessionCmd::CQ7PSSStartPrivateAreaSecureSessionCmd(unsigned char domain)
    : CPSSStartSecureSessionCmd(domain, Q7_PSS_TYPE_PRIVATE_AREA) {}

CQ7PSSStartCDOwnersSecureSessionCmd::CQ7PSSStartCDOwnersSecureSessionCmd(unsigned char domain)
    : CPSSStartSecureSessionCmd(domain, Q7_PSS_TYPE_CD_OWNERS) {}

}  // namespace vorn
