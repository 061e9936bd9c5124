// A second process on the drives of the secure-session tests.
//   classic <letter> <serial> <firmware>   opens a classic session on the drive and
//                                          terminates it: 0 when both succeed, 1 when not
//   smart <letter> <serial> <firmware>     the same with the smart drive's service

#include "SdkSimSupport.h"
#include "UFDImpl.h"
#include "VEXSecureSession.h"
#include "q7/SecureSessionImplU.h"

#include <string>

using namespace vorn;

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 3;
    const std::wstring mode = argv[1];
    const bool classic = mode == L"classic";
    CDeviceParams params;
    sdktest::describe(params, argv[2][0],
                      classic ? static_cast<CVendorDeviceTraits*>(&sdktest::families().vex) : &sdktest::families().q7,
                      argv[4]);
    params.setSerialNumber(argv[3]);
    CUFDImpl drive(params);
    if (classic) {
        CVEXSecureSession session(&drive);
        return session.openOnDevice() && session.terminate() ? 0 : 1;
    }
    q7::CSecureSessionServiceImpl service(1, &drive);
    return service.open() == kStatusOk && service.terminate() == kStatusOk ? 0 : 1;
}
