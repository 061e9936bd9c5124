#pragma once

#include "Noncopyable.h"

#include <windows.h>

#include <string>

namespace vorn {

// Classifies the running Windows system into a platform type.
class CPlatformType : public CNoncopyable {
public:
    enum {
        E_PLATFORM_UNKNOWN = 0,
        E_PLATFORM_WIN98 = 2,
        E_PLATFORM_WIN98SE = 3,
        E_PLATFORM_WINME = 4,
        E_PLATFORM_NT4 = 5,
        E_PLATFORM_WIN2K = 6,  // no service pack, SP1 or SP2
        E_PLATFORM_WIN2K_SP3 = 7,
        E_PLATFORM_WIN2K_SP4 = 8,  // SP4 or later
        E_PLATFORM_WIN2003 = 9,
        E_PLATFORM_WINXP = 10,  // without SP2
        E_PLATFORM_WINXP_SP2 = 11,
        E_PLATFORM_VISTA = 12  // every 6.x
    };

    // Where the version facts come from: the system, or a table in tests.
    class IVersionSource {
    public:
        enum CSDResult {
            E_CSD_NO_KEY,    // the CurrentVersion key cannot be opened
            E_CSD_NO_VALUE,  // the key has no readable "CSDVersion" string
            E_CSD_READ       // value holds the text
        };
        virtual ~IVersionSource() = default;
        // As GetVersionExW: the structure's size field chooses the structure.
        virtual bool getVersionEx(OSVERSIONINFOW* info) = 0;
        virtual CSDResult readCSDVersion(std::wstring& value) = 0;
    };

    // The running system's answers (GetVersionExW and the registry).
    static IVersionSource& systemSource();

    int detect() { return detect(systemSource()); }
    int detectWinNTSP(int preliminaryType) { return detectWinNTSP(preliminaryType, systemSource()); }

    int detect(IVersionSource& source);
    int detectWinNTSP(int preliminaryType, IVersionSource& source);
};

}  // namespace vorn
