// The Windows Me transport in a process of its own, so that the ASPI library
// it loads is chosen by the process's DLL overrides. Exit code 0 when every
// expectation of the mode holds, else the number of the first that failed.
//   missing      no library: nothing loads and every command fails
//   broken       the library does not report itself ready: it is not kept
//   noadapters   the library loads and reports no host adapter
//   run          classic and standard commands reach the drive at 001000
//   hang         a request that never completes fails after the wait

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "PlatformFactory.h"
#include "PrivateExec.h"
#include "SCSICommands.h"
#include "SCSIExecWinMe.h"
#include "VEXCommands.h"
#include "VendorDeviceTraitsVEX.h"

#include "../common/LogCapture.h"
#include "TestSupport.h"

#include <string>

using namespace vorn;

namespace {

bool said(const wchar_t* text) {
    return qh::test::LogCapture::instance().contains(text);
}

int missing() {
    CSCSIExecWinMe transport;
    transport.init();
    if (transport.isLoaded()) return 1;
    if (!said(L"CSCSIExecWinMe::init - failed to load wnaspi32.dll")) return 2;
    CSCSIInquiryCommand inquiry;
    if (transport.executeOnHandle(reinterpret_cast<HANDLE>(256), inquiry)) return 3;
    if (transport.getHostAdapterCount() != 0) return 4;
    if (!said(L"vex_assert --- [false]")) return 5;
    return 0;
}

int broken() {
    CSCSIExecWinMe transport;
    transport.init();
    if (transport.isLoaded()) return 1;
    return said(L"failed to load wnaspi32.dll") ? 0 : 2;
}

int noAdapters() {
    CSCSIExecWinMe transport;
    transport.init();
    if (!transport.isLoaded()) return 1;
    if (!said(L"CSCSIExecWinMe::init - wnaspi32.dll loaded")) return 2;
    if (transport.getHostAdapterCount() != 0) return 3;
    transport.fini();
    if (transport.isLoaded()) return 4;
    return said(L"CSCSIExecWinMe::fini - wnaspi32.dll unloaded") ? 0 : 5;
}

int run() {
    CSCSIExecWinMe* transport = dynamic_cast<CSCSIExecWinMe*>(PlatformFactorySingleton::Instance()->getSCSIExec());
    if (transport == nullptr) return 1;
    transport->fini();
    transport->init();
    if (transport->getHostAdapterCount() != 1) return 2;

    CVendorDeviceTraitsVEX traits;
    CDeviceParams drive;
    drive.setTraits(&traits);
    drive.setVersion(CVersion(L"4.70"));
    drive.setPath(L"001000", 0);  // target 1 on host adapter 0
    CDeviceHandle handle(&drive);
    if (handle.open(0, -1) != reinterpret_cast<HANDLE>(256)) return 3;
    CVEXGetConfigurationCommand configuration;
    if (!executePrivateCommand(handle, configuration)) return 4;
    if (configuration.getType() != 3) return 5;
    CSCSIInquiryCommand inquiry;
    if (!transport->execute(handle, inquiry)) return 6;
    if (std::string(inquiry.vendorId(), 8) != "ORVANTIX") return 7;
    handle.close();

    // Another target has no drive; a rejected command fails.
    CDeviceHandle none(&drive);
    none.open(L"002000", 0);
    CSCSITestUnitReady ready;
    if (transport->executeOnHandle(none.get(), ready)) return 8;
    unsigned char sector[512];
    CSCSIReadSectorCommand beyond(sector, 0x7FFFFFFF, 1);
    if (transport->executeOnHandle(handle.open(0, -1), beyond)) return 9;
    return 0;
}

int hang() {
    CSCSIExecWinMe transport(300);
    transport.init();
    if (!transport.isLoaded()) return 1;
    CSCSIInquiryCommand inquiry;
    const DWORD start = qh::test::monotonicMs();
    if (transport.executeOnHandle(reinterpret_cast<HANDLE>(256), inquiry)) return 2;
    const DWORD elapsed = qh::test::monotonicMs() - start;
    if (elapsed < 300 || elapsed > 10000) return 3;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 100;
    qh::test::LogCapture::instance();
    const std::wstring mode = argv[1];
    if (mode == L"missing") return missing();
    if (mode == L"broken") return broken();
    if (mode == L"noadapters") return noAdapters();
    if (mode == L"run") return run();
    if (mode == L"hang") return hang();
    return 101;
}
