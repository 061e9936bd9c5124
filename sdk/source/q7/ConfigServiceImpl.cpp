/*
 * Reads a smart drive's domain configuration through private commands and answers questions about
 * it: counts, records, free space, valid sizes and whether an index may be used. Where a method
 * needs the drive but takes no handle, one is opened for the call. Reading a single record first
 * needs the maximum domain count, while the domain list and the free-space sum first ask for the
 * current count and then for that many records. The maximum count and the capacity stay in the
 * object after the first good read; the rest is asked for again on each call.
 */
#include "ConfigServiceImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7CfgCommands.h"
#include "SDKUtils.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include <cstring>
#include <cwchar>
#include <new>

using vorn::STATUS;

namespace q7 {

namespace {

// NO_DOMAIN cannot collide with a real index: the domain count is a single byte, so the highest
// index below it is 254.
enum { NO_DOMAIN = 0xFF, SECTOR = 512, CD_TYPE = 3, MAX_SIZE_TYPE = 4 };
// The service's record: the 6-byte header, the maximum-domains byte, the
// number k of type bytes, then the types.
enum { DESCRIPTOR_MIN = 11, TYPE_COUNT_AT = 7, TYPES_AT = 8, DESCRIPTOR_MAX = 1024 };

// The constructor reports neither a null device nor a failed open. The handle is then simply not
// open, so isOpen() has to be tested before a command is sent on it.
struct OwnHandle {
    explicit OwnHandle(vorn::CUFDImpl* device)
        : handle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE) {
        if (device != nullptr) handle.open(0, -1);
    }
    vorn::CDeviceHandle handle;
};

}  // namespace

// The copy takes the cached maximum and capacity along, so a clone made after the first read does
// not ask the drive for them again. Null when memory runs out, as this allocation does not throw.
vorn::CVEXAPI* CConfigServiceImpl::clone() const {
    return new (std::nothrow) CConfigServiceImpl(*this);
}

CConfigServiceImpl* CConfigServiceImpl::of(vorn::CUFDImpl* device) {
    if (device == nullptr) return nullptr;
    // The cast turns a missing service, and one of another class, into null, so callers need a
    // single test.
    return dynamic_cast<CConfigServiceImpl*>(device->getService(makeServiceName(SERVICE_TYPE)));
}

// ---- counts, records and capacity

STATUS CConfigServiceImpl::getDomainsNum(vorn::CDeviceHandle& handle, unsigned char& count) {
    // One record is requested because only the count in the reply is used. The parameter keeps its
    // old value when the command fails.
    vorn::CQ7CfgGetDeviceCfgCmd query(1);
    if (!vorn::executePrivateCommand(handle, query)) {
        VEX_LOG_DEBUG("CConfigServiceImpl::getDomainsNum --- failed to get number of domains");
        return vorn::kStatusCommunicationFailure;
    }
    count = query.getDomainCount();
    return vorn::kStatusOk;
}

STATUS CConfigServiceImpl::getMaxDomainsNum(vorn::CDeviceHandle& handle, long& count) {
    STATUS status = vorn::kStatusOk;
    // Only a good reply is cached. A failure leaves the unknown value in place, and the next call
    // asks the drive again.
    if (m_maxDomains == MAX_DOMAINS_UNKNOWN) {
        unsigned char field = 0;
        unsigned long length = 0;
        status = getServiceRootSpecificFields(handle, SERVICE_TYPE, &field, 1, length);
        // A field of 0 would cache the unknown value and ask for no records.
        if (status == vorn::kStatusOk && (length == 0 || field == 0)) status = vorn::kStatusWrongReplyLength;
        // A field of 4 gives a maximum of 3. The byte is 1 to 255 here, so the result lies within
        // 0 to 254 and fits the unsigned char that getDomainRecord casts it to.
        if (status == vorn::kStatusOk)
            m_maxDomains = static_cast<long>(field) - 1;
        else
            VEX_LOG_DEBUG("CConfigServiceImpl::getMaxDomainsNum --- failed to get max number of domains");
    }
    count = m_maxDomains;
    return status;
}

// The buffer must have room for RECORD_SIZE bytes, which cannot be checked here. It is written
// only on success, so callers that zero it first still hold zeros after a failure.
STATUS CConfigServiceImpl::getDomainRecord(vorn::CDeviceHandle& handle, unsigned char domain, unsigned char* record) {
    if (record == nullptr) return vorn::kStatusWrongParameters;
    long maximum = 0;
    const STATUS status = getMaxDomainsNum(handle, maximum);
    if (status != vorn::kStatusOk) return status;
    vorn::CQ7CfgGetDeviceCfgCmd query(static_cast<unsigned char>(maximum));
    if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
    // Null past the count byte, past the records asked for, or past the reply.
    const unsigned char* found = query.getDomain(domain);
    if (found == nullptr) return vorn::kStatusIllegalDomainAddress;
    std::memcpy(record, found, RECORD_SIZE);
    return vorn::kStatusOk;
}

