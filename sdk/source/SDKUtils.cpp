#include "SDKUtils.h"

#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SDK.h"

#include <windows.h>

#include <atomic>

namespace vorn {

namespace {

enum { E_ADMIN_UNKNOWN = 0, E_ADMIN_YES = 1, E_ADMIN_NO = 2 };
std::atomic<int> g_adminState{E_ADMIN_UNKNOWN};

}  // namespace

bool CSDKUtils::isAdmin() {
    const int platform = PlatformFactorySingleton::Instance()->getPlatformType();
    if (platform == CPlatformType::E_PLATFORM_VISTA) {
        g_adminState = E_ADMIN_YES;
        return true;
    }
    if (g_adminState != E_ADMIN_UNKNOWN) {
        return g_adminState == E_ADMIN_YES;
    }
    if (SDK::GetGlobals() & SDK::E_SDK_FLAG_NON_ADMIN) {
        g_adminState = E_ADMIN_NO;
        return false;
    }
    if (platform == CPlatformType::E_PLATFORM_WINME || platform == CPlatformType::E_PLATFORM_WIN98SE) {
        g_adminState = E_ADMIN_YES;
        return true;
    }
    HANDLE volume = CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
        g_adminState = E_ADMIN_NO;
        return false;
    }
    CloseHandle(volume);
    g_adminState = E_ADMIN_YES;
    return true;
}

}  // namespace vorn
