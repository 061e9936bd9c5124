/*
 * Connects smart drives to the SDK: it picks a validator by user rights and interface type, and
 * gives an accepted drive the service objects it reports. registerServices first adds the
 * discovery service, runs it, and then maps each discovered entry through the kSmartServices
 * table. The capacity, logical unit and firmware queries go through executePrivateCommand; the
 * capacity query uses the caller's handle, while the other two open their own.
 */
#include "VendorDeviceTraitsQ7.h"

#include "DeviceHandle.h"
#include "DeviceValidatorHID.h"
#include "DeviceValidatorNonAdmin.h"
#include "DeviceValidatorSCSI.h"
#include "DiskInterfacePAHid.h"
#include "HAUtilsQ7.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7Commands.h"
#include "Q7SCSICommand.h"
#include "Q7SDCommands.h"
#include "UFDImpl.h"
#include "q7/CDServiceImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/CookieImplQ7.h"
#include "q7/CryptoImpl.h"
#include "q7/DirectCommunicationImpl.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/SecureSessionImplU.h"
#include "q7/TrustedImpl.h"
#include "q7/UserServiceImpl.h"
#include "q7/UtilsImpl.h"

#include <memory>
#include <new>

namespace vorn {

namespace {

// Registration rows of the smart-drive family: a discovered type with a
// version range and the service it gets. The first row that matches decides;
// a row without a factory registers nothing; a type without any row keeps
// its type and version in a user service.
struct ServiceRow {
    // Both version bounds are inclusive.
    unsigned short type;
    unsigned short minVersion, maxVersion;
    CVEXAPI* (*make)(unsigned short version, CUFDImpl* device);
};

// The factories return null when memory runs out, and the caller owns the object otherwise.
template <class Service>
CVEXAPI* makeService(unsigned short version, CUFDImpl* device) {
    return new (std::nothrow) Service(version, device);
}

// Services whose drive is set when they are added.
template <class Service>
CVEXAPI* makeDetachedService(unsigned short version, CUFDImpl*) {
    // The device parameter is unused and is there only to fit the make pointer of ServiceRow.
    return new (std::nothrow) Service(version);
}

// The largest value a bound can hold, so as a maximum it leaves the range open at the top.
const unsigned short kAnyVersion = 0xFFFF;

// Order matters: a row with a narrow version range must stand before a wider row of the same type,
// or it is never reached. A null factory is a deliberate stop. For example, CCookieImplQ7V2's type
// at version 3 gets that class, while version 4 matches the next row and gets nothing, not even a
// user service.
const ServiceRow kSmartServices[] = {
    {q7::CServiceDiscoveryImpl::SERVICE_TYPE, 0, kAnyVersion, nullptr},
    {q7::CConfigServiceImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CConfigServiceImpl>},
    {q7::CCDServiceImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CCDServiceImpl>},
    {q7::CCookieImplQ7V1::SERVICE_TYPE, 0, 1, &makeDetachedService<q7::CCookieImplQ7V1>},
    {q7::CCookieImplQ7V2::SERVICE_TYPE, 2, 3, &makeDetachedService<q7::CCookieImplQ7V2>},
    {q7::CCookieImplQ7V2::SERVICE_TYPE, 4, kAnyVersion, nullptr},
    {q7::CSecureSessionServiceImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CSecureSessionServiceImpl>},
    {q7::CPrivateAreaImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CPrivateAreaImpl>},
    {q7::CTrustedImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CTrustedImpl>},
    {16, 0, kAnyVersion, nullptr},
    {q7::CCryptoImplJ1::SERVICE_TYPE, 1, 1, &makeService<q7::CCryptoImplJ1>},
    {q7::CCryptoImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CCryptoImpl>},
    {q7::CUtilsImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CUtilsImpl>},
    {q7::CDirectCommunicationImpl::SERVICE_TYPE, 0, kAnyVersion, &makeService<q7::CDirectCommunicationImpl>},
};

// The service object for a discovered entry, or null when it gets none.
CVEXAPI* makeServiceFor(const q7::CServiceEntry& entry, CUFDImpl* device) {
    for (const ServiceRow& row : kSmartServices) {
        if (row.type != entry.type || entry.version < row.minVersion || entry.version > row.maxVersion) continue;
        return row.make != nullptr ? row.make(entry.version, device) : nullptr;
    }
    // Reached only when no row matches both type and version, so a known type with a version
    // outside its rows also lands here.
    return new (std::nothrow) q7::CUserServiceImpl(entry.type, entry.version);
}

}  // namespace

int CVendorDeviceTraitsQ7::validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) {
    if (isAdmin) return CDeviceValidatorSCSIQ7().validate(handle, params);
    // HID is tested before the volume flags, so an interface carrying both goes to the HID
    // validator. The volume validator gets no handle and judges by the parameters alone.
    if (params.typeFlags() & CDeviceParams::TYPE_HID) return CDeviceValidatorHIDWin().validate(handle, params);
    if (params.typeFlags() & (CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM)) {
        return CDeviceValidatorNonAdmin().validate(params);
    }
    return CDeviceValidator::REFUSED;
}

bool CVendorDeviceTraitsQ7::registerAPIs(CUFDImpl* device) {
    // The discovered list is dropped here; a caller that needs it, or the exact status, uses
    // registerServices.
    q7::CServiceList services;
    return registerServices(device, services) == kStatusOk;
}

