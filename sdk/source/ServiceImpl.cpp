/*
 * Reads service records from a drive and gives callers a small handle to a drive's service object.
 * Each read takes two queries: a short probe learns the length the drive reports, and a second
 * query of that size fetches the record once the length has passed a range check. The overloads
 * without a handle open one and forward to those that take it. CService finds its implementation
 * by the generated service name and answers kStatusNotSupported when there is none.
 */
#include "ServiceImpl.h"

#include "DeviceHandle.h"
#include "HIDHandleMgr.h"
#include "LogHandler.h"
#include "Mutex.h"
#include "PrivateExec.h"
#include "Q7SDCommands.h"
#include "UFDImpl.h"

#include <cstdio>
#include <cstring>

namespace vorn {

// The result is also the key CService looks services up by, so its format must stay the same for
// registration and lookup. Eight characters suffice: the longest number, "0xffff", takes six plus
// the terminator.
std::string CServiceImpl::makeServiceName(unsigned short serviceType) {
    char number[8];
    std::snprintf(number, sizeof(number), "0x%x", static_cast<unsigned int>(serviceType));
    return std::string("Service ID = ") + number;
}

namespace {

const unsigned long kMaxReplyLength = 1024;
const unsigned long kDescriptorProbeLength = 10;
const unsigned long kRootProbeLength = 6;

// The drive object's own handle for one query run; null when it does not open.
bool openOwnHandle(CDeviceHandle& handle) {
    return handle.open(0, -1) != INVALID_HANDLE_VALUE;
}

}  // namespace

// A caller may pass a buffer smaller than the record and still get kStatusOk, so it has to compare
// length with size to notice a cut. With size 16 and a 40-byte record, 16 bytes are copied and
// length is 40.
STATUS CServiceImpl::getServiceDescriptor(CDeviceHandle& handle, unsigned short serviceType, unsigned char* buffer,
                                          unsigned long size, unsigned long& length, bool extendedHeader) {
    if (buffer == nullptr || size == 0) return kStatusWrongParameters;
    const unsigned char form =
        extendedHeader ? CQ7_SD_QueryService_Cmd::HEADER_EXTENDED : CQ7_SD_QueryService_Cmd::HEADER_SHORT;
    CQ7_SD_QueryService_Cmd probe(serviceType, kDescriptorProbeLength, form);
    if (!executePrivateCommand(handle, probe)) {
        VEX_LOG_ERROR("Q7: CServiceImpl::getServiceDescriptor(): Execution query command failure");
        return kStatusCommunicationFailure;
    }
    const unsigned long total = probe.getTotalLength();
    // Set before the range check, so a caller that gets kStatusWrongReplyLength still sees the
    // length the drive reported. After a failed probe, length is left as it was.
    length = total;
    // The total comes from the drive and sizes the next command, so it is bounded before that
    // command is built.
    if (total == 0 || total > kMaxReplyLength) {
        VEX_LOG_ERROR("CServiceImpl::getServiceDescriptor(): got illegal length: %d", static_cast<int>(total));
        return kStatusWrongReplyLength;
    }
    CQ7_SD_QueryService_Cmd full(serviceType, total, form);
    // isValid is asked first, so a command that could not be set up is not sent.
    if (!full.isValid() || !executePrivateCommand(handle, full)) {
        VEX_LOG_ERROR("Q7: CServiceImpl::getServiceDescriptor(): Execution query command failure");
        return kStatusCommunicationFailure;
    }
    unsigned long copied = size < total ? size : total;
    // The copy is the smallest of three lengths. With size 64, a total of 40 and only 32 bytes
    // held by the command, 32 are copied, while length still says 40.
    if (copied > full.getDataLength()) copied = full.getDataLength();
    std::memcpy(buffer, full.getData(), copied);
    return kStatusOk;
}

// Two lengths are at work: the probe's specific-fields length is reported and limits the copy,
// while its total length sizes the second query, since the fields are fetched as part of the whole
// record.
STATUS CServiceImpl::getServiceRootSpecificFields(CDeviceHandle& handle, unsigned short serviceType,
                                                  unsigned char* buffer, unsigned long size, unsigned long& length) {
    if (buffer == nullptr || size == 0) return kStatusWrongParameters;
    CQ7_SD_QueryService_Cmd probe(serviceType, kRootProbeLength, CQ7_SD_QueryService_Cmd::HEADER_SHORT);
    if (!executePrivateCommand(handle, probe)) {
        VEX_LOG_ERROR("Q7: CServiceImpl::getServiceRootSpecificFields(): Execution query command failure");
        return kStatusCommunicationFailure;
    }
    const unsigned long fields = probe.getSpecificFieldsLength();
    length = fields;
    // A service without such fields is a success: the buffer stays untouched, no second query is
    // sent and the total length isn't looked at.
    if (fields == 0) {
        VEX_LOG_TRACE("CServiceImpl::getServiceRootSpecificFields(): haven't specific fields");
        return kStatusOk;
    }
    // A record shorter than its header reads as 0xFFFF and is refused here.
    if (fields > kMaxReplyLength) {
        VEX_LOG_ERROR("CServiceImpl::getServiceRootSpecificFields(): got illegal length: %d", static_cast<int>(fields));
        return kStatusWrongReplyLength;
    }
    const unsigned long total = probe.getTotalLength();
    if (total == 0 || total > kMaxReplyLength) {
        VEX_LOG_ERROR("CServiceImpl::getServiceRootSpecificFields(): got illegal length: %d", static_cast<int>(total));
        return kStatusWrongReplyLength;
    }
    CQ7_SD_QueryService_Cmd full(serviceType, total, CQ7_SD_QueryService_Cmd::HEADER_SHORT);
    if (!full.isValid() || !executePrivateCommand(handle, full)) {
        VEX_LOG_ERROR("Q7: CServiceImpl::getServiceRootSpecificFields(): Execution query command failure");
        return kStatusCommunicationFailure;
    }
    const unsigned char* source = full.getSpecificFields();
    unsigned long copied = size < fields ? size : fields;
    const unsigned long available = full.getSpecificFieldsAvailable();
    // Limits the copy to the field bytes the second reply really holds. With 12 bytes of fields,
    // size 20 and 8 available, 8 are copied and length remains 12.
    if (copied > available) copied = available;
    if (source != nullptr && copied != 0) std::memcpy(buffer, source, copied);
    return kStatusOk;
}

STATUS CServiceImpl::getServiceDescriptor(unsigned short serviceType, unsigned char* buffer, unsigned long size,
                                          unsigned long& length, bool extendedHeader) {
    CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // The null test comes first, so no open is attempted without a drive. On this path length is
    // not written.
    if (getData() == nullptr || !openOwnHandle(handle)) {
        VEX_LOG_ERROR("CServiceImpl::getServiceDescriptor(): Cannot open handle to device");
        return kStatusCommunicationFailure;
    }
    return getServiceDescriptor(handle, serviceType, buffer, size, length, extendedHeader);
}

STATUS CServiceImpl::getServiceRootSpecificFields(unsigned short serviceType, unsigned char* buffer, unsigned long size,
                                                  unsigned long& length) {
    CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || !openOwnHandle(handle)) {
        VEX_LOG_ERROR("CServiceImpl::getServiceRootSpecificFields(): Cannot open handle to device");
        return kStatusCommunicationFailure;
    }
    // The handle is a local object, so it stays in place for both queries of the forwarded call.
    return getServiceRootSpecificFields(handle, serviceType, buffer, size, length);
}

