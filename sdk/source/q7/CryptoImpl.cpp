/*
 * Has the drive encrypt, decrypt and generate random numbers through private commands, and reports
 * the algorithms and flags of its crypto service. CCryptoImplJ1 answers the queries and the random
 * numbers but refuses encrypt and decrypt. CCryptoImpl carries those out in processData, once the
 * arguments and the drive's algorithm mask have been checked. Data goes out in blocks together
 * with the key, and a second command fetches each block's result before the next block is sent.
 * Copies of a CCryptoImplJ1 share one mutex, named after the drive's serial number and deleted by
 * a single owner.
 */
#include "CryptoImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "Mutex.h"
#include "PrivateExec.h"
#include "Q7CECommands.h"
#include "SecureWipe.h"
#include "UFDImpl.h"

#include <cstring>
#include <new>
#include <string>

using vorn::STATUS;

namespace q7 {

namespace {

const wchar_t kMutexPrefix[] = L"__Q7_SDK_CRYPTO_IMPL_LOCK__";

// Low byte first, whatever the host's byte order: the bytes 0x34, 0x12 give 0x1234. Two bytes must
// be readable at p.
unsigned short le16(const unsigned char* p) {
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

// Releases the drive's crypto mutex when the scope ends.
class CMutexScope {
public:
    // A null mutex is accepted and counts as not locked, as does a failed lock(). The destructor
    // then leaves the mutex alone, so unlock() is called only after a lock() that succeeded.
    explicit CMutexScope(vorn::CMutex* mutex) : m_mutex(mutex), m_locked(mutex != nullptr && mutex->lock() == 0) {}
    ~CMutexScope() {
        if (m_locked) m_mutex->unlock();
    }
    // A copied scope would unlock the same mutex a second time.
    CMutexScope(const CMutexScope&) = delete;
    CMutexScope& operator=(const CMutexScope&) = delete;
    bool isLocked() const { return m_locked; }

private:
    vorn::CMutex* m_mutex;
    bool m_locked;
};

}  // namespace

// ---- CCryptoImplJ1

CCryptoImplJ1::CCryptoImplJ1(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device), m_mutex(nullptr), m_ownsMutex(false) {
    // The serial number gives objects for the same drive the same mutex name. Without a device the
    // name is the bare prefix.
    const std::wstring name = std::wstring(kMutexPrefix) + (device != nullptr ? device->serialNumber() : L"");
    m_mutex = new (std::nothrow) vorn::CMutex(name.c_str());
    m_ownsMutex = m_mutex != nullptr;
}

// Copying moves the ownership: the copy will delete the mutex, and the source keeps only the
// pointer. This way it is deleted once, but a non-owner may use it only while the owner lives.
CCryptoImplJ1::CCryptoImplJ1(const CCryptoImplJ1& other)
    : vorn::CServiceImpl(other), m_mutex(other.m_mutex), m_ownsMutex(other.m_ownsMutex) {
    other.m_ownsMutex = false;
}

CCryptoImplJ1::~CCryptoImplJ1() {
    if (m_ownsMutex) delete m_mutex;
}

// Although const, this hands the mutex's ownership to the clone. If the allocation fails, no
// constructor runs and the ownership stays here.
vorn::CVEXAPI* CCryptoImplJ1::clone() const {
    return new (std::nothrow) CCryptoImplJ1(*this);
}

// The algorithms are bytes 0 and 1 of the fields, the flags bytes 2 and 3. Both parameters are set
// together or not at all, and a reply of another length is refused before it is decoded.
STATUS CCryptoImplJ1::readFields(unsigned short& algorithms, unsigned short& flags) {
    unsigned char fields[FIELDS_SIZE] = {};
    unsigned long length = 0;
    const STATUS status = getServiceRootSpecificFields(SERVICE_TYPE, fields, sizeof fields, length);
    if (status != vorn::kStatusOk) return status;
    if (length != FIELDS_SIZE) {
        VEX_LOG_ERROR("Q7: CCryptoImpl: the crypto service fields are %lu bytes, not 8", length);
        return vorn::kStatusWrongReplyLength;
    }
    algorithms = le16(fields);
    flags = le16(fields + 2);
    return vorn::kStatusOk;
}

STATUS CCryptoImplJ1::getCryptoFlags(unsigned short& flags) {
    unsigned short algorithms = 0;
    return readFields(algorithms, flags);
}

STATUS CCryptoImplJ1::getAlgorithms(unsigned short& algorithms) {
    unsigned short flags = 0;
    return readFields(algorithms, flags);
}

STATUS CCryptoImplJ1::isAlgorithmSupported(unsigned short mask, bool& supported) {
    unsigned short algorithms = 0;
    const STATUS status = getAlgorithms(algorithms);
    if (status != vorn::kStatusOk) return status;
    // Every bit of the mask must be present. With algorithms 0x0005, the mask 0x0004 is supported,
    // but 0x0006 is not, as only one of its two bits is there. testCryptoFlags applies the same
    // rule to the flags.
    supported = (algorithms & mask) == mask;
    return vorn::kStatusOk;
}

STATUS CCryptoImplJ1::testCryptoFlags(unsigned short mask, bool& set) {
    unsigned short flags = 0;
    const STATUS status = getCryptoFlags(flags);
    if (status != vorn::kStatusOk) return status;
    set = (flags & mask) == mask;
    return vorn::kStatusOk;
}

STATUS CCryptoImplJ1::generateRandomNumber(unsigned char* buffer, unsigned long length) {
    if (buffer == nullptr || length == 0) return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CCryptoImpl::generateRandomNumber(): opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    unsigned long done = 0;
    // Each pass runs a fresh command and takes at most REPLY_SIZE bytes from it, so a length of
    // two and a half replies needs three commands and uses half of the last. When a later command
    // fails, the buffer already holds the earlier bytes.
    while (done < length) {
        vorn::CQ7_CE_GenerateRandomNumber_Cmd command;
        if (!vorn::executePrivateCommand(handle, command) || command.CPrivateCommand::getData() == nullptr) {
            VEX_LOG_ERROR("Q7: CCryptoImpl::generateRandomNumber(): Execution GenerateRandomNumber command failure");
            return vorn::kStatusCommunicationFailure;
        }
        const unsigned long rest = length - done;
        const unsigned long n = rest < vorn::CQ7_CE_GenerateRandomNumber_Cmd::REPLY_SIZE
                                    ? rest
                                    : static_cast<unsigned long>(vorn::CQ7_CE_GenerateRandomNumber_Cmd::REPLY_SIZE);
        std::memcpy(buffer + done, command.CPrivateCommand::getData(), n);
        // The reply is erased once copied, so the random bytes do not linger in the command's
        // buffer, including those the caller did not need.
        vorn::secureWipe(command.CPrivateCommand::getData(), command.CPrivateCommand::getDataLength());
        done += n;
    }
    return vorn::kStatusOk;
}

// The arguments are not looked at, so even null pointers give kStatusNotSupported; decrypt behaves
// the same.
STATUS CCryptoImplJ1::encrypt(const unsigned char*, const unsigned char*, unsigned char*, unsigned long,
                              unsigned short) {
    return vorn::kStatusNotSupported;
}

STATUS CCryptoImplJ1::decrypt(const unsigned char*, const unsigned char*, unsigned char*, unsigned long,
                              unsigned short) {
    return vorn::kStatusNotSupported;
}

// ---- CCryptoImpl

vorn::CVEXAPI* CCryptoImpl::clone() const {
    return new (std::nothrow) CCryptoImpl(*this);
}

STATUS CCryptoImpl::encrypt(const unsigned char* key, const unsigned char* input, unsigned char* output,
                            unsigned long length, unsigned short algorithm) {
    return processData(key, input, output, length, algorithm, false);
}

STATUS CCryptoImpl::decrypt(const unsigned char* key, const unsigned char* input, unsigned char* output,
                            unsigned long length, unsigned short algorithm) {
    return processData(key, input, output, length, algorithm, true);
}

// The tests that need no drive come first, so bad arguments are refused without a query. The first
// message also stands for a zero length.
STATUS CCryptoImpl::checkEncryptDecryptLegal(const unsigned char* key, const unsigned char* input,
                                             unsigned char* output, unsigned long length, unsigned short algorithm) {
    if (key == nullptr || input == nullptr || output == nullptr || length == 0) {
        VEX_LOG_DEBUG("Q7: CCryptoImpl::checkEncryptDecryptLegal(): Null pointer parameter");
        return vorn::kStatusWrongParameters;
    }
    // 3DES works on 8-byte blocks and nothing is padded here: 24 bytes pass, 20 are refused.
    if ((algorithm == ALGORITHM_3DES || algorithm == ALGORITHM_3DES_ALT) && length % 8 != 0) {
        VEX_LOG_DEBUG("Q7: CCryptoImpl::checkEncryptDecryptLegal(): Buffer not aligned to 8");
        return vorn::kStatusWrongParameters;
    }
    bool supported = false;
    const STATUS status = isAlgorithmSupported(algorithm, supported);
    if (status != vorn::kStatusOk) return status;
    if (!supported) {
        VEX_LOG_DEBUG("Q7: CCryptoImpl::checkEncryptDecryptLegal(): Encryption algorithm (%d) not supported",
                      static_cast<int>(algorithm));
        return vorn::kStatusNotSupported;
    }
    return vorn::kStatusOk;
}

STATUS CCryptoImpl::processData(const unsigned char* key, const unsigned char* input, unsigned char* output,
                                unsigned long length, unsigned short algorithm, bool decrypt) {
    const STATUS legal = checkEncryptDecryptLegal(key, input, output, length, algorithm);
    if (legal != vorn::kStatusOk) return legal;
    // Declared before the handle and so destroyed after it, on the error returns too.
    CMutexScope scope(mutex());
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CCryptoImpl::processData(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    // With a length of two blocks and 24 bytes, the passes handle BLOCK_SIZE, BLOCK_SIZE and 24
    // bytes. The same offset is used for input and output, so each result lands where its source
    // was.
    for (unsigned long offset = 0; offset < length; offset += BLOCK_SIZE) {
        const unsigned long rest = length - offset;
        const unsigned long block = BLOCK_SIZE;
        const unsigned short n = static_cast<unsigned short>(rest < block ? rest : block);
        // The length given to the command covers key and data: 24 bytes of data are sent as 24 +
        // KEY_SIZE. The key goes along with every block.
        const unsigned short sent = static_cast<unsigned short>(n + KEY_SIZE);
        bool ok;
        if (decrypt) {
            vorn::CQ7_CE_3DESDecryptData_Cmd command(sent, key, input + offset);
            ok = vorn::executePrivateCommand(handle, command);
            if (!ok) VEX_LOG_ERROR("Q7: CCryptoImpl::processData(): Execution Decrypt private command failure");
        } else {
            vorn::CQ7_CE_3DESEncryptData_Cmd command(sent, key, input + offset);
            ok = vorn::executePrivateCommand(handle, command);
            if (!ok) VEX_LOG_ERROR("Q7: CCryptoImpl::processData(): Execution Encrypt private command failure");
        }
        if (!ok) return vorn::kStatusCommunicationFailure;
        // The command above only delivers the block; its result comes from this one, without the
        // key and therefore n bytes long. The two have to stay paired and in this order.
        vorn::CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd result(n);
        if (!vorn::executePrivateCommand(handle, result) || result.CPrivateCommand::getData() == nullptr) {
            VEX_LOG_ERROR("Q7: CCryptoImpl: processData(): Execution GetData private command failure");
            return vorn::kStatusCommunicationFailure;
        }
        // Reached only when both commands succeeded. After a failure in a later block the output
        // still holds the finished ones, so on an error status it must not be taken as complete.
        std::memcpy(output + offset, result.CPrivateCommand::getData(), n);
    }
    return vorn::kStatusOk;
}

}  // namespace q7
