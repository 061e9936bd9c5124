// A second process on the private-area tests' drive, as a limited user over
// the drive's HID interface: logs in to or out of domain 0 with the lock flag
// set and exits with the status.
//   login <hid path> <serial> <root> <password>
//   logout <hid path> <serial> <root>

#include "DeviceParams.h"
#include "SDK.h"
#include "SdkSimSupport.h"
#include "UFDImpl.h"
#include "q7/PrivateAreaImpl.h"

#include <memory>
#include <string>

using namespace vorn;

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2000;
    const std::wstring mode = argv[1];
    SDK::GetGlobals() |= SDK::E_SDK_FLAG_NON_ADMIN;
    CDeviceParams params;
    params.setTraits(&sdktest::families().q7);
    params.setPath(argv[2], 0);
    params.setVersion(CVersion(L"3.10"));
    params.setTypeFlags(CDeviceParams::TYPE_HID | CDeviceParams::TYPE_REMOVABLE);
    params.setSerialNumber(argv[3]);
    params.setStatus(kStatusOk);
    std::unique_ptr<CUFDImpl> drive(new CUFDImpl(params));
    q7::CPrivateAreaImpl* area = dynamic_cast<q7::CPrivateAreaImpl*>(
        drive->getService(CServiceImpl::makeServiceName(q7::CPrivateAreaImpl::SERVICE_TYPE)));
    if (area == nullptr) return 2001;
    CDomainAddress address = {};
    address.domainIndex = 0;
    const std::wstring root = argv[4];
    if (root.size() >= CDomainAddress::MOUNT_POINT_LEN) return 2000;
    root.copy(address.mountPoint, root.size());
    if (mode == L"login" && argc >= 6) return area->login(address, argv[5], true);
    if (mode == L"logout") return area->logout(address, true);
    return 2000;
}