STATUS CConfigServiceImpl::getDomainRecord(unsigned char domain, unsigned char* record) {
    OwnHandle own(getData());
    if (!own.handle.isOpen()) return vorn::kStatusCommunicationFailure;
    return getDomainRecord(own.handle, domain, record);
}

STATUS CConfigServiceImpl::getCapacitySectors(vorn::CDeviceHandle& handle, unsigned long& sectors) {
    // A drive of exactly 65535 sectors looks the same as the unknown marker. It is then read again
    // on each call, with the same answer.
    if (m_capacitySectors == CAPACITY_UNKNOWN) {
        unsigned long long bytes = 0;
        vorn::CUFDImpl* device = getData();
        if (device == nullptr || device->traits() == nullptr || !device->traits()->calculateCapacity(handle, bytes))
            return vorn::kStatusCommunicationFailure;
        // A capacity of 0 is not the drive's: it is asked again next time.
        if (bytes / SECTOR == 0) return vorn::kStatusCommunicationFailure;
        // Only whole sectors count: 1048900 bytes give 2048 sectors, and the remaining 324 bytes
        // are dropped.
        m_capacitySectors = static_cast<unsigned long>(bytes / SECTOR);
    }
    sectors = m_capacitySectors;
    return vorn::kStatusOk;
}

STATUS CConfigServiceImpl::getUnallocatedSectors(vorn::CDeviceHandle& handle, unsigned long long& sectors) {
    unsigned char count = 0;
    STATUS status = getDomainsNum(handle, count);
    if (status != vorn::kStatusOk) return status;
    unsigned long capacity = 0;
    status = getCapacitySectors(handle, capacity);
    if (status != vorn::kStatusOk) return status;
    vorn::CQ7CfgGetDeviceCfgCmd query(count);
    if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
    // Summed in 64 bits so that several large domains cannot wrap the total. With a capacity of
    // 1000 sectors and domains of 300 and 200, 500 are free.
    unsigned long long used = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char* record = query.getDomain(i);
        if (record != nullptr) used += vorn::Q7DomainRecord::read(record).sectors;
    }
    // Domains the drive reports beyond its capacity leave nothing free.
    sectors = used < capacity ? capacity - used : 0;
    return vorn::kStatusOk;
}

STATUS CConfigServiceImpl::getUnallocatedSize(unsigned long long& bytes) {
    OwnHandle own(getData());
    if (!own.handle.isOpen()) return vorn::kStatusCommunicationFailure;
    unsigned long long sectors = 0;
    const STATUS status = getUnallocatedSectors(own.handle, sectors);
    if (status == vorn::kStatusOk) bytes = sectors * SECTOR;
    return status;
}

// ---- the domain list

STATUS CConfigServiceImpl::getDomains(vorn::CDeviceHandle& handle, vorn::CDomainCfgList& list, unsigned int type) {
    VEX_LOG_DEBUG("CConfigServiceImpl::getDomains --- enter");
    // Cleared before the first command, so a failed command leaves an empty list and not the
    // entries of an earlier call.
    list.clear();
    unsigned char count = 0;
    STATUS status = getDomainsNum(handle, count);
    if (status != vorn::kStatusOk) {
        VEX_LOG_DEBUG("CConfigServiceImpl::getDomains --- exit");
        return status;
    }
    vorn::CQ7CfgGetDeviceCfgCmd query(count);
    if (!vorn::executePrivateCommand(handle, query)) {
        VEX_LOG_DEBUG("CConfigServiceImpl::getDomains --- failed to get the domains");
        return vorn::kStatusCommunicationFailure;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char* bytes = query.getDomain(i);
        if (bytes == nullptr) continue;
        const vorn::Q7DomainRecord record = vorn::Q7DomainRecord::read(bytes);
        // The filter comes before the mount-point lookup, so a domain of another type costs no
        // lookup and cannot make the call fail.
        if (type != ANY_TYPE && type != record.type) continue;
        vorn::CDomainCfg entry(record.type, static_cast<unsigned long long>(record.sectors) * SECTOR, record.flags);
        entry.setLun(record.lun);
        // This is the index in the drive's configuration, not the position in the list. With
        // domains of types 2, 3 and 2 and a request for type 3, the single entry carries index 1.
        entry.setDrive(static_cast<unsigned char>(i));
        wchar_t letter = 0;
        status = vorn::CSDKUtils::UpdateDomainIndexByMountPointMap(record.lun, static_cast<unsigned char>(i), getData(),
                                                                   letter);
        if (status != vorn::kStatusOk) {
            VEX_LOG_DEBUG("CConfigServiceImpl::getDomains --- failed to get domain mount point");
            return vorn::kStatusInternalError;
        }
        // A good status with letter 0 means a domain without a mount point. It is still listed,
        // but no name is set.
        if (letter != 0) {
            wchar_t name[4] = {letter, L':', L'\\', 0};
            entry.setName(name);
        }
        list.push_back(entry);
    }
    VEX_LOG_DEBUG("CConfigServiceImpl::getDomains --- exit");
    return vorn::kStatusOk;
}

