/*
 * Decides over SCSI which family a drive belongs to. The shared check sends INQUIRY, fills a copy
 * of the record and hands it to the subclass's validateVendor, which adds the serial number,
 * version and status. Only an accepted copy reaches the caller's record, and the USB ids are
 * looked up after that. Commands go through the platform's SCSI transport or, for the older
 * classic drives, a private command; serial numbers come from the drive or from the registry,
 * depending on the family.
 */
#include "DeviceValidatorSCSI.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "Q7StringIdParser.h"
#include "RegistryAnalizer.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SDKUtils.h"
#include "StringConversion.h"
#include "VEXCommands.h"
#include "VendorIdentity.h"

#include <cstring>
#include <string>

namespace vorn {

namespace {

// Further vendor and product strings under which the classic drive was sold.
struct CIdentityPair {
    const char* vendor;
    const char* product;
};
const CIdentityPair kResoldIdentities[] = {{"HALVERN", "DATAVAULT"}, {"MERIDOC", "SAFESTICK"}};

// Case-sensitive. The cast keeps a byte such as 0xE9 from being sign-extended before it is
// compared with a wide character.
bool beginsWith(const std::wstring& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

// A reply field of n bytes, up to its first zero.
std::wstring field(const char* text, size_t n) {
    size_t length = 0;
    while (length < n && text[length] != '\0') ++length;
    return toWString(std::string(text, length).c_str());
}

CSCSIExec* transport() {
    return PlatformFactorySingleton::Instance()->getSCSIExec();
}

// A platform without a SCSI transport looks the same to callers as a failed command.
bool run(CDeviceHandle& handle, CSCSICommand& command) {
    CSCSIExec* exec = transport();
    return exec != nullptr && exec->executeOnHandle(handle.get(), command);
}

CRegistryAnalizer* analyser() {
    return PlatformFactorySingleton::Instance()->createRegistryAnalizer();
}

}  // namespace

// Null texts count as empty. Prefix tests let trailing blanks or further text pass.
bool CDeviceValidatorSCSI::isClassicInquiry(const wchar_t* vendorText, const wchar_t* productText) {
    const std::wstring vendor(vendorText != nullptr ? vendorText : L"");
    const std::wstring product(productText != nullptr ? productText : L"");
    if ((beginsWith(vendor, VEX_VENDOR_SHORT) || beginsWith(vendor, VEX_VENDOR_FULL)) &&
        beginsWith(product, VEX_PRODUCT_NAME)) {
        return true;
    }
    // Vendor and product must match within one pair: "HALVERN" with "SAFESTICK" is not accepted by
    // this table.
    for (const CIdentityPair& pair : kResoldIdentities) {
        if (beginsWith(vendor, pair.vendor) && beginsWith(product, pair.product)) return true;
    }
    return false;
}

// The record is touched only after every command has succeeded, but deviceType is already set when
// the readiness test fails.
bool CDeviceValidatorSCSI::inquiry(CDeviceHandle& handle, CDeviceParams& params, int& deviceType) {
    CSCSIInquiryCommand command;
    if (!run(handle, command)) return false;
    deviceType = command.deviceType();
    if (PlatformFactorySingleton::Instance()->getPlatformType() >= CPlatformType::E_PLATFORM_NT4 && deviceType == 5) {
        CSCSIGetReadyCommand sense;
        if (!run(handle, sense) || !sense.isReady()) return false;
    }
    params.setVersion(CVersion(field(command.productRevision(), CSCSIInquiryCommand::REVISION_LEN)));
    params.setVendor(field(command.vendorId(), CSCSIInquiryCommand::VENDOR_LEN).c_str());
    params.setProduct(field(command.productId(), CSCSIInquiryCommand::PRODUCT_LEN).c_str());
    return true;
}

int CDeviceValidatorSCSI::check(CDeviceHandle& handle, CDeviceParams& params) {
    // The validateVendor variants may write the serial number and status before they refuse, so
    // they work on a copy and a refused drive leaves the caller's record as it was.
    CDeviceParams copy(params);
    int deviceType = 0;
    if (!inquiry(handle, copy, deviceType)) return NOT_NOW;
    const int result = validateVendor(handle, &copy, deviceType);
    if (result == ACCEPTED) {
        params = copy;
        int vendorId = -1;
        int productId = -1;
        CRegistryAnalizer* registry = analyser();
        // The ids are an extra: when the registry lacks them the drive stays accepted and the
        // record keeps the ids it had.
        if (registry != nullptr && registry->getUsbIds(params, vendorId, productId)) {
            params.setUsbVendorId(vendorId);
            params.setUsbProductId(productId);
        }
    }
    return result;
}

// The status is set even when the volume is then refused; check drops the copy in that case.
bool CDeviceValidatorSCSI::acceptVolume(CDeviceParams& params, int deviceType) {
    params.setStatus(kStatusOk);
    const unsigned int flags = params.typeFlags();
    if ((flags & (CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM)) == 0) return true;
    if (PlatformFactorySingleton::Instance()->getPlatformType() == CPlatformType::E_PLATFORM_WIN98SE) return true;
    // Device type 5 is a CD-ROM in SCSI. Such a device seen only as a removable volume is refused
    // here, and so is a disk seen only as a CD-ROM; with both flags set either type passes.
    const unsigned int needed = deviceType == 5 ? CDeviceParams::TYPE_CDROM : CDeviceParams::TYPE_REMOVABLE;
    return (flags & needed) != 0;
}

int CDeviceValidatorSCSI::validateVendor(CDeviceHandle& handle, CDeviceParams* params, int deviceType) {
    if (params == nullptr) return NOT_NOW;
    CVersion version = params->version();
    // Drives whose version text starts with 1 are turned away before a family command is sent.
    if (version.toString()[0] == L'1') return REFUSED;

    std::wstring serial;
    // The version from INQUIRY picks the way to identify the drive: 2.6 goes by the inquiry
    // strings and a private command, 2.7 itself already by the drive's identification texts.
    if (version < CVersion(L"2.7")) {
        if (!isClassicInquiry(params->vendorString(), params->productString())) return REFUSED;
        CVEXGetParamsCommand command;
        // Once INQUIRY has worked, a drive that fails this command is taken for another family,
        // hence REFUSED and not NOT_NOW.
        if (!executePrivateCommand(handle, command) || command.getBlock24() == nullptr) return REFUSED;
        serial = field(reinterpret_cast<const char*>(command.getBlock24()), CVEXGetParamsCommand::SERIAL_LEN);
    } else {
        CSCSIReportIdCommand command;
        if (!run(handle, command)) return REFUSED;
        const std::wstring vendor = toWString(command.text1());
        if (!beginsWith(vendor, VEX_VENDOR_SHORT) && !beginsWith(vendor, VEX_VENDOR_FULL)) return REFUSED;
        // The product must match in full here, while the vendor needs only the prefix.
        if (toWString(command.text2()) != toWString(VEX_PRODUCT_NAME)) return REFUSED;
        serial = toWString(command.text3());
        const char* firmware = command.text4();
        // The reported firmware version replaces the one from INQUIRY, both for the 4.3 test below
        // and in the record. Without that text the INQUIRY version stands.
        if (firmware != nullptr) version = CVersion(toWString(firmware));
        if (version >= CVersion(L"4.3")) {
            CSCSIGetReadyCommand sense;
            if (!run(handle, sense)) return NOT_NOW;
            // Only a disk (type 0) is put off by a unit attention; a CD-ROM device carries on.
            if (deviceType == 0 && sense.isUnitAttention()) return NOT_NOW;
        }
    }

    params->setVersion(version);
    params->setSerialNumber(serial.c_str());
    if (!acceptVolume(*params, deviceType)) return REFUSED;
    VEX_LOG_DEBUG("CDeviceValidatorSCSI - device %s validation ok [Version: %s]", params->serialNumber().c_str(),
                  params->version().toString().c_str());
    return ACCEPTED;
}

int CDeviceValidatorSCSIQ7::validateVendor(CDeviceHandle& handle, CDeviceParams* params, int deviceType) {
    if (params == nullptr) return NOT_NOW;
    // Polling comes first so that a drive still starting up gives NOT_NOW instead of being refused
    // by the identity tests.
    if (CSDKUtils::PollForUnitReady(handle) == CSDKUtils::UNIT_NOT_READY) return NOT_NOW;

    // The strings from INQUIRY are already in the record, so the identification command is sent
    // only when they do not settle the matter. If that command fails, the drive simply counts as
    // not recognised.
    bool recognised = CQ7SCSIInquiryStringIdParser(params->vendorString(), params->productString()).isQ7();
    if (!recognised) {
        CSCSIReportIdCommand command;
        if (run(handle, command)) {
            const std::wstring text = toWString(command.text1());
            recognised = CQ7StringIdParser(text.c_str()).isQ7();
        }
    }
    if (!recognised) return REFUSED;

    CRegistryAnalizer::CDeviceRecord device;
    CRegistryAnalizer* registry = analyser();
    if (registry != nullptr) registry->analyzeDevice(*params, device);

    CSCSIGetReadyCommand sense;
    // Only an answer is required; what the sense data says is not examined.
    if (!run(handle, sense)) return NOT_NOW;

    // The firmware version is read later by a private command.
    params->setVersion(CVersion());
    // An empty serial number does not lead to refusal here, unlike in CDeviceValidatorSCSIAny.
    params->setSerialNumber(device.serialNumber.c_str());
    if (!acceptVolume(*params, deviceType)) return REFUSED;
    VEX_LOG_DEBUG("CDeviceValidatorSCSIQ7 - device %s validation ok [Version: %s]", params->serialNumber().c_str(),
                  params->version().toString().c_str());
    return ACCEPTED;
}

// Needs neither handle nor device type, since check has already inquired the drive. acceptVolume
// is not used, so a record without the removable flag is refused here although acceptVolume would
// let one without volume flags pass.
int CDeviceValidatorSCSIAny::validateVendor(CDeviceHandle&, CDeviceParams* params, int) {
    if (params == nullptr) return NOT_NOW;
    if ((params->typeFlags() & CDeviceParams::TYPE_REMOVABLE) == 0) return REFUSED;
    CRegistryAnalizer::CDeviceRecord device;
    CRegistryAnalizer* registry = analyser();
    if (registry == nullptr) return REFUSED;
    registry->analyzeDevice(*params, device);
    if (device.serialNumber.empty()) return REFUSED;
    params->setSerialNumber(device.serialNumber.c_str());
    params->setStatus(kStatusOk);
    // The registry's revision replaces the version that INQUIRY gave.
    params->setVersion(CVersion(device.revision));
    VEX_LOG_DEBUG("CDeviceValidatorSCSIAny - device %s validation ok", params->serialNumber().c_str());
    return ACCEPTED;
}

}  // namespace vorn
