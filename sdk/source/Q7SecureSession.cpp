/*
 * Carries out the smart-drive side of the secure-session handshake with 512-bit RSA numbers. An
 * open either generates a host key pair or takes the caller's, then hands over to the base class,
 * which relies on the overrides here for the individual steps. The key exchange must come first,
 * because the later steps use the stored drive modulus and exponent. Both sides then prove that
 * they hold their private keys, and two exchanged secret numbers yield the session key.
 */
#include "Q7SecureSession.h"

#include "CommandBytes.h"
#include "LogHandler.h"
#include "Q7PSSCommands.h"
#include "RSA.h"
#include "SecureWipe.h"
#include "SeedRandom.h"

#include <cstring>

namespace vorn {

namespace {

const wchar_t kLockPrefix[] = L"__Q7_SDK_SECURE_SESSION_LOCK__";
// Sixteen 32-bit words make the 64 bytes of one number.
const unsigned int kExponentWords = 16;

}  // namespace

CQ7SecureSession::CQ7SecureSession(CUFDImpl* device) : CSecureSession(device, kLockPrefix, true) {}

CQ7SecureSession::~CQ7SecureSession() {
    // Called here because, once the base destructor runs, virtual calls no longer reach this
    // class's terminateSession().
    terminate();
}

bool CQ7SecureSession::generateHostKeys() {
    // Each pass writes 01 00 01 00, the little-endian form of the word 0x00010001.
    for (unsigned int i = 0; i < NUMBER_SIZE; i += 4) {
        m_hostExponent[i] = 0x01;
        m_hostExponent[i + 1] = 0x00;
        m_hostExponent[i + 2] = 0x01;
        m_hostExponent[i + 3] = 0x00;
    }
    seedRandomForThread();
    if (m_hostPrivateKey == nullptr) return false;
    return rsaGenerateKey(m_hostModulus, m_hostPrivateKey, m_hostExponent, kExponentWords, true);
}

bool CQ7SecureSession::openAndExecute(CPrivateCommand& command) {
    // Tested before generating, since a new pair would overwrite the keys of the session in use.
    if (m_open) return false;
    generateHostKeys();
    return CSecureSession::openAndExecute(command);
}

bool CQ7SecureSession::openOnDevice() {
    if (m_open) return false;
    generateHostKeys();
    return CSecureSession::openOnDevice();
}

bool CQ7SecureSession::setKeys(const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                               const unsigned char* hostExponent) {
    // Both refusals come before the first copy, so a rejected call leaves the stored keys
    // unchanged.
    if (m_hostPrivateKey == nullptr) {
        VEX_LOG_ERROR("CQ7SecureSession::open - host private key not allocated");
        return false;
    }
    if (m_open) return false;
    std::memcpy(m_hostModulus, hostModulus, NUMBER_SIZE);
    std::memcpy(m_hostPrivateKey, hostPrivateKey, CRT_KEY_SIZE);
    std::memcpy(m_hostExponent, hostExponent, NUMBER_SIZE);
    return true;
}

bool CQ7SecureSession::open(const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                            const unsigned char* hostExponent) {
    if (hostModulus == nullptr || hostPrivateKey == nullptr || hostExponent == nullptr) {
        VEX_LOG_ERROR("CQ7SecureSession::open - empty secure session keys");
        return false;
    }
    // The qualified call skips this class's openOnDevice(), which would replace the caller's keys
    // with a generated pair.
    return setKeys(hostModulus, hostPrivateKey, hostExponent) && CSecureSession::openOnDevice();
}

bool CQ7SecureSession::open(const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                            const unsigned char* hostExponent, CPrivateCommand& command) {
    if (hostModulus == nullptr || hostPrivateKey == nullptr || hostExponent == nullptr) {
        VEX_LOG_ERROR("CQ7SecureSession::open - Empty secure session keys");
        return false;
    }
    // Qualified for the same reason: the override of openAndExecute() generates keys too.
    return setKeys(hostModulus, hostPrivateKey, hostExponent) && CSecureSession::openAndExecute(command);
}

bool CQ7SecureSession::exchangeKeys(CDeviceHandle& handle) {
    CQ7PSSRSAGetDevicePublicKeyCmd deviceKey;
    if (!run(handle, deviceKey)) return false;
    CQ7PSSRSASetHostPublicKeyCmd hostKey(m_hostModulus, m_hostExponent);
    if (!run(handle, hostKey)) return false;
    // Covers modulus and exponent together, 128 bytes, so both copies stay inside the reply and
    // getExponent() cannot be null.
    if (!replyHas(deviceKey, 0, 2 * NUMBER_SIZE)) return false;
    std::memcpy(m_deviceModulus, deviceKey.CPrivateCommand::getData(), NUMBER_SIZE);
    std::memcpy(m_deviceExponent, deviceKey.getExponent(), NUMBER_SIZE);
    return true;
}

bool CQ7SecureSession::verifyDeviceKeys(CDeviceHandle& handle) {
    unsigned char challenge[NUMBER_SIZE];
    if (!randomNumber(challenge, NUMBER_SIZE)) {
        VEX_LOG_ERROR("CQ7SecureSession::verifyDeviceKeys - failed to generate random number by crypto service");
        return false;
    }
    // The numbers are little-endian, so this clears the topmost bit: 0xC5 becomes 0x45. RSA
    // recovers only values below the modulus, and this keeps the challenge below 2^511.
    challenge[NUMBER_SIZE - 1] &= 0x7F;
    CQ7PSSRSASetHostRandomChallengeCmd send(challenge);
    CQ7PSSRSAVerifyDevicePublicKeyCmd answer;
    // Short-circuiting keeps the order: the challenge goes out before the answer is fetched, and
    // the answer is used only if all 64 bytes arrived.
    bool ok = run(handle, send) && run(handle, answer) && replyHas(answer, 0, NUMBER_SIZE);
    if (ok) {
        unsigned char back[NUMBER_SIZE];
        // Applying the drive's public key to its answer gives back the challenge if the drive used
        // the matching private key.
        rsaModExpThunk(answer.CPrivateCommand::getData(), m_deviceModulus, m_deviceExponent, kExponentWords, back);
        ok = std::memcmp(back, challenge, NUMBER_SIZE - 1) == 0;
        secureWipe(back, sizeof back);
    }
    secureWipe(challenge, sizeof challenge);
    return ok;
}

bool CQ7SecureSession::verifyHostKeys(CDeviceHandle& handle) {
    CQ7PSSRSAGetDeviceRandomChallengeCmd challenge;
    if (!run(handle, challenge) || !replyHas(challenge, 0, NUMBER_SIZE) || m_hostPrivateKey == nullptr) return false;
    unsigned char answer[NUMBER_SIZE];
    // The private-key operation on the drive's challenge produces an answer the drive can check
    // with the host public key sent in exchangeKeys().
    bool ok = rsaProcess(challenge.CPrivateCommand::getData(), m_hostPrivateKey, m_privateKeyLength, m_hostModulus,
                         true, answer);
    if (ok) {
        CQ7PSSRSAVerifyHostPublicKeyCmd send(answer);
        ok = run(handle, send);
    }
    // Reached whether or not the drive accepted the answer.
    secureWipe(answer, sizeof answer);
    return ok;
}

bool CQ7SecureSession::exchangeSecretNumbers(CDeviceHandle& handle) {
    if (m_hostPrivateKey == nullptr) return false;
    unsigned char hostSecret[NUMBER_SIZE];
    unsigned char sent[NUMBER_SIZE];
    unsigned char deviceSecret[NUMBER_SIZE];
    bool ok = randomNumber(hostSecret, NUMBER_SIZE);
    if (!ok) VEX_LOG_ERROR("CQ7SecureSession::exchangeSecretNumbers - failed to generate random number");
    if (ok) {
        // Same bound as for the challenge: the secret must stay below the drive's modulus to
        // survive encryption.
        hostSecret[NUMBER_SIZE - 1] &= 0x7F;
        // Only the encrypted copy in sent goes to the drive; the plain hostSecret stays here for
        // the session key.
        rsaModExpThunk(hostSecret, m_deviceModulus, m_deviceExponent, kExponentWords, sent);
        CQ7PSSRSASetHostSecretNumberCmd send(sent);
        CQ7PSSRSAGetDeviceSecretNumberCmd receive;
        // The host's number is sent before the drive's is requested. deviceSecret has no defined
        // content until rsaProcess() succeeds, so the key is set only when the whole chain holds.
        ok = run(handle, send) && run(handle, receive) && replyHas(receive, 0, NUMBER_SIZE) &&
             rsaProcess(receive.CPrivateCommand::getData(), m_hostPrivateKey, m_privateKeyLength, m_hostModulus, true,
                        deviceSecret);
        // Both arguments are plain 64-byte arrays, so swapping them would compile unnoticed; the
        // drive's number goes first.
        if (ok) setSessionKey(deviceSecret, hostSecret);
    }
    // All three buffers are wiped on success and failure alike, after the key has been set from
    // them.
    secureWipe(hostSecret, sizeof hostSecret);
    secureWipe(sent, sizeof sent);
    secureWipe(deviceSecret, sizeof deviceSecret);
    return ok;
}

bool CQ7SecureSession::terminateSession(CDeviceHandle& handle) {
    CQ7PSSTerminateSecureSessionCmd command;
    if (!run(handle, command)) {
        VEX_LOG_ERROR("CQ7SecureSession::terminateSession - terminate private command failed");
        return false;
    }
    // The local session is closed only once the drive has carried out the command; when that
    // fails, closeSession() is not called.
    if (!closeSession()) return false;
    VEX_LOG_INFO("CQ7SecureSession::terminateSession - success to terminate secure session");
    return true;
}

}  // namespace vorn
