#include "PlatformFactory.h"

#include "LogHandler.h"
#include "PlatformType.h"

#include <windows.h>

namespace vorn {

CPlatformFactory::CPlatformFactory()
    : m_platformType(CPlatformType().detect()), m_isIBMLaptop(detectIBMLaptop()), m_isWow64(detectWow64()) {
    VEX_LOG_INFO("Platform Type: %d", m_platformType);
    if (m_isIBMLaptop) {
        VEX_LOG_INFO("The Current Machine Is IBM Laptop");
    }
}

CPlatformFactory::~CPlatformFactory() {
    VEX_LOG_DEBUG("CPlatformFactory::~CPlatformFactory - destroyed");
}

bool CPlatformFactory::isWin98SEOrNT5() const {
    return m_platformType == CPlatformType::E_PLATFORM_WIN98SE ||
           (m_platformType >= CPlatformType::E_PLATFORM_WIN2K_SP3 && m_platformType <= CPlatformType::E_PLATFORM_VISTA);
}

bool CPlatformFactory::isNTFamily() const {
    return m_platformType < 1 || m_platformType > CPlatformType::E_PLATFORM_WINME;
}

bool CPlatformFactory::detectIBMLaptop() {
    static const wchar_t* const keys[] = {L"SOFTWARE\\IBM\\QConnect", L"SOFTWARE\\IBM\\TPHOTKEY"};
    for (const wchar_t* path : keys) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            return true;
        }
    }
    return false;
}

bool CPlatformFactory::detectWow64() {
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (kernel == nullptr) return false;
    IsWow64ProcessFn isWow64Process =
        reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    if (isWow64Process == nullptr) return false;
    BOOL wow64 = FALSE;
    return isWow64Process(GetCurrentProcess(), &wow64) && wow64 == TRUE;
}

}  // namespace vorn
