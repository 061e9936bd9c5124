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
// A type the drive may list that gets no service object.
const unsigned short UNREGISTERED_SERVICE_TYPE = 16;
}  // namespace

int CVendorDeviceTraitsQ7::validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) {
    if (isAdmin) return CDeviceValidatorSCSIQ7().validate(handle, params);
    if (params.typeFlags() & CDeviceParams::TYPE_HID) return CDeviceValidatorHIDWin().validate(handle, params);
    if (params.typeFlags() & (CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM)) {
        return CDeviceValidatorNonAdmin().validate(params);
    }
    return CDeviceValidator::REFUSED;
}

bool CVendorDeviceTraitsQ7::registerAPIs(CUFDImpl* device) {
    q7::CServiceList services;
    return registerServices(device, services) == kStatusOk;
}

STATUS CVendorDeviceTraitsQ7::registerServices(CUFDImpl* device, q7::CServiceList& services) {
    services.clear();
    if (device == nullptr) return kStatusCommunicationFailure;
    unsigned short version = 0;
    STATUS status = q7::CServiceDiscoveryImpl::getServiceDiscoveryVersion(device, version);
    if (status != kStatusOk) return status;
    device->addAPI(q7::CServiceDiscoveryImpl(version, device));
    q7::CServiceDiscoveryImpl* discovery = dynamic_cast<q7::CServiceDiscoveryImpl*>(
        device->getService(CServiceImpl::makeServiceName(q7::CServiceDiscoveryImpl::SERVICE_TYPE)));
    if (discovery == nullptr) return kStatusNotSupported;
    status = discovery->performServiceDiscovery();
    if (status != kStatusOk) return status;
    status = discovery->getServices(services);
    if (status != kStatusOk) return status;
    // One service object per discovered type that this build has a class for.
    bool directCommunication = false;
    bool utilities = false;
    for (const q7::CServiceEntry& entry : services) {
        switch (entry.type) {
            case q7::CConfigServiceImpl::SERVICE_TYPE:
                device->addAPI(q7::CConfigServiceImpl(entry.version, device));
                break;
            case q7::CCDServiceImpl::SERVICE_TYPE:
                device->addAPI(q7::CCDServiceImpl(entry.version, device));
                break;
            case q7::CPrivateAreaImpl::SERVICE_TYPE:
                device->addAPI(q7::CPrivateAreaImpl(entry.version, device));
                break;
            case q7::CSecureSessionServiceImpl::SERVICE_TYPE:
                device->addAPI(q7::CSecureSessionServiceImpl(entry.version, device));
                break;
            case q7::CTrustedImpl::SERVICE_TYPE:
                device->addAPI(q7::CTrustedImpl(entry.version, device));
                break;
            case q7::CCryptoImplJ1::SERVICE_TYPE:
                if (entry.version == 1)
                    device->addAPI(q7::CCryptoImplJ1(1, device));
                else
                    device->addAPI(q7::CCryptoImpl(entry.version, device));
                break;
            case q7::CDirectCommunicationImpl::SERVICE_TYPE:
                device->addAPI(q7::CDirectCommunicationImpl(entry.version, device));
                directCommunication = true;
                break;
            case q7::CUtilsImpl::SERVICE_TYPE:
                device->addAPI(q7::CUtilsImpl(entry.version, device));
                utilities = true;
                break;
            case q7::CCookieImplQ7V1::SERVICE_TYPE: {
                // Versions above 3 get no cookie service.
                std::unique_ptr<CCookieImpl> cookies(q7::createCookieService(entry.version));
                if (cookies) device->addAPI(*cookies);
                break;
            }
            case q7::CServiceDiscoveryImpl::SERVICE_TYPE:
            case UNREGISTERED_SERVICE_TYPE:
                break;
            default:
                // A type this build has no class for keeps its type and version.
                device->addAPI(q7::CUserServiceImpl(entry.type, entry.version));
                break;
        }
    }
    if (!utilities) device->addAPI(q7::CUtilsImpl(1, device));
    if (!directCommunication) device->addAPI(q7::CDirectCommunicationImpl(0, device));
    return kStatusOk;
}

CDiskInterface* CVendorDeviceTraitsQ7::createDiskInterface() {
    return new (std::nothrow) CDiskInterfacePAHid();
}

CSCSICommand* CVendorDeviceTraitsQ7::createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                                   unsigned char direction, unsigned char unitByte) {
    return new (std::nothrow) CQ7SCSICommand(data, dataLength, opcode, direction, unitByte);
}

CSCSICommand* CVendorDeviceTraitsQ7::createCommand(unsigned long dataLength, unsigned short opcode,
                                                   unsigned char direction, unsigned char unitByte) {
    return new (std::nothrow) CQ7SCSICommand(dataLength, opcode, direction, unitByte);
}

bool CVendorDeviceTraitsQ7::calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) {
    const unsigned long kDescriptorSize = q7::CServiceDiscoveryImpl::DESCRIPTOR_SIZE;
    CQ7_SD_QueryService_Cmd query(q7::CServiceDiscoveryImpl::SERVICE_TYPE, kDescriptorSize,
                                  CQ7_SD_QueryService_Cmd::HEADER_SHORT);
    if (!executePrivateCommand(handle, query)) {
        VEX_LOG_ERROR("Q7: CVendorDeviceTraitsQ7::calculateCapacity(): Execution query command failure");
        return false;
    }
    const unsigned char* data = query.getData();
    if (data == nullptr || query.getDataLength() < kDescriptorSize) return false;
    const unsigned long sectors = static_cast<unsigned long>(data[35]) | (static_cast<unsigned long>(data[36]) << 8) |
                                  (static_cast<unsigned long>(data[37]) << 16) |
                                  (static_cast<unsigned long>(data[38]) << 24);
    bytes = static_cast<unsigned long long>(sectors) * 512;
    return true;
}

STATUS CVendorDeviceTraitsQ7::getLunsNum(CUFDImpl* device, unsigned int& count) {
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
    device->setVersion(command.getVersion());
    return kStatusOk;
}

}  // namespace vorn