STATUS CVendorDeviceTraitsQ7::registerServices(CUFDImpl* device, q7::CServiceList& services) {
    // Emptied first, so a failure before getServices leaves the caller an empty list and not an
    // old one.
    services.clear();
    if (device == nullptr) return kStatusCommunicationFailure;
    unsigned short version = 0;
    // The version has to be known first because the discovery service is constructed with it.
    STATUS status = q7::CServiceDiscoveryImpl::getServiceDiscoveryVersion(device, version);
    if (status != kStatusOk) return status;
    device->addAPI(q7::CServiceDiscoveryImpl(version, device));
    // The temporary passed to addAPI is gone after that statement, so discovery must run on the
    // object that the device returns under the service name. The cast also turns an object of
    // another class into null.
    q7::CServiceDiscoveryImpl* discovery = dynamic_cast<q7::CServiceDiscoveryImpl*>(
        device->getService(CServiceImpl::makeServiceName(q7::CServiceDiscoveryImpl::SERVICE_TYPE)));
    if (discovery == nullptr) return kStatusNotSupported;
    // A failure from here on returns with the discovery service still added to the device; this
    // function does not take it back.
    status = discovery->performServiceDiscovery();
    if (status != kStatusOk) return status;
    status = discovery->getServices(services);
    if (status != kStatusOk) return status;
    // These record that a type was discovered, not that its object was created, so a listed
    // service that could not be allocated gets no default below.
    bool directCommunication = false;
    bool utilities = false;
    for (const q7::CServiceEntry& entry : services) {
        std::unique_ptr<CVEXAPI> service(makeServiceFor(entry, device));
        // Null means a row without a factory or no memory. The entry is then skipped, and
        // registration still succeeds.
        if (service) device->addAPI(*service);
        utilities = utilities || entry.type == q7::CUtilsImpl::SERVICE_TYPE;
        directCommunication = directCommunication || entry.type == q7::CDirectCommunicationImpl::SERVICE_TYPE;
    }
    // Drives that do not list these two services get them anyway, with the fixed versions 1 and 0.
    if (!utilities) device->addAPI(q7::CUtilsImpl(1, device));
    if (!directCommunication) device->addAPI(q7::CDirectCommunicationImpl(0, device));
    return kStatusOk;
}

CDiskInterface* CVendorDeviceTraitsQ7::createDiskInterface() {
    return new (std::nothrow) CDiskInterfacePAHid();
}

CSCSICommand* CVendorDeviceTraitsQ7::createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                                   unsigned char direction, unsigned char unitByte) {
    // The block works on the caller's buffer, so that buffer must outlive it; the overload below
    // needs none.
    return new (std::nothrow) CQ7SCSICommand(data, dataLength, opcode, direction, unitByte);
}

CSCSICommand* CVendorDeviceTraitsQ7::createCommand(unsigned long dataLength, unsigned short opcode,
                                                   unsigned char direction, unsigned char unitByte) {
    return new (std::nothrow) CQ7SCSICommand(dataLength, opcode, direction, unitByte);
}

bool CVendorDeviceTraitsQ7::calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) {
    const unsigned long kDescriptorSize = q7::CServiceDiscoveryImpl::DESCRIPTOR_SIZE;
    // Capacity is read by querying the discovery service's own descriptor, so it needs no
    // registered service object, only an open handle.
    CQ7_SD_QueryService_Cmd query(q7::CServiceDiscoveryImpl::SERVICE_TYPE, kDescriptorSize,
                                  CQ7_SD_QueryService_Cmd::HEADER_SHORT);
    if (!executePrivateCommand(handle, query)) {
        VEX_LOG_ERROR("Q7: CVendorDeviceTraitsQ7::calculateCapacity(): Execution query command failure");
        return false;
    }
    const unsigned char* data = query.getData();
    // A whole descriptor must be present before the fixed offsets below are read.
    if (data == nullptr || query.getDataLength() < kDescriptorSize) return false;
    // Little-endian sector count. Each byte is widened before its shift, as a promoted int could
    // not hold a high byte of 0x80 or more shifted by 24.
    const unsigned long sectors = static_cast<unsigned long>(data[35]) | (static_cast<unsigned long>(data[36]) << 8) |
                                  (static_cast<unsigned long>(data[37]) << 16) |
                                  (static_cast<unsigned long>(data[38]) << 24);
    // Bytes 0, 0, 0, 1 give 16777216 sectors, or 8589934592 bytes; a 32-bit product would wrap to
    // 0.
    bytes = static_cast<unsigned long long>(sectors) * 512;
    return true;
}

STATUS CVendorDeviceTraitsQ7::getLunsNum(CUFDImpl* device, unsigned int& count) {
    // Set first, so every failure below leaves the count at 0.
    count = 0;
    if (device == nullptr) return kStatusCommunicationFailure;
    CDeviceHandle handle(device);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CVendorDeviceTraitsQ7::getLunsNum(): Opening handle to device failure");
        return kStatusCommunicationFailure;
    }
    CQ7CfgGetDeviceCfgCmd command(1);
    if (!executePrivateCommand(handle, command)) {
        VEX_LOG_ERROR("CVendorDeviceTraitsQ7::getLunsNum(): Execution of GetDomains command failure");
        return kStatusCommunicationFailure;
    }
    count = command.getDomainCount();
    return kStatusOk;
}

CHAUtils* CVendorDeviceTraitsQ7::createHAUtils(CUFDImpl*) {
    return new (std::nothrow) CHAUtilsQ7();
}

STATUS CVendorDeviceTraitsQ7::setFwVersion(CUFDImpl* device) {
    if (device == nullptr) return kStatusCommunicationFailure;
    CDeviceHandle handle(device);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CVendorDeviceTraitsQ7::setFwVersion(): Opening handle to device failure");
        return kStatusCommunicationFailure;
    }
    CQ7_AUX_GetFwVersion_Cmd command;
    if (!executePrivateCommand(handle, command)) return kStatusCommunicationFailure;
    // Set only after the command succeeded; on failure the device keeps the version it had.
    device->setVersion(command.getVersion());
    return kStatusOk;
}

}  // namespace vorn
