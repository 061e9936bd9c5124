// A second process on the simulated drives of the transport tests.
//   read <letter> <lba> <count> <seed>    0 when the sectors hold the pattern, 1 when not, 2 on failure
//   write <letter> <lba> <count> <seed>   writes the pattern; 0, or 2 on failure
//   refused <letter>                      as a limited user (SDK flag 0x800): 0 when the command is refused
//   allowed <letter>                      as an administrator: 0 when the command succeeds
//   waitready <letter>                    as a limited user: 0 when WaitForReady reports ready
//   admin [flag]                          1 when the administrator test passes (with SDK flag 0x800), else 0

#include "DeviceHandle.h"
#include "DiskInterfaceSCSI.h"
#include "PrivateExec.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SdkSimSupport.h"
#include "VEXCommands.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace vorn;

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 3;
    const std::wstring mode = argv[1];
    if (mode == L"admin") {
        if (argc > 2 && std::wstring(argv[2]) == L"flag") SDK::GetGlobals() |= SDK::E_SDK_FLAG_NON_ADMIN;
        return CSDKUtils::isAdmin() ? 1 : 0;
    }
    if (argc < 3) return 3;
    const wchar_t letter = argv[2][0];
    if (mode == L"refused" || mode == L"waitready") SDK::GetGlobals() |= SDK::E_SDK_FLAG_NON_ADMIN;

    CDeviceParams drive;
    sdktest::describe(drive, letter, &sdktest::families().vex, L"4.70");
    CDeviceHandle handle(&drive);

    if (mode == L"waitready") return CSDKUtils::WaitForReady(handle) ? 0 : 1;
    if (mode == L"refused" || mode == L"allowed") {
        CVEXGetConfigurationCommand command;
        const bool done = executePrivateCommand(handle, command);
        return (mode == L"refused") != done ? 0 : 1;
    }
    if (argc < 6) return 3;
    const unsigned long lba = std::wcstoul(argv[3], nullptr, 10);
    const unsigned char count = static_cast<unsigned char>(std::wcstoul(argv[4], nullptr, 10));
    const unsigned int seed = static_cast<unsigned int>(std::wcstoul(argv[5], nullptr, 10));
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return 2;
    CDiskInterfaceSCSI disk;
    std::vector<unsigned char> expected = sdktest::pattern(count * 512u, seed);
    if (mode == L"write") return disk.writeSectors(handle, expected.data(), lba, count) == 0 ? 0 : 2;
    std::vector<unsigned char> data(count * 512u);
    if (disk.readSectors(handle.get(), data.data(), lba, count) != 0) return 2;
    return data == expected ? 0 : 1;
}
