/*
 * Carries out cryptographic operations for a drive: some send it private commands over a handle
 * opened for that call, while the signature check and the making of key pairs are computed on the
 * host. The token calls first ask which token kind the drive has, by a query that depends on the
 * firmware version, and both directions then share one loop that writes a piece and reads its
 * result back. Token runs, the challenge exchange and the signature check take a mutex named after
 * the drive; the other calls take no lock.
 */
#include "vex/CryptoImpl.h"

#include "CryptoVEXCommands.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "Mutex.h"
#include "PrivateExec.h"
#include "RSA.h"
#include "SecureWipe.h"
#include "SeedRandom.h"
#include "SessionVEXCommands.h"
#include "TwinVEXCommands.h"
#include "UFDImpl.h"
#include "VEXCommands.h"

#include <cstring>
#include <new>
#include <string>

namespace vex {

namespace {

// Holds the crypto mutex for a scope; an abandoned mutex counts as taken.
class CCryptoLock {
public:
    explicit CCryptoLock(vorn::CMutex* mutex) : m_mutex(mutex) {
        // The pointer stays set only while the mutex is held, so the destructor never unlocks one
        // this scope did not take. A null mutex, as left by a failed allocation in the CCryptoImpl
        // constructor, is accepted.
        if (m_mutex != nullptr && m_mutex->lock() != 0) m_mutex = nullptr;
    }
    ~CCryptoLock() {
        if (m_mutex != nullptr) m_mutex->unlock();
    }

private:
    vorn::CMutex* m_mutex;
};

// Kinds 0, 1 and 2 pass through and every larger value becomes 3, which the callers test for as no
// token; a reported 7 gives 3.
unsigned long tokenType(unsigned long reported) {
    return reported <= 2 ? reported : 3;
}

}  // namespace

const wchar_t* const CCryptoImpl::kLockPrefix = L"__VEX_SDK_CRYPTO_IMPL_LOCK__";

CCryptoImpl::CCryptoImpl(vorn::CUFDImpl* drive) : vorn::CVEXAPI("Crypto API", drive) {
    // Without a drive the name is the bare prefix, so objects made that way use one common name.
    const std::wstring name = std::wstring(kLockPrefix) + (drive != nullptr ? drive->serialNumber() : L"");
    m_mutex.reset(new (std::nothrow) vorn::CMutex(name.c_str()));
}

vorn::CVEXAPI* CCryptoImpl::clone() const {
    return new (std::nothrow) CCryptoImpl(*this);
}

// A missing drive counts as old firmware: getRandom then answers kStatusNotSupported and
// generateKeyPair picks the exponent 65537.
bool CCryptoImpl::atLeast43() const {
    return getData() != nullptr && getData()->version() >= vorn::CVersion(L"4.3");
}

vorn::STATUS CCryptoImpl::getEncryptionTokenTypeByConfig(vorn::CDeviceHandle& handle, unsigned long& type) {
    vorn::CVEXGetConfigurationCommand configuration;
    if (!vorn::executePrivateCommand(handle, configuration)) return vorn::kStatusCommunicationFailure;
    type = tokenType(configuration.getParam2());
    return vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::getEncryptionTokenType(unsigned long& type) {
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    // Firmware below 4.3 is asked through the configuration reply, newer firmware through the
    // first word of the hardware reply. Both values go through tokenType, so callers see the same
    // range of 0 to 3.
    if (!atLeast43()) return getEncryptionTokenTypeByConfig(handle, type);
    CVEXGetHwConfigCommand hardware;
    if (!vorn::executePrivateCommand(handle, hardware)) return vorn::kStatusCommunicationFailure;
    type = tokenType(vorn::vexReplyWord(hardware, 0));
    return vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::isEncryptionTokenSupported() {
    unsigned long type = 3;
    const vorn::STATUS status = getEncryptionTokenType(type);
    if (status != vorn::kStatusOk) return status;
    return type == 3 ? vorn::kStatusNotSupported : vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::encryptWithToken(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                           long length) {
    return cryptWithToken(1, key, input, output, length);
}

vorn::STATUS CCryptoImpl::decryptWithToken(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                           long length) {
    return cryptWithToken(0, key, input, output, length);
}

vorn::STATUS CCryptoImpl::cryptWithToken(unsigned short mode, const unsigned char* key, const unsigned char* input,
                                         unsigned char* output, long length) {
    unsigned long type = 3;
    // The query works on its own handle and fails when there is no drive, so getData() needs no
    // null check further down.
    const vorn::STATUS status = getEncryptionTokenType(type);
    if (status != vorn::kStatusOk) return status;
    if (type == 3) return vorn::kStatusNotSupported;
    if (length <= 0 || key == nullptr || input == nullptr || output == nullptr) return vorn::kStatusWrongParameters;
    // With 1000 bytes, type 0 refuses, as 1000 % 512 is 488, while types 1 and 2 accept them as
    // 125 whole blocks and the loop sends pieces of 512 and 488.
    if (length % (type == 0 ? TOKEN_PIECE : 8) != 0) return vorn::kStatusWrongParameters;

    CCryptoLock lock(m_mutex.get());
    vorn::CDeviceHandle handle(getData());
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    // Both commands wipe their key and data when they go.
    CVEXEncryptionTokenCommand write(mode, 0, key);
    CVEXReadEncryptionTokenCommand read(0);
    // Each round writes one piece and fetches its result before the next piece is sent. When a
    // round fails, the results of the earlier ones are already in output.
    for (long done = 0; done < length;) {
        const long left = length - done;
        const unsigned short piece = static_cast<unsigned short>(left < long(TOKEN_PIECE) ? left : long(TOKEN_PIECE));
        write.setParam2x16(mode, piece);
        write.setTokenData(input + done, piece);
        read.setParam16(piece);
        if (!vorn::executePrivateCommand(handle, write) || !vorn::executePrivateCommand(handle, read)) {
            VEX_LOG_ERROR("CCryptoImpl::cryptWithToken - the token command failed");
            return vorn::kStatusCommunicationFailure;
        }
        std::memcpy(output + done, read.getData(), piece);
        // The read command is reused for the next piece, so its reply is cleared in each round and
        // not just when the command goes.
        vorn::secureWipe(read.getData(), read.getDataLength());
        done += piece;
    }
    return vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::getPublicKey(unsigned char* modulus) {
    if (modulus == nullptr) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVEXGetPublicKeyCommand command;
    if (!vorn::executePrivateCommand(handle, command)) return vorn::kStatusCommunicationFailure;
    std::memcpy(modulus, command.getData(), NUMBER_SIZE);
    return vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::challengeResponse(const unsigned char* challenge, unsigned char* answer) {
    if (challenge == nullptr || answer == nullptr) return vorn::kStatusWrongParameters;
    CCryptoLock lock(m_mutex.get());
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVEXSetRandomChallengeCommand set(challenge);
    vorn::CVEXGetWebRandomChallengeCommand get;
    vorn::CVEXTerminateEncSessionCommand end;
    // The three commands go out in this order and the first failure stops the chain; answer is
    // written only after all three have succeeded.
    if (!vorn::executePrivateCommand(handle, set) || !vorn::executePrivateCommand(handle, get) ||
        !vorn::executePrivateCommand(handle, end))
        return vorn::kStatusCommunicationFailure;
    std::memcpy(answer, get.getData(), NUMBER_SIZE);
    return vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::verifySignature(const unsigned char* signature, const unsigned char* expected,
                                          const unsigned char* modulus) {
    if (signature == nullptr || expected == nullptr || modulus == nullptr) return vorn::kStatusWrongParameters;
    CCryptoLock lock(m_mutex.get());
    unsigned char value[NUMBER_SIZE] = {};
    vorn::rsaPublicExp3(signature, modulus, value);
    // Bytes 0 to 62 decide the result; byte 63 is left out, so a difference there alone still
    // gives kStatusOk.
    const bool equal = std::memcmp(value, expected, NUMBER_SIZE - 1) == 0;
    vorn::secureWipe(value, sizeof value);
    return equal ? vorn::kStatusOk : vorn::kStatusErrorOccured;
}

vorn::STATUS CCryptoImpl::getRandom(unsigned char* buffer, long length) {
    if (buffer == nullptr || length <= 0) return vorn::kStatusWrongParameters;
    if (!atLeast43()) return vorn::kStatusNotSupported;
    return getRandomNumbers(buffer, length);
}

vorn::STATUS CCryptoImpl::getRandomNumbers(unsigned char* buffer, long length) {
    if (buffer == nullptr || length <= 0) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    for (long done = 0; done < length;) {
        vorn::CVEXGenRandomNumberCommand command;
        if (!vorn::executePrivateCommand(handle, command)) return vorn::kStatusCommunicationFailure;
        // The last round copies only what is missing: a request for REPLY_SIZE + 1 bytes takes two
        // commands and uses one byte of the second reply.
        const long n = length - done < vorn::CVEXGenRandomNumberCommand::REPLY_SIZE
                           ? length - done
                           : static_cast<long>(vorn::CVEXGenRandomNumberCommand::REPLY_SIZE);
        std::memcpy(buffer + done, command.getData(), static_cast<size_t>(n));
        vorn::secureWipe(command.getData(), command.getDataLength());
        done += n;
    }
    return vorn::kStatusOk;
}

vorn::STATUS CCryptoImpl::generateKeyPair(unsigned char* modulus, unsigned char* privateKey) {
    if (modulus == nullptr || privateKey == nullptr) return vorn::kStatusWrongParameters;
    vorn::seedRandomForThread();
    // The public exponent as one little-endian word: 3 from 4.3, else 65537.
    const unsigned char exponent[4] = {static_cast<unsigned char>(atLeast43() ? 3 : 1), 0,
                                       static_cast<unsigned char>(atLeast43() ? 0 : 1), 0};
    // The exponent bytes 1, 0, 1, 0 read as 1 + 65536 = 65537. The drive is consulted only for its
    // version; the key itself is made on the host.
    if (vorn::rsaGenerateKey(modulus, privateKey, exponent, 1, false)) return vorn::kStatusOk;
    VEX_LOG_ERROR("CCryptoImpl::generateKeyPair - no key could be made");
    return vorn::kStatusErrorOccured;
}

}  // namespace vex
