// Child of the platform tests: the administrator test and the version
// factory's mode in a fresh process.
//   PlatformChild admin <flags1> <flags2>
// sets the SDK flags to flags1 and asks isAdmin, then sets flags2 and asks
// again, then creates the version factory. Exit code: mode * 100 + first
// answer * 10 + second answer; 1 on bad arguments.
#include <cwchar>
#include <string>

#include "SDK.h"
#include "SDKUtils.h"
#include "VersionFactory.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || std::wstring(argv[1]) != L"admin") return 1;
    const unsigned int flags1 = static_cast<unsigned int>(wcstoul(argv[2], nullptr, 0));
    const unsigned int flags2 = static_cast<unsigned int>(wcstoul(argv[3], nullptr, 0));
    vorn::SDK::GetGlobals() = flags1;
    const int first = vorn::CSDKUtils::isAdmin() ? 1 : 0;
    vorn::SDK::GetGlobals() = flags2;
    const int second = vorn::CSDKUtils::isAdmin() ? 1 : 0;
    const int mode = vorn::VersionFactorySingleton::Instance()->getMode();
    return mode * 100 + first * 10 + second;
}