CService::CService(unsigned short serviceType, CUFDImpl* device) : m_pImpl(nullptr), m_serviceType(serviceType) {
    // Leaves m_pImpl null, which the methods below turn into kStatusNotSupported.
    if (device == nullptr) return;
    // Other processes switch the drive's composite mode under the same mutex,
    // held (and kept alive) for the whole lookup, which may switch it.
    TSharedPtr<CMutex> mutex =
        HIDHandleMgrSingleton::Instance()->getCompositeSwitchMutex(device->serialNumber().c_str());
    // Remembers whether the lock was really taken, so that unlock is called only to match a lock
    // that returned 0.
    const bool locked = mutex.get() != nullptr && mutex->lock() == 0;
    // The cast yields null both when the drive has no service of that name and when the object
    // found is not a CServiceImpl, so callers see one case. The pointer isn't owned, and copies of
    // this handle share it.
    m_pImpl = dynamic_cast<CServiceImpl*>(device->getService(CServiceImpl::makeServiceName(serviceType)));
    if (locked) mutex->unlock();
}

STATUS CService::getServiceVersion(unsigned short& version) const {
    // Here version keeps its old value, so the status must be checked before it is used.
    if (m_pImpl == nullptr) return kStatusNotSupported;
    return m_pImpl->getServiceVersion(version);
}

STATUS CService::getServiceRootSpecificFields(unsigned char* buffer, unsigned long size, unsigned long& length) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    return m_pImpl->getServiceRootSpecificFields(m_serviceType, buffer, size, length);
}

}  // namespace vorn
