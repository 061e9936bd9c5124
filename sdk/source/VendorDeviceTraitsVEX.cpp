/*
 * Answers for one drive family: whether a drive belongs to it, which services its firmware offers,
 * how large it is and how many units it shows. Services, capacity and unit count depend on the
 * firmware version in the drive's record, so setFwVersion has to store it before registerAPIs,
 * calculateCapacity or getLunsNum relies on it. Older firmware is answered from the disk interface
 * or the drive letters, newer firmware by vendor commands sent through executePrivateCommand. The
 * create methods return a new object, or null when memory runs out.
 */
#include "VendorDeviceTraitsVEX.h"

#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "DeviceValidatorSCSI.h"
#include "DiskInterface.h"
#include "HAUtils.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PrivateExec.h"
#include "SCSICommand.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SDKUtils.h"
#include "StringConversion.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "VersionFactory.h"
#include "vex/CDImpl.h"
#include "vex/ConfigImpl.h"
#include "vex/CookieImplVex.h"
#include "vex/CryptoImpl.h"
#include "vex/DepositExtImpl.h"
#include "vex/DepositImpl.h"
#include "vex/DirectCommunicationImpl.h"
#include "vex/TwinImpl.h"
#include "vex/UtilsImpl.h"

#include <cwchar>
#include <memory>
#include <new>

namespace vorn {

// Looks at bits 0 to 25 alone, one per letter starting with A; higher bits are not counted. The
// mask 0x0C, drives C and D, gives 2.
unsigned int countDriveLetters(unsigned int mask) {
    unsigned int count = 0;
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i)) ++count;
    return count;
}

int CVendorDeviceTraitsVEX::validate(CDeviceHandle& handle, CDeviceParams& params, bool isAdmin) {
    if (!isAdmin) return CDeviceValidator::REFUSED;
    CVendorDeviceTraits* previous = params.traits();
    params.setTraits(this);
    const int result = CDeviceValidatorSCSI().validate(handle, params);
    // On any other answer the record gets back the traits it had before, so that the next family
    // asked does not find this one in it.
    if (result != CDeviceValidator::ACCEPTED) params.setTraits(previous);
    return result;
}

namespace {

// Registration rows of the classic family: a firmware gate and the service
// it brings, in registration order.
enum class FirmwareGate { Always, Exactly, AtLeast };

// The version text is null in the Always rows, where it is not read. The make function returns
// null when the allocation fails.
struct ServiceRow {
    FirmwareGate gate;
    const wchar_t* version;
    CVEXAPI* (*make)(CUFDImpl* drive);
};

template <class Service>
CVEXAPI* makeService(CUFDImpl*) {
    return new (std::nothrow) Service();
}

// Services that are built with the drive.
template <class Service>
CVEXAPI* makeDriveService(CUFDImpl* drive) {
    return new (std::nothrow) Service(drive);
}

// Some services stand in two rows, as vex::CDepositImpl does for "1.11" and from "2.51" on.
// gateOpen lets at most one of the two through, so no drive gets a service twice; new rows must
// keep to that.
const ServiceRow kClassicServices[] = {
    {FirmwareGate::Always, nullptr, &makeService<vex::CUtilsImpl>},
    {FirmwareGate::Always, nullptr, &makeService<vex::CConfigImpl>},
    {FirmwareGate::Exactly, L"1.11", &makeService<vex::CTwinImpl>},
    {FirmwareGate::Exactly, L"1.11", &makeService<vex::CCDImpl>},
    {FirmwareGate::Exactly, L"1.11", &makeService<vex::CDepositImpl>},
    {FirmwareGate::AtLeast, L"0", &makeService<vex::CDirectCommunicationImpl>},
    {FirmwareGate::AtLeast, L"2.01", &makeService<vex::CCookieImplVex>},
    {FirmwareGate::AtLeast, L"2.51", &makeService<vex::CDepositImpl>},
    {FirmwareGate::AtLeast, L"3.0", &makeDriveService<vex::CCryptoImpl>},
    {FirmwareGate::AtLeast, L"3.0", &makeService<vex::CDepositExtImpl>},
    {FirmwareGate::AtLeast, L"4.3", &makeService<vex::CCDImpl>},
    {FirmwareGate::AtLeast, L"4.3", &makeService<vex::CTwinImpl>},
};

// Firmware "3.0" passes the Always rows and those from "0", "2.01", "2.51" and "3.0", but not the
// "4.3" ones. Firmware "1.11" passes the Always and Exactly rows, yet no AtLeast row, although it
// is above "0".
bool gateOpen(const ServiceRow& row, const CVersion& version) {
    // This has to come before the gate version is built: the text of these rows is null, and
    // CVersion asserts on null.
    if (row.gate == FirmwareGate::Always) return true;
    const CVersion gate(row.version);
    if (row.gate == FirmwareGate::Exactly) return version == gate;
    // Firmware "1.11" gets only the services of its own rows.
    return version != CVersion(L"1.11") && version >= gate;
}

}  // namespace

