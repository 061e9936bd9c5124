/*
 * Opens a session with a classic drive through vendor commands, using run() to send each and
 * replyHas() to check returned data before use. The sides swap moduli, each shows by a challenge
 * that it holds its private key, and then they trade encrypted random numbers that go to
 * setSessionKey. The host key pair comes from the constructors, and the steps after exchangeKeys
 * work with the device modulus it stores. The firmware version decides both the exponent and the
 * private-key form, so the two must stay in step.
 */
#include "VEXSecureSession.h"

#include "CommandBytes.h"
#include "LogHandler.h"
#include "RSA.h"
#include "SecureWipe.h"
#include "SeedRandom.h"
#include "SessionVEXCommands.h"
#include "UFDImpl.h"

#include <cstring>

namespace vorn {

namespace {

const wchar_t kLockPrefix[] = L"__VEX_SDK_SECURE_SESSION_LOCK__";
const unsigned long kExponentFrom43 = 3;
const unsigned long kExponentBelow43 = 65537;

void putWord(unsigned char* number, unsigned long value) {
    // Numbers are little-endian: 65537 (0x10001) becomes the bytes 1, 0, 1 and then zeros.
    std::memset(number, 0, CSecureSession::NUMBER_SIZE);
    number[0] = (unsigned char)value;
    number[1] = (unsigned char)(value >> 8);
    number[2] = (unsigned char)(value >> 16);
    number[3] = (unsigned char)(value >> 24);
}

}  // namespace

bool CVEXSecureSession::crtFormOf(const CUFDImpl* device) {
    // A missing device counts as old firmware; "4.3" itself already takes the plain exponent form.
    return device == nullptr || device->version() < CVersion(L"4.3");
}

CVEXSecureSession::CVEXSecureSession(CUFDImpl* device)
    : CSecureSession(device, kLockPrefix, crtFormOf(device)), m_hostKeys(false) {
    seedRandomForThread();
    // Called for its side effect: it fills m_hostExponent, which the key generation on the next
    // line reads.
    hostPublicExponent();
    m_hostKeys =
        m_hostPrivateKey != nullptr && rsaGenerateKey(m_hostModulus, m_hostPrivateKey, m_hostExponent, 1, m_crtForm);
}

CVEXSecureSession::CVEXSecureSession(CUFDImpl* device, const unsigned char* hostModulus,
                                     const unsigned char* hostPrivateKey)
    : CSecureSession(device, kLockPrefix, crtFormOf(device), hostModulus, hostPrivateKey),
      m_hostKeys(hostModulus != nullptr && hostPrivateKey != nullptr && m_hostPrivateKey != nullptr) {}

CVEXSecureSession::~CVEXSecureSession() {
    // Must run here, since a base destructor could no longer reach this class's terminateSession.
    terminate();
}

unsigned long CVEXSecureSession::exponentOfFirmware() const {
    vex_assert(m_pImpl != NULL);
    return crtFormOf(m_pImpl) ? kExponentBelow43 : kExponentFrom43;
}

const unsigned char* CVEXSecureSession::devicePublicExponent() {
    putWord(m_deviceExponent, exponentOfFirmware());
    return m_deviceExponent;
}

const unsigned char* CVEXSecureSession::hostPublicExponent() {
    putWord(m_hostExponent, exponentOfFirmware());
    return m_hostExponent;
}

bool CVEXSecureSession::exchangeKeys(CDeviceHandle& handle) {
    CVEXGetPublicKeyCommand deviceKey;
    if (!run(handle, deviceKey)) return false;
    CVEXVerifyWebPublicKeyCommand hostKey(m_hostModulus);
    if (!run(handle, hostKey)) return false;
    // The modulus is stored only after both commands succeeded and a full number came back, so a
    // failed exchange leaves the previous one.
    if (!replyHas(deviceKey, 0, NUMBER_SIZE)) return false;
    std::memcpy(m_deviceModulus, deviceKey.getData(), NUMBER_SIZE);
    return true;
}

bool CVEXSecureSession::verifyDeviceKeys(CDeviceHandle& handle) {
    unsigned char challenge[NUMBER_SIZE];
    if (!randomNumber(challenge, NUMBER_SIZE)) return false;
    // This is the most significant byte. Zero keeps the challenge below a modulus with a nonzero
    // top byte; a larger value would come back reduced and fail the comparison.
    challenge[NUMBER_SIZE - 1] = 0;
    CVEXSetRandomChallengeCommand send(challenge);
    CVEXGetWebRandomChallengeCommand answer;
    bool ok = run(handle, send) && run(handle, answer) && replyHas(answer, 0, NUMBER_SIZE);
    if (ok) {
        unsigned char back[NUMBER_SIZE];
        rsaModExpThunk(answer.getData(), m_deviceModulus, devicePublicExponent(), 1, back);
        ok = std::memcmp(back, challenge, VEX_HOST_CHALLENGE_SIZE) == 0;
        secureWipe(back, sizeof back);
    }
    secureWipe(challenge, sizeof challenge);
    return ok;
}

bool CVEXSecureSession::verifyHostKeys(CDeviceHandle& handle) {
    CVEXGenRandomChallengeCommand challenge;
    if (!run(handle, challenge) || !replyHas(challenge, 0, NUMBER_SIZE) || m_hostPrivateKey == nullptr) return false;
    unsigned char answer[NUMBER_SIZE];
    bool ok = rsaProcess(challenge.getData(), m_hostPrivateKey, m_privateKeyLength, m_hostModulus, m_crtForm, answer);
    if (ok) {
        CVEXVerifyRandomChallengeCommand send(answer);
        ok = run(handle, send);
    }
    secureWipe(answer, sizeof answer);
    return ok;
}

bool CVEXSecureSession::exchangeSecretNumbers(CDeviceHandle& handle) {
    if (m_hostPrivateKey == nullptr) return false;
    unsigned char hostSecret[NUMBER_SIZE];
    unsigned char sent[NUMBER_SIZE];
    unsigned char deviceSecret[NUMBER_SIZE];
    bool ok = randomNumber(hostSecret, NUMBER_SIZE);
    if (ok) {
        // Clears the top bit (0xFF becomes 0x7F), so the number stays below a modulus whose top
        // bit is set and survives the round trip.
        hostSecret[NUMBER_SIZE - 1] &= 0x7F;
        // Both sides share one exponent value, so the host's getter also serves with the device's
        // modulus.
        rsaModExpThunk(hostSecret, m_deviceModulus, hostPublicExponent(), 1, sent);
        CVEXSetRandomNumberCommand send(sent);
        CVEXGetVexRandomNumberCommand receive;
        ok =
            run(handle, send) && run(handle, receive) && replyHas(receive, 0, NUMBER_SIZE) &&
            rsaProcess(receive.getData(), m_hostPrivateKey, m_privateKeyLength, m_hostModulus, m_crtForm, deviceSecret);
        if (ok) setSessionKey(deviceSecret, hostSecret);
    }
    secureWipe(hostSecret, sizeof hostSecret);
    secureWipe(sent, sizeof sent);
    secureWipe(deviceSecret, sizeof deviceSecret);
    return ok;
}

bool CVEXSecureSession::terminateSession(CDeviceHandle& handle) {
    CVEXTerminateEncSessionCommand command;
    // If the drive does not accept the command, closeSession is not reached and the call reports
    // failure.
    if (!run(handle, command)) return false;
    return closeSession();
}

}  // namespace vorn
