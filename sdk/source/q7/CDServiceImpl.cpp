/*
 * Works on the CD domains of a drive: reads their size and lock state, locks and unlocks them, and
 * writes disc images into them. An address is first resolved to a domain index, and the flags and
 * sector count come from that domain's record in the device configuration. The lock state then
 * decides how commands travel: unlocking, and writing to a locked domain, go through a secure
 * session executor, while the rest is sent plainly. The file and memory forms of burnImage both
 * end in the stream form, which does the checking and writing.
 */
#include "CDServiceImpl.h"

#include "CallbackProxy.h"
#include "DeviceHandle.h"
#include "FstreamUnicodeSupport.h"
#include "LogHandler.h"
#include "MemoryStreamBuf.h"
#include "PrivateExec.h"
#include "Q7CDCommands.h"
#include "Q7Commands.h"
#include "SDKUtils.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/SecureSessionExec.h"
#include "q7/ServiceDiscoveryImpl.h"

#include <cstring>
#include <fstream>
#include <new>
#include <vector>

using vorn::STATUS;

namespace q7 {

namespace {

enum { MAX_DOMAINS = 32, SECTOR_SIZE = 512 };

bool allZero(const unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

CCDServiceImpl::CCDServiceImpl(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

vorn::CVEXAPI* CCDServiceImpl::clone() const {
    return new (std::nothrow) CCDServiceImpl(*this);
}

// The cast also yields null for a service of another class under that name, so such a drive counts
// as having no configuration service.
bool CCDServiceImpl::hasConfigService() const {
    return getData() != nullptr && dynamic_cast<CConfigServiceImpl*>(getData()->getService(
                                       makeServiceName(CConfigServiceImpl::SERVICE_TYPE))) != nullptr;
}

unsigned char CCDServiceImpl::domainOf(const vorn::CDomainAddress& address) const {
    // The resolver takes a pointer it could write through, so it gets a copy and the caller's
    // address stays as it was.
    vorn::CDomainAddress resolved = address;
    return vorn::resolveDomainIndex(&resolved, getData());
}

STATUS CCDServiceImpl::validate(unsigned char domain) const {
    return CConfigServiceImpl::validateDeviceDomain(getData(), domain, CD_DOMAIN);
}

STATUS CCDServiceImpl::domainRecord(vorn::CDeviceHandle& handle, unsigned char domain, unsigned short& flags,
                                    unsigned long& sectors) {
    vorn::CQ7CfgGetDeviceCfgCmd configuration(MAX_DOMAINS);
    // A handle that failed to open is caught here, which is why getSize and burnImage do not test
    // the result of their own open call.
    if (!handle.isOpen() || !vorn::executePrivateCommand(handle, configuration))
        return vorn::kStatusCommunicationFailure;
    // The index is checked against the count the device reports, not against MAX_DOMAINS, which is
    // only the capacity asked for.
    if (domain >= configuration.getDomainCount()) return vorn::kStatusIllegalDomainAddress;
    const unsigned char* record = configuration.getDomain(domain);
    if (record == nullptr) return vorn::kStatusCommunicationFailure;
    // The record is little-endian: flags in bytes 2 and 3, sectors in bytes 4 to 7. Bytes 00 00 10
    // 00 give 0x100000, or 1048576 sectors, which is 512 MiB. The top byte is widened before its
    // shift, since a value from 0x80 up would not fit a signed int.
    flags = static_cast<unsigned short>(record[2] | (record[3] << 8));
    sectors = record[4] | (record[5] << 8) | (record[6] << 16) | (static_cast<unsigned long>(record[7]) << 24);
    return vorn::kStatusOk;
}

STATUS CCDServiceImpl::isAvailable(unsigned char record[RECORD_SIZE]) {
    if (getData() == nullptr ||
        getData()->getService(makeServiceName(CServiceDiscoveryImpl::SERVICE_TYPE)) == nullptr) {
        VEX_LOG_ERROR("assertion failed: pSDImpl");
        return vorn::kStatusErrorOccured;
    }
    if (record == nullptr) return vorn::kStatusWrongParameters;
    // One byte larger than a record, so that a longer reply can show up as a wrong length. The
    // caller's record is written only after the length has matched.
    unsigned char fields[RECORD_SIZE + 1] = {};
    unsigned long length = 0;
    const STATUS status = getServiceRootSpecificFields(SERVICE_TYPE, fields, sizeof fields, length);
    if (status != vorn::kStatusOk) return status;
    if (length != RECORD_SIZE) return vorn::kStatusWrongReplyLength;
    std::memcpy(record, fields, RECORD_SIZE);
    return vorn::kStatusOk;
}

STATUS CCDServiceImpl::getDomains(vorn::CDomainCfgList& list) {
    CConfigServiceImpl* config = getData() == nullptr ? nullptr
                                                      : dynamic_cast<CConfigServiceImpl*>(getData()->getService(
                                                            makeServiceName(CConfigServiceImpl::SERVICE_TYPE)));
    if (config == nullptr) {
        VEX_LOG_ERROR("assertion failed: pConfigService");
        return vorn::kStatusErrorOccured;
    }
    return config->getDomainsOfType(CD_DOMAIN, list);
}

// Uses the caller's open handle and sets locked only on success, so callers have to look at the
// status first.
STATUS CCDServiceImpl::isLocked(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& locked) {
    if (!hasConfigService()) {
        VEX_LOG_ERROR("assertion failed: pConfigService");
        return vorn::kStatusInternalError;
    }
    unsigned short flags = 0;
    unsigned long sectors = 0;
    const STATUS status = domainRecord(handle, domainOf(address), flags, sectors);
    if (status != vorn::kStatusOk) return status;
    locked = (flags & LOCKED_FLAG) != 0;
    return vorn::kStatusOk;
}

STATUS CCDServiceImpl::lock(const vorn::CDomainAddress& address, const unsigned char* modulus,
                            const unsigned char* exponent) {
    const unsigned char domain = domainOf(address);
    const STATUS valid = validate(domain);
    if (valid != vorn::kStatusOk) return valid;
    // An all-zero exponent is refused before the device is opened, so such a key is never sent.
    if (modulus == nullptr || exponent == nullptr || allZero(exponent, KEY_PART_SIZE))
        return vorn::kStatusWrongParameters;
    vorn::CDeviceHandle handle(getData());
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    bool locked = false;
    // Whatever the reason, a failed state query comes out as a communication failure, so the finer
    // status from domainRecord is not seen by the caller.
    if (isLocked(handle, address, locked) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    // A second lock is refused, so a new key cannot replace the one in force through this call.
    if (locked) return vorn::kStatusWrongState;
    vorn::CQ7CDLockCmd command(domain, modulus, exponent);
    return vorn::executePrivateCommand(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

STATUS CCDServiceImpl::unlock(const vorn::CDomainAddress& address) {
    const unsigned char domain = domainOf(address);
    const STATUS valid = validate(domain);
    if (valid != vorn::kStatusOk) return valid;
    vorn::CDeviceHandle handle(getData());
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    bool locked = false;
    if (isLocked(handle, address, locked) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    if (!locked) return vorn::kStatusWrongState;
    // Unlike the lock command, which is sent directly, unlocking goes through the session executor
    // set up for CD_OWNERS.
    TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::CD_OWNERS);
    vorn::CQ7CDUnlockCmd command(domain);
    return exec(address, command, handle);
}

STATUS CCDServiceImpl::getSize(const vorn::CDomainAddress& address, unsigned long long& bytes) {
    // Set first, so that the error returns leave 0 and not an old value.
    bytes = 0;
    const unsigned char domain = domainOf(address);
    const STATUS valid = validate(domain);
    if (valid != vorn::kStatusOk) return valid;
    if (!hasConfigService()) {
        VEX_LOG_ERROR("assertion failed: pConfigService");
        return vorn::kStatusOk;
    }
    vorn::CDeviceHandle handle(getData());
    handle.open(0, -1);
    unsigned short flags = 0;
    unsigned long sectors = 0;
    const STATUS status = domainRecord(handle, domain, flags, sectors);
    // Widened before the multiplication because unsigned long has 32 bits on Windows: 8388608
    // sectors times 512 is 4294967296, which would wrap to 0.
    if (status == vorn::kStatusOk) bytes = static_cast<unsigned long long>(sectors) * SECTOR_SIZE;
    return status;
}

STATUS CCDServiceImpl::burnImage(const vorn::CDomainAddress& address, std::istream& image,
                                 vorn::CProgressCallback* progress) {
    if (!vorn::CSDKUtils::isAdmin()) {
        VEX_LOG_ERROR("CCDServiceImpl::burnImage --- this method is not supported in user mode");
        return vorn::kStatusNotSupportedNonAdmin;
    }
    // A stream read to its end earlier may still carry error flags, and with a failure flag set
    // the seeks below would not work.
    image.clear();
    image.seekg(0, std::ios::end);
    const std::streamoff end = image.tellg();
    image.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, so this one test catches a stream that cannot seek, an empty
    // image and a partial block. 4096 bytes pass as two blocks; 5000 are refused.
    if (end <= 0 || end % BLOCK_SIZE != 0) {
        VEX_LOG_ERROR("CCDServiceImpl::burnImage - the image is not whole 2048-byte blocks");
        return vorn::kStatusWrongParameters;
    }
    const unsigned long long size = static_cast<unsigned long long>(end);
    const unsigned char domain = domainOf(address);
    const STATUS valid = validate(domain);
    if (valid != vorn::kStatusOk) return valid;
    if (!hasConfigService()) {
        VEX_LOG_ERROR("assertion failed: pConfigService");
        VEX_LOG_ERROR("CCDServiceImpl::burnImage - failed to get config service implementation");
        return vorn::kStatusInternalError;
    }
    unsigned short flags = 0;
    unsigned long sectors = 0;
    {
        // This handle serves only the configuration query, and its scope ends before the drive is
        // opened by its mount point for writing.
        vorn::CDeviceHandle own(getData());
        own.open(0, -1);
        const STATUS status = domainRecord(own, domain, flags, sectors);
        if (status != vorn::kStatusOk) {
            VEX_LOG_ERROR("CCDServiceImpl::burnImage - failed to get domain configuration");
            return status;
        }
    }
    const unsigned long long domainBytes = static_cast<unsigned long long>(sectors) * SECTOR_SIZE;
    // An image may be smaller than its domain; the space behind it is not touched. One 2048-byte
    // block takes four 512-byte sectors, so a domain of 4 sectors holds exactly one block.
    if (domainBytes < size) {
        VEX_LOG_ERROR("CCDServiceImpl::burnImage - domain configuration size %llu is smaller then image size %llu",
                      domainBytes, size);
        return vorn::kStatusWrongParameters;
    }
    vorn::CDeviceHandle handle(getData());
    if (handle.openDrive(address.mountPoint) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    bool locked = false;
    // The state is read once, before the first write, and picks the way of sending for the whole
    // image.
    if (isLocked(handle, address, locked) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;

    vorn::CProgressCallbackSafeProxy report(progress);
    TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::CD_OWNERS);
    // One command object serves all blocks: the image is read straight into its buffer, and just
    // the data and the block address change from round to round.
    vorn::CQ7CDWriteBuffer chunk(domain, 0, 1);
    unsigned long long total = 0;
    // The size is a whole number of blocks, so total meets it exactly and the last read is a full
    // one.
    for (unsigned long block = 0; total < size; ++block) {
        image.read(reinterpret_cast<char*>(chunk.CPrivateCommand::getData()), BLOCK_SIZE);
        // The stream can still come up short, for example when the file shrank after it was
        // measured. The partly filled buffer is then not sent.
        if (image.gcount() != BLOCK_SIZE) {
            VEX_LOG_ERROR("CCDServiceImpl::burnImage - the image could not be read");
            return vorn::kStatusWrongParameters;
        }
        total += BLOCK_SIZE;
        chunk.setLba(block);
        STATUS status = vorn::kStatusOk;
        if (locked) {
            status = exec(address, chunk, handle);
            if (status != vorn::kStatusOk)
                VEX_LOG_ERROR("CCDServiceImpl::burnImage - failed to send transfer encrypted");
        } else if (!vorn::executePrivateCommand(handle, chunk)) {
            status = vorn::kStatusCommunicationFailure;
        }
        // Stops at the first failed block. Blocks sent before it are not undone, so a failed burn
        // can leave the domain partly overwritten.
        if (status != vorn::kStatusOk) return status;
        // Whole percent, rounded down: an image of three blocks reports 33, 66 and 100. The
        // product is computed in 64 bits, so large images do not overflow it.
        report.onProgress(static_cast<unsigned short>(total * 100 / size));
    }
    VEX_LOG_INFO("CCDServiceImpl::burnImage - The total number of burning bytes is: %llu", total);
    return vorn::kStatusOk;
}

STATUS CCDServiceImpl::burnImage(const vorn::CDomainAddress& address, const wchar_t* path,
                                 vorn::CProgressCallback* progress) {
    if (path == nullptr || path[0] == 0) {
        VEX_LOG_ERROR("CCDServiceImpl::burnImage - image file path is empty");
        return vorn::kStatusWrongParameters;
    }
    vorn::ifstream_unicode file(path, std::ios::in | std::ios::binary);
    // Peeking at the first byte makes an empty or unreadable file fail here, with its path in the
    // log, and does not consume the byte.
    if (!file.is_open() || file.peek() == std::ifstream::traits_type::eof()) {
        VEX_LOG_ERROR("CCDServiceImpl::burnImage - failed to open image file %s", path);
        return vorn::kStatusWrongParameters;
    }
    return burnImage(address, static_cast<std::istream&>(file), progress);
}

STATUS CCDServiceImpl::burnImage(const vorn::CDomainAddress& address, const unsigned char* image, unsigned long length,
                                 vorn::CProgressCallback* progress) {
    // A length of 0 passes this test, as 0 is a multiple of the block size, but the stream form
    // then refuses the empty image.
    if (image == nullptr || length % BLOCK_SIZE != 0) return vorn::kStatusWrongParameters;
    // The stream form seeks to the end to measure the image, so this buffer has to support seeking
    // as well as reading.
    vorn::CMemoryStreamBuf buffer(reinterpret_cast<const char*>(image), length);
    std::istream in(&buffer);
    return burnImage(address, in, progress);
}

}  // namespace q7