bool CVendorDeviceTraitsVEX::registerAPIs(CUFDImpl* drive) {
    if (drive == nullptr) return true;
    const CVersion version = drive->version();
    for (const ServiceRow& row : kClassicServices) {
        if (!gateOpen(row, version)) continue;
        std::unique_ptr<CVEXAPI> service(row.make(drive));
        // A service that could not be allocated is left out; the rows after it are still tried and
        // the result stays true.
        if (service) drive->addAPI(*service);
    }
    return true;
}

bool CVendorDeviceTraitsVEX::checkSerialNumber(const wchar_t* serialNumber) const {
    return serialNumber != nullptr && std::wcslen(serialNumber) == 16;
}

// CVersionFactory::getDiskInterface calls this when the process is not in administrator mode, and
// takes ownership of the object.
CDiskInterface* CVendorDeviceTraitsVEX::createDiskInterface() {
    return new (std::nothrow) CDiskInterfaceNotSupported();
}

CSCSICommand* CVendorDeviceTraitsVEX::createCommand(unsigned char* data, unsigned long dataLength,
                                                    unsigned short opcode, unsigned char direction,
                                                    unsigned char unitByte) {
    return new (std::nothrow) CVEXSCSICommand(data, dataLength, opcode, direction, unitByte);
}

CSCSICommand* CVendorDeviceTraitsVEX::createCommand(unsigned long dataLength, unsigned short opcode,
                                                    unsigned char direction, unsigned char unitByte) {
    return new (std::nothrow) CVEXSCSICommand(dataLength, opcode, direction, unitByte);
}

bool CVendorDeviceTraitsVEX::calculateCapacity(CDeviceHandle& handle, unsigned long long& bytes) {
    CDeviceParams* drive = handle.drive();
    if (drive == nullptr) return false;
    if (drive->version() < CVersion(L"2.5")) {
        CDiskInterface* disk = VersionFactorySingleton::Instance()->getDiskInterface(drive);
        const unsigned long kb = disk != nullptr ? disk->getCapacityKB(handle) : 0;
        if (kb == 0) return false;
        // Widened before the multiplication, because unsigned long has 32 bits on Windows: 8388608
        // KB is 8589934592 bytes, which would wrap to 0.
        bytes = static_cast<unsigned long long>(kb) * 1024;
        return true;
    }
    CVEXGetDepositParamsCommand command;
    if (!executePrivateCommand(handle, command)) return false;
    bytes = static_cast<unsigned long long>(command.getParam1()) * 512;
    return true;
}

// The count is written only on the paths that return kStatusOk; after an error the caller's
// variable is unchanged.
STATUS CVendorDeviceTraitsVEX::getLunsNum(CUFDImpl* device, unsigned int& count) {
    if (device == nullptr || !CSDKUtils::isAdmin()) return kStatusErrorOccured;
    if (device->typeFlags() & CDeviceParams::TYPE_HID) {
        count = 1;
        return kStatusOk;
    }
    if (device->version() >= CVersion(L"4.3")) {
        CDeviceHandle handle(device);
        CVEXGetConfigurationCommand command;
        if (!executePrivateCommand(handle, command)) return kStatusNotConnected;
        // Types 1 and 2 mean two units, type 3 means one. Any other type is reported as an error,
        // without falling back to the drive letters.
        switch (command.getType()) {
            case 1:
            case 2:
                count = 2;
                return kStatusOk;
            case 3:
                count = 1;
                return kStatusOk;
            default:
                return kStatusErrorOccured;
        }
    }
    if (device->version() == CVersion(L"1.11")) {
        count = 2;
        return kStatusOk;
    }
    // Firmware below "4.3" other than "1.11" is counted by its mounted letters: E and F, mask
    // 0x30, give 2. A drive with no letter gives an error, not a count of 0.
    const unsigned int letters = countDriveLetters(device->driveLetters());
    if (letters == 0) return kStatusErrorOccured;
    count = letters;
    return kStatusOk;
}

CHAUtils* CVendorDeviceTraitsVEX::createHAUtils(CUFDImpl*) {
    return new (std::nothrow) CHAUtils();
}

STATUS CVendorDeviceTraitsVEX::setFwVersion(CUFDImpl* device) {
    if (device == nullptr) return kStatusCommunicationFailure;
    CDeviceHandle handle(device);
    // A handle that is already open is used as it is; otherwise it is opened here, before the
    // command needs it.
    if (!handle.isOpen() && handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CVendorDeviceTraitsVEX::setFwVersion(): Opening handle to device failure");
        return kStatusCommunicationFailure;
    }
    CSCSIReportIdCommand command;
    CSCSIExec* transport = PlatformFactorySingleton::Instance()->getSCSIExec();
    if (transport == nullptr || !transport->executeOnHandle(handle.get(), command)) return kStatusCommunicationFailure;
    const char* text = command.text4();
    // An empty text holds no version number, so it counts as a failure and the record keeps the
    // version it had.
    if (text == nullptr || text[0] == 0) return kStatusCommunicationFailure;
    device->setVersion(CVersion(toWString(text)));
    return kStatusOk;
}

}  // namespace vorn
