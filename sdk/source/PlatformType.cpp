/*
 * Maps the Windows version to one of the platform type numbers. detect asks the source for the
 * version numbers and, for Windows 2000 and XP, goes on to detectWinNTSP, which refines the type
 * from the service pack text. Both get their facts through IVersionSource, whose system form here
 * answers from GetVersionExW and the registry. Version numbers that match no case come out as
 * E_PLATFORM_UNKNOWN.
 */
#include "PlatformType.h"

#include "LogHandler.h"
#include "RegKey.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

// GetVersionExW recognises the structure by its size field, so a different packing would make the
// call fail.
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "extended version structure");
static_assert(sizeof(OSVERSIONINFOW) == 276, "basic version structure");

namespace vorn {

namespace {

class CSystemVersionSource : public CPlatformType::IVersionSource {
public:
    bool getVersionEx(OSVERSIONINFOW* info) override { return GetVersionExW(info) != FALSE; }

    CSDResult readCSDVersion(std::wstring& value) override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return E_CSD_NO_KEY;
        }
        CRegKey closer(key);
        CSDResult result = E_CSD_NO_VALUE;
        DWORD type = 0;
        DWORD size = 0;
        // The first query passes no buffer and learns only the type and the size in bytes; a value
        // that is not a string counts as no value.
        if (RegQueryValueExW(key, L"CSDVersion", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // Registry strings need not end in a zero. The size is in bytes, so 30 bytes give 15 +
            // 1 characters, and the extra zero ends the text.
            std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
            if (RegQueryValueExW(key, L"CSDVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
                ERROR_SUCCESS) {
                value.assign(buffer.data());
                result = E_CSD_READ;
            }
        }
        return result;
    }
};

}  // namespace

CPlatformType::IVersionSource& CPlatformType::systemSource() {
    static CSystemVersionSource source;
    return source;
}

int CPlatformType::detect(IVersionSource& source) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    OSVERSIONINFOW* basic = reinterpret_cast<OSVERSIONINFOW*>(&info);
    if (!source.getVersionEx(basic)) {
        // Systems that reject the extended size get a second try with the basic one, on a cleared
        // structure. That is enough, since the code below reads only fields of the basic part.
        info = OSVERSIONINFOEXW();
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!source.getVersionEx(basic)) {
            return E_PLATFORM_UNKNOWN;
        }
    }

    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (info.dwMajorVersion != 4) return E_PLATFORM_UNKNOWN;
        // Windows 98 SE reports " A " as its CSD text, which puts the letter at index 1.
        if (info.dwMinorVersion == 10) return info.szCSDVersion[1] == L'A' ? E_PLATFORM_WIN98SE : E_PLATFORM_WIN98;
        if (info.dwMinorVersion == 90) return E_PLATFORM_WINME;
        return E_PLATFORM_UNKNOWN;
    }
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // NT 3.x is counted as NT4 as well.
        if (info.dwMajorVersion <= 4) return E_PLATFORM_NT4;
        if (info.dwMajorVersion == 5) {
            switch (info.dwMinorVersion) {
                case 0:
                    return detectWinNTSP(E_PLATFORM_WIN2K, source);
                case 1:
                    return detectWinNTSP(E_PLATFORM_WINXP, source);
                case 2:
                    return E_PLATFORM_WIN2003;
                default:
                    return E_PLATFORM_UNKNOWN;
            }
        }
        if (info.dwMajorVersion == 6) return E_PLATFORM_VISTA;
    }
    return E_PLATFORM_UNKNOWN;
}

int CPlatformType::detectWinNTSP(int preliminaryType, IVersionSource& source) {
    std::wstring csd;
    switch (source.readCSDVersion(csd)) {
        case IVersionSource::E_CSD_NO_KEY:
            return E_PLATFORM_WIN2K;
        case IVersionSource::E_CSD_NO_VALUE:
            return preliminaryType;
        case IVersionSource::E_CSD_READ:
            break;
    }
    if (csd.empty()) {
        VEX_LOG_ERROR("CPlatformType::detectWinNTSP - CSDVersion registry key is empty");
        vex_assert(0);
        return E_PLATFORM_UNKNOWN;
    }
    // The number follows the last blank: in "Service Pack 3" that blank is at index 12, so _wtoi
    // starts at 13 and gives 3, which makes Windows 2000 E_PLATFORM_WIN2K_SP3. Text without a
    // blank keeps the preliminary type.
    const size_t blank = csd.rfind(L' ');
    if (blank == std::wstring::npos) {
        VEX_LOG_ERROR("CPlatformType::detectWinNTSP - failed to parse CSDVersion registry key");
        return preliminaryType;
    }
    const int n = _wtoi(csd.c_str() + blank + 1);
    if (preliminaryType == E_PLATFORM_WIN2K) {
        if (n <= 0) return E_PLATFORM_WIN2K_SP4;
        if (n <= 2) return E_PLATFORM_WIN2K;
        if (n == 3) return E_PLATFORM_WIN2K_SP3;
        return E_PLATFORM_WIN2K_SP4;
    }
    if (preliminaryType == E_PLATFORM_WINXP) {
        return n == 2 ? E_PLATFORM_WINXP_SP2 : E_PLATFORM_WINXP;
    }
    return preliminaryType;
}

}  // namespace vorn
