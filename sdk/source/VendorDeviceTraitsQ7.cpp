#include "VendorDeviceTraitsQ7.h"

#include "DeviceHandle.h"
#include "DeviceValidatorHID.h"
#include "DeviceValidatorNonAdmin.h"
#include "DeviceValidatorSCSI.h"
#include "DiskInterface.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7Commands.h"
#include "Q7SCSICommand.h"
#include "UFDImpl.h"

#include <new>

namespace vorn {

int CVendorDeviceTraitsQ7::validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) {
    if (isAdmin) return CDeviceValidatorSCSIQ7().validate(handle, params);
    if (params.typeFlags() & CDeviceParams::TYPE_HID) return CDeviceValidatorHIDWin().validate(handle, params);
    if (params.typeFlags() & (CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM)) {
        return CDeviceValidatorNonAdmin().validate(params);
    }
    return CDeviceValidator::REFUSED;
}

bool CVendorDeviceTraitsQ7::registerAPIs(CUFDImpl*) {
    return false;
}

CDiskInterface* CVendorDeviceTraitsQ7::createDiskInterface() {
    return new (std::nothrow) CDiskInterfaceNotSupported();
}

CSCSICommand* CVendorDeviceTraitsQ7::createCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                                   unsigned char direction, unsigned char unitByte) {
    return new (std::nothrow) CQ7SCSICommand(data, dataLength, opcode, direction, unitByte);
}

CSCSICommand* CVendorDeviceTraitsQ7::createCommand(unsigned long dataLength, unsigned short opcode,
                                                   unsigned char direction, unsigned char unitByte) {
    return new (std::nothrow) CQ7SCSICommand(dataLength, opcode, direction, unitByte);
}

bool CVendorDeviceTraitsQ7::calculateCapacity(CDeviceHandle&, unsigned long long&) {
    return false;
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
    return nullptr;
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
