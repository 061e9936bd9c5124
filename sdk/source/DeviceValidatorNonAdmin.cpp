/*
 * Identifies a drive without sending it a command. The registry supplies the serial number, which
 * then serves as the search key for a walk over the USB tree, and the visitor's findings complete
 * the record.
 */
#include "DeviceValidatorNonAdmin.h"

#include "DeviceParams.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "Q7UsbVisitors.h"
#include "RegistryAnalizer.h"

#include <algorithm>
#include <string>

namespace vorn {

namespace {

std::wstring blanksForUnderscores(std::wstring text) {
    std::replace(text.begin(), text.end(), L'_', L' ');
    return text;
}

}  // namespace

int CDeviceValidatorNonAdmin::check(CDeviceHandle&, CDeviceParams& params) {
    CDeviceParams* pParams = &params;
    vex_assert(pParams);

    CRegistryAnalizer::CDeviceRecord device;
    CRegistryAnalizer* registry = PlatformFactorySingleton::Instance()->createRegistryAnalizer();
    if (registry != nullptr) registry->analyzeDevice(params, device);
    if (device.serialNumber.size() <= 2) return REFUSED;

    // Written before the USB walk, so these fields stay set even when the walk ends in REFUSED.
    params.setSerialNumber(device.serialNumber.c_str());
    params.setVendor(blanksForUnderscores(device.vendor).c_str());
    params.setProduct(blanksForUnderscores(device.product).c_str());
    params.setVersion(CVersion(device.revision));

    CQ7ValidationVisitor visitor(device.serialNumber.c_str());
    usb::CDeviceTreeVisit::visit(visitor);
    if (!visitor.isFound()) return REFUSED;
    if (visitor.description() == L"USB Composite Device") params.composite(true);
    params.setUsbVendorId(visitor.vendorId());
    // An id of -1 means none is known yet. A product id already in the record is kept, while the
    // vendor id is replaced.
    if (params.usbProductId() == -1) params.setUsbProductId(visitor.productId());
    return ACCEPTED;
}

}  // namespace vorn