STATUS CConfigServiceImpl::getDomains(vorn::CDomainCfgList& list) {
    OwnHandle own(getData());
    if (!own.handle.isOpen()) return vorn::kStatusCommunicationFailure;
    return getDomains(own.handle, list, ANY_TYPE);
}

STATUS CConfigServiceImpl::getDomainsOfType(unsigned int type, vorn::CDomainCfgList& list) {
    if (type > ANY_TYPE) return vorn::kStatusDomainTypeNotSupported;
    OwnHandle own(getData());
    if (!own.handle.isOpen()) return vorn::kStatusCommunicationFailure;
    return getDomains(own.handle, list, type);
}

STATUS CConfigServiceImpl::getDomainByDriveLetter(wchar_t letter, vorn::CDomainCfg& domain) {
    // The comparison below is case-sensitive, so the letter is brought to upper case first: 'e'
    // (101) becomes 'E' (69) and the root searched for is "E:\". Upper-case input passes
    // unchanged.
    const wchar_t upper = (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - 32) : letter;
    const wchar_t root[4] = {upper, L':', L'\\', 0};
    vorn::CDomainCfgList list;
    OwnHandle own(getData());
    // A failed mount-point lookup inside getDomains also comes out as a communication failure
    // here, since its own status is not passed on.
    if (!own.handle.isOpen() || getDomains(own.handle, list, ANY_TYPE) != vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    for (size_t i = 0; i < list.size(); ++i) {
        if (std::wcscmp(list.at(i).getName(), root) == 0) {
            domain = list.at(i);
            return vorn::kStatusOk;
        }
    }
    return vorn::kStatusDomainNotFound;
}

// ---- fields of one domain

STATUS CConfigServiceImpl::getType(vorn::CDomainAddress* address, unsigned char& type) {
    // The address is turned into an index first; the record is then read on a handle that
    // getDomainRecord opens. The type parameter keeps its old value unless that read succeeds.
    const unsigned char domain = vorn::resolveDomainIndex(address, getData());
    if (domain == NO_DOMAIN) return vorn::kStatusIllegalDomainAddress;
    unsigned char record[RECORD_SIZE] = {};
    const STATUS status = getDomainRecord(domain, record);
    if (status == vorn::kStatusOk) type = record[0];
    return status;
}

STATUS CConfigServiceImpl::getFlags(vorn::CDeviceHandle& handle, vorn::CDomainAddress* address, unsigned short& flags) {
    const unsigned char domain = vorn::resolveDomainIndex(address, getData());
    if (domain == NO_DOMAIN) return vorn::kStatusIllegalDomainAddress;
    unsigned char record[RECORD_SIZE] = {};
    const STATUS status = getDomainRecord(handle, domain, record);
    // The flags are wider than one byte, so they are taken from the decoded record and not from a
    // single byte as the type and the LUN are.
    if (status == vorn::kStatusOk) flags = vorn::Q7DomainRecord::read(record).flags;
    return status;
}

STATUS CConfigServiceImpl::getFlags(vorn::CDomainAddress* address, unsigned short& flags) {
    OwnHandle own(getData());
    if (!own.handle.isOpen()) return vorn::kStatusCommunicationFailure;
    return getFlags(own.handle, address, flags);
}

STATUS CConfigServiceImpl::getLun(vorn::CDomainAddress* address, unsigned char& lun) {
    const unsigned char domain = vorn::resolveDomainIndex(address, getData());
    if (domain == NO_DOMAIN) return vorn::kStatusIllegalDomainAddress;
    unsigned char record[RECORD_SIZE] = {};
    const STATUS status = getDomainRecord(domain, record);
    // The LUN is byte 1 of the record, right after the type in byte 0.
    if (status == vorn::kStatusOk) lun = record[1];
    return status;
}

// ---- sizes and types

STATUS CConfigServiceImpl::calcClosestValidDomainSize(vorn::CDeviceHandle& handle, unsigned int type,
                                                      unsigned long sectors, unsigned long& closest,
                                                      unsigned char rounding) {
    // The type is cut to a byte without a check. getClosestValidDomainSize lets only 1 to 4
    // through; a direct caller has to keep to a byte's range itself.
    vorn::CQ7CfgCalcValidDomainSizeCmd command(static_cast<unsigned char>(type), sectors, rounding);
    if (!vorn::executePrivateCommand(handle, command)) return vorn::kStatusCommunicationFailure;
    closest = command.getSize();
    return vorn::kStatusOk;
}

STATUS CConfigServiceImpl::getClosestValidDomainSize(unsigned int type, unsigned long long size,
                                                     unsigned long long& closest, unsigned char rounding) {
    if (type == 0 || type > MAX_SIZE_TYPE) return vorn::kStatusDomainTypeNotSupported;
    // (size + 2048) / 512 for a CD domain, (size + 512) / 512 otherwise,
    // without overflowing the 64-bit size; the command carries 32 bits.
    const unsigned long long sectors = size / SECTOR + (type == CD_TYPE ? 4 : 1);
    // This must stay ahead of the cast to unsigned long, which is 32 bits wide on Windows: 2 TiB
    // gives 4294967297 sectors, and the cast would turn that into 1.
    if (sectors > 0xFFFFFFFFull) return vorn::kStatusWrongParameters;
    OwnHandle own(getData());
    if (!own.handle.isOpen()) return vorn::kStatusCommunicationFailure;
    unsigned long answer = 0;
    const STATUS status =
        calcClosestValidDomainSize(own.handle, type, static_cast<unsigned long>(sectors), answer, rounding);
    if (status == vorn::kStatusOk) closest = static_cast<unsigned long long>(answer) * SECTOR;
    return status;
}

STATUS CConfigServiceImpl::getDomainTypes(unsigned long* types, unsigned long capacity, unsigned long& count) {
    if (types == nullptr) return vorn::kStatusWrongParameters;
    unsigned char descriptor[DESCRIPTOR_MAX] = {};
    unsigned long length = 0;
    OwnHandle own(getData());
    if (!own.handle.isOpen() ||
        getServiceDescriptor(own.handle, SERVICE_TYPE, descriptor, sizeof descriptor, length, false) != vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    // The cap keeps the reads below inside the local array, whatever length was reported.
    if (length > sizeof descriptor) length = sizeof descriptor;
    const unsigned long k = length > TYPE_COUNT_AT ? descriptor[TYPE_COUNT_AT] : 0;
    // Type 1 is among the k and left out; a descriptor listing none counts 0.
    count = k > 0 ? k - 1 : 0;
    // The count is set before this test, so a caller whose array is too small learns the size to
    // allocate from the failed call. Four listed types 1, 2, 3 and 4 give a count of 3.
    if (length < DESCRIPTOR_MIN || capacity < count) return vorn::kStatusBufferTooSmall;
    unsigned long written = 0;
    // The loop ends at the k listed types, at the bytes received or at the end of the caller's
    // array, whichever comes first. The last limit matters when type 1 is not listed and k types
    // would be one more than the count.
    for (unsigned long i = TYPES_AT; i < TYPES_AT + k && i < length && written < capacity; ++i) {
        if (descriptor[i] == 1) continue;
        types[written++] = descriptor[i];
    }
    return vorn::kStatusOk;
}

// ---- validation

STATUS CConfigServiceImpl::validateDomain(vorn::CDeviceHandle& handle, vorn::CUFDImpl* device, unsigned char domain,
                                          unsigned char type) {
    CConfigServiceImpl* config = of(device);
    if (config == nullptr) return vorn::kStatusNotSupported;
    unsigned char count = 0;
    // With a closed handle the query is skipped and the count stays 0, so the next test turns
    // every index away.
    if (handle.isOpen() && config->getDomainsNum(handle, count) != vorn::kStatusOk)
        return vorn::kStatusCommunicationFailure;
    // Indexes start at 0: a count of 3 admits 0, 1 and 2.
    if (domain == NO_DOMAIN || domain >= count) return vorn::kStatusIllegalDomainAddress;
    unsigned char record[RECORD_SIZE] = {};
    if (config->getDomainRecord(handle, domain, record) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    // Type 0 is refused before the comparison, so it cannot match a record whose type byte is 0.
    if (type == 0) return vorn::kStatusDomainTypeNotSupported;
    if (type == ANY_TYPE || type == record[0]) return vorn::kStatusOk;
    return vorn::kStatusDomainTypeNotSupported;
}

STATUS CConfigServiceImpl::validateDeviceDomain(vorn::CUFDImpl* device, unsigned char domain, unsigned char type) {
    if (device == nullptr) return vorn::kStatusNotSupported;
    // A failed open is not tested here. It reaches validateDomain as a closed handle and ends as
    // an illegal address, not as a communication failure.
    OwnHandle own(device);
    return validateDomain(own.handle, device, domain, type);
}

}  // namespace q7
