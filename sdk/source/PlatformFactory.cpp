/*
 * Detects the platform once in the constructor, then chooses the SCSI transport, path resolvers
 * and registry analyser by it. Each product is built on first request under one shared lock and
 * cached, and later calls hand out the same object, so callers must not delete it. Allocation uses
 * nothrow new, so a request can return null and callers have to check.
 */
#include "PlatformFactory.h"

#include "DevicePath.h"
#include "HIDExecWin.h"
#include "LogHandler.h"
#include "MaskConvert.h"
#include "PlatformType.h"
#include "RegistryAnalizerImplVista.h"
#include "SCSIExecWin2k.h"
#include "SCSIExecWin98.h"
#include "SCSIExecWinMe.h"

#include <windows.h>

#include <new>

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
    // The range follows the type numbers, not release dates: 7 to 12 covers 2000 SP3 and SP4,
    // 2003, XP and Vista, while 2000 below SP3 (6) is left out.
    return m_platformType == CPlatformType::E_PLATFORM_WIN98SE ||
           (m_platformType >= CPlatformType::E_PLATFORM_WIN2K_SP3 && m_platformType <= CPlatformType::E_PLATFORM_VISTA);
}

bool CPlatformFactory::isNTFamily() const {
    // An unknown platform counts as NT: 0 gives true, 98 to Me (2 to 4) give false and NT4 (5)
    // gives true.
    return m_platformType < 1 || m_platformType > CPlatformType::E_PLATFORM_WINME;
}

CSCSIExec* CPlatformFactory::getSCSIExec() {
    CThreadMutexGuard guard(m_lock);
    if (m_scsiExec.get() == nullptr) {
        switch (m_platformType) {
            case CPlatformType::E_PLATFORM_WIN98:
            case CPlatformType::E_PLATFORM_WIN98SE:
                m_scsiExec.reset(new (std::nothrow) CSCSIExecWin98());
                break;
            case CPlatformType::E_PLATFORM_WINME:
                m_scsiExec.reset(new (std::nothrow) CSCSIExecWinMe());
                break;
            // Unknown types land here together with the NT ones, in line with isNTFamily.
            default:
                m_scsiExec.reset(new (std::nothrow) CSCSIExecWin2k());
                break;
        }
    }
    return m_scsiExec.get();
}

CHIDExec* CPlatformFactory::getHIDExec() {
    CThreadMutexGuard guard(m_lock);
    if (m_hidExec.get() == nullptr) m_hidExec.reset(new (std::nothrow) CHIDExecWin());
    return m_hidExec.get();
}

CMaskConvert* CPlatformFactory::getMaskConvert() {
    CThreadMutexGuard guard(m_lock);
    if (m_maskConvert.get() == nullptr) m_maskConvert.reset(new (std::nothrow) CMaskConvertWin());
    return m_maskConvert.get();
}

CDevicePath* CPlatformFactory::getDevicePath(int index) {
    if (index < 0 || index >= DEVICE_PATH_COUNT) return nullptr;
    TAutoPtr<CDevicePath>& slot = m_devicePaths[index];
    if (slot.get() == nullptr) {
        CThreadMutexGuard guard(m_lock);
        // The slot is tested again under the lock because another thread may have filled it while
        // this one waited; without this the reset would replace a resolver already handed out.
        if (slot.get() == nullptr) {
            switch (m_platformType) {
                case CPlatformType::E_PLATFORM_WIN98:
                case CPlatformType::E_PLATFORM_WIN98SE:
                    slot.reset(new (std::nothrow) CDevicePathWin98(index));
                    break;
                case CPlatformType::E_PLATFORM_WINME:
                    slot.reset(new (std::nothrow) CDevicePathWinMe(index));
                    break;
                default:
                    slot.reset(new (std::nothrow) CDevicePathWin2k(index));
                    break;
            }
        }
    }
    return slot.get();
}

CRegistryAnalizer* CPlatformFactory::createRegistryAnalizer() {
    CThreadMutexGuard guard(m_lock);
    if (m_registryAnalizer.get() == nullptr) {
        // Vista has to be tested first, since 12 also satisfies the second test. Types 6 to 11,
        // 2003 included, take the older form.
        if (m_platformType >= CPlatformType::E_PLATFORM_VISTA) {
            m_registryAnalizer.reset(new (std::nothrow) CRegistryAnalizerImplVista(m_platformType));
        } else if (m_platformType >= CPlatformType::E_PLATFORM_WIN2K) {
            m_registryAnalizer.reset(new (std::nothrow) CRegistryAnalizerImpl(m_platformType));
        } else {
            // A string literal is never null, so its negation is false and the assertion fails
            // with the text in its expression. Windows 98, Me, NT4 and unknown systems end here.
            vex_assert(!"OS not supported");
        }
    }
    return m_registryAnalizer.get();
}

bool CPlatformFactory::detectIBMLaptop() {
    static const wchar_t* const keys[] = {L"SOFTWARE\\IBM\\QConnect", L"SOFTWARE\\IBM\\TPHOTKEY"};
    // Either key is enough. Only its presence matters, so the handle is closed at once and no
    // value is read.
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
    // Looked up at run time because a direct import would keep the module from loading on systems
    // whose kernel32 lacks the function.
    IsWow64ProcessFn isWow64Process =
        reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    if (isWow64Process == nullptr) return false;
    BOOL wow64 = FALSE;
    return isWow64Process(GetCurrentProcess(), &wow64) && wow64 == TRUE;
}

}  // namespace vorn
