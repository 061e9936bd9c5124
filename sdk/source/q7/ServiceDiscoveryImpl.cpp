/*
 * Queries the drive for its service table and keeps the result as a list of type and version
 * pairs. A discovery first asks for the table's length, then fetches the whole table and swaps the
 * list under the lock. The counting and listing methods go through discoverWhenEmpty, so the first
 * use triggers the query and later ones read the stored list. The version query and the device
 * descriptor do not use that list.
 */
#include "q7/ServiceDiscoveryImpl.h"

#include "q7/UniqueIDRetriever.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "Q7SDCommands.h"
#include "UFDImpl.h"

#include <cstring>
#include <new>

namespace q7 {

using vorn::CDeviceHandle;
using vorn::CQ7_SD_QueryService_Cmd;
using vorn::STATUS;

namespace {

// Six bytes with the short header are enough to read the version; ten with the extended header are
// enough to read the total length.
const unsigned long kVersionQueryLength = 6;
const unsigned long kLengthQueryLength = 10;

// Low byte first: 0x34 0x12 gives 0x1234.
unsigned short le16(const unsigned char* p) {
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int. The bytes 00 00 20 00 give 2097152, which as a count of 512-byte sectors is 1
// GiB.
unsigned long le32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
           (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// True for a single platform value; without a factory the answer is false and the extra query is
// skipped.
bool isWin2kSp4OrLater() {
    vorn::CPlatformFactory* factory = vorn::PlatformFactorySingleton::Instance();
    return factory != nullptr && factory->getPlatformType() == vorn::CPlatformType::E_PLATFORM_WIN2K_SP4;
}

}  // namespace

CServiceDiscoveryImpl::CServiceDiscoveryImpl(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

// The list is copied in the body, not in the initializer list, because the source's lock must be
// held first; otherwise a discovery on another thread could replace the list during the copy. The
// guard needs a mutable mutex, hence the cast.
CServiceDiscoveryImpl::CServiceDiscoveryImpl(const CServiceDiscoveryImpl& other) : vorn::CServiceImpl(other) {
    vorn::CThreadMutexGuard guard(const_cast<vorn::CThreadMutex&>(other.m_lock));
    m_services = other.m_services;
}

vorn::CVEXAPI* CServiceDiscoveryImpl::clone() const {
    return new (std::nothrow) CServiceDiscoveryImpl(*this);
}

STATUS CServiceDiscoveryImpl::getServiceDiscoveryVersion(vorn::CUFDImpl* device, unsigned short& version) {
    CDeviceHandle handle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // The null test comes first, so open is not called without a device.
    if (device == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CServiceDiscoveryImpl::getServiceDiscoveryVersion(): Cannot open handle to device");
        return vorn::kStatusCommunicationFailure;
    }
    if (isWin2kSp4OrLater()) {
        // The reply to this query is discarded, but its failure still ends the call.
        CQ7_SD_QueryService_Cmd first(SERVICE_TYPE, kVersionQueryLength, CQ7_SD_QueryService_Cmd::HEADER_SHORT);
        first.setSingleTransaction(true);
        if (!vorn::executePrivateCommand(handle, first)) return vorn::kStatusCommunicationFailure;
    }
    CQ7_SD_QueryService_Cmd query(SERVICE_TYPE, kVersionQueryLength, CQ7_SD_QueryService_Cmd::HEADER_SHORT);
    if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
    version = query.getVersion();
    return vorn::kStatusOk;
}

STATUS CServiceDiscoveryImpl::getDeviceInfo(CDeviceInfo& info) {
    unsigned char descriptor[DESCRIPTOR_SIZE] = {};
    unsigned long length = 0;
    const STATUS status = getServiceDescriptor(SERVICE_TYPE, descriptor, sizeof descriptor, length, false);
    if (status != vorn::kStatusOk) return status;
    // The fields below reach up to byte 38, so a shorter record would leave some of them at the
    // buffer's zeros.
    if (length != DESCRIPTOR_SIZE) return vorn::kStatusWrongReplyLength;
    // A byte 10 of 0x05 sets flag0 and flag2 and leaves flag1 false.
    info.flag0 = (descriptor[10] & 0x01) != 0;
    info.flag1 = (descriptor[10] & 0x02) != 0;
    info.flag2 = (descriptor[10] & 0x04) != 0;
    info.field11 = le16(descriptor + 11);
    info.field13 = le16(descriptor + 13);
    vorn::CUFDImpl* device = getData();
    if (device != nullptr) {
        CUniqueIDRetriever().GetUnique(*device, descriptor + 15, info.uniqueId);
    } else {
        // Without a device the 20 record bytes are used unchanged.
        std::memcpy(info.uniqueId, descriptor + 15, CDeviceInfo::UNIQUE_ID_SIZE);
    }
    info.capacitySectors = le32(descriptor + 35);
    return vorn::kStatusOk;
}

STATUS CServiceDiscoveryImpl::performServiceDiscovery() {
    CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CServiceDiscoveryImpl::performServiceDiscovery(): Cannot open handle to device");
        return vorn::kStatusCommunicationFailure;
    }
    CQ7_SD_QueryService_Cmd probe(SERVICE_TYPE, kLengthQueryLength, CQ7_SD_QueryService_Cmd::HEADER_EXTENDED);
    if (!vorn::executePrivateCommand(handle, probe)) {
        VEX_LOG_ERROR("CServiceDiscoveryImpl::performServiceDiscovery(): Execution of query command failure");
        return vorn::kStatusCommunicationFailure;
    }
    // This length comes from the drive and sizes the next query, so it is bounded first: 1024
    // passes, 1025 is refused.
    const unsigned long total = probe.getTotalLength();
    if (total == 0 || total > MAX_REPLY_LENGTH) {
        VEX_LOG_ERROR("CServiceDiscoveryImpl::performServiceDiscovery(): got illegal length: %d",
                      static_cast<int>(total));
        return vorn::kStatusWrongReplyLength;
    }
    CQ7_SD_QueryService_Cmd query(SERVICE_TYPE, total, CQ7_SD_QueryService_Cmd::HEADER_EXTENDED);
    if (!query.isValid() || !vorn::executePrivateCommand(handle, query)) {
        VEX_LOG_ERROR("CServiceDiscoveryImpl::performServiceDiscovery(): Execution of query command failure");
        return vorn::kStatusCommunicationFailure;
    }

    // Taken only after both queries have succeeded, so readers do not wait for drive traffic and
    // an earlier return leaves the old list in place.
    vorn::CThreadMutexGuard guard(m_lock);
    m_services.clear();
    query.firstService();
    // The first record is stored before nextService is asked, so a successful discovery leaves at
    // least one entry and discoverWhenEmpty does not query again.
    do {
        const CServiceEntry entry = {query.getServiceType(), query.getServiceVersion()};
        m_services.push_back(entry);
    } while (query.nextService());
    VEX_LOG_TRACE("CServiceDiscoveryImpl::performServiceDiscovery(): %d services were discovered",
                  static_cast<int>(m_services.size()));
    return vorn::kStatusOk;
}

// The inner block releases the lock before performServiceDiscovery takes it. Two threads may both
// find the list empty and both query; the later one replaces the list, so no entries are doubled.
STATUS CServiceDiscoveryImpl::discoverWhenEmpty() {
    {
        vorn::CThreadMutexGuard guard(m_lock);
        if (!m_services.empty()) return vorn::kStatusOk;
    }
    return performServiceDiscovery();
}

STATUS CServiceDiscoveryImpl::getServicesNum(unsigned int& count) {
    const STATUS status = discoverWhenEmpty();
    if (status != vorn::kStatusOk) return status;
    vorn::CThreadMutexGuard guard(m_lock);
    count = static_cast<unsigned int>(m_services.size());
    return vorn::kStatusOk;
}

// The iterators point into m_services, so any later performServiceDiscovery, even on the same
// thread, invalidates them.
STATUS CServiceDiscoveryImpl::getServices(CServiceEntries::const_iterator& begin,
                                          CServiceEntries::const_iterator& end) {
    const STATUS status = discoverWhenEmpty();
    if (status != vorn::kStatusOk) return status;
    begin = m_services.begin();
    end = m_services.end();
    return vorn::kStatusOk;
}

STATUS CServiceDiscoveryImpl::getServices(CServiceList& services) {
    const STATUS status = discoverWhenEmpty();
    if (status != vorn::kStatusOk) return status;
    vorn::CThreadMutexGuard guard(m_lock);
    // Existing entries of the caller's list stay, so passing the same list twice holds each pair
    // twice.
    services.insert(services.end(), m_services.begin(), m_services.end());
    return vorn::kStatusOk;
}

}  // namespace q7
