#pragma once

#include "AutoPtr.h"
#include "Noncopyable.h"
#include "Singleton.h"
#include "ThreadMutex.h"

namespace vorn {

class CDeviceEvent;
class CDevicePollImpl;
class CDevicePath;
class CHIDExec;
class CMaskConvert;
class CRegistryAnalizer;
class CSCSIExec;

// Keeps the platform type of the running system and the facts detected with it.
// Created once per process by the SDK's first initialisation.
class CPlatformFactory : public CNoncopyable {
public:
    CPlatformFactory();
    ~CPlatformFactory();

    int getPlatformType() const { return m_platformType; }
    bool isIBMLaptop() const { return m_isIBMLaptop; }
    bool isWow64() const { return m_isWow64; }
    // Windows 98 SE, or Windows 2000 SP3 and later.
    bool isWin98SEOrNT5() const;
    // False only for the Windows 9x types.
    bool isNTFamily() const;

    // The SCSI transport of the platform (the maker's driver on Windows 98 and
    // 98 SE, ASPI on Windows Me, pass-through elsewhere), made on first use.
    CSCSIExec* getSCSIExec();
    // The HID transport (one per process), made on first use.
    CHIDExec* getHIDExec();
    // The drive-mask converter, made on first use.
    CMaskConvert* getMaskConvert();
    // The path resolver of a path index 0 to 7 (the Windows 98 form on 98 and
    // 98 SE, the Windows Me form on Me, the Windows 2000 form elsewhere), made
    // on first use and built with its index; null for another index.
    CDevicePath* getDevicePath(int index);
    // The registry analyser (Windows 2000 and XP, or Vista and later), made on
    // first use; null, with an assertion, before Windows 2000.
    CRegistryAnalizer* createRegistryAnalizer();

    // A new connect event owned by the caller: the Windows form with interval
    // 0 on Windows 98 and 98 SE, the Windows Me form, the Windows form with
    // interval 8 on Windows 2000 and later; null (asserted) elsewhere.
    CDeviceEvent* createDeviceEventConnect();
    // A new disconnect event owned by the caller.
    CDeviceEvent* createDeviceEventDisconnect();
    // A new poll implementation (the poll window) owned by the caller.
    CDevicePollImpl* CreateHIDPollImpl();

    // True when HKLM "SOFTWARE\IBM\QConnect" or "SOFTWARE\IBM\TPHOTKEY" can be opened for reading.
    static bool detectIBMLaptop();
    // True only when IsWow64Process exists and reports TRUE for this process.
    static bool detectWow64();

private:
    CThreadMutex m_lock;  // guards the creation of cached products
    int m_platformType;
    bool m_isIBMLaptop;
    bool m_isWow64;
    TAutoPtr<CSCSIExec> m_scsiExec;
    TAutoPtr<CMaskConvert> m_maskConvert;
    TAutoPtr<CHIDExec> m_hidExec;
    enum { DEVICE_PATH_COUNT = 8 };
    TAutoPtr<CDevicePath> m_devicePaths[DEVICE_PATH_COUNT];
    TAutoPtr<CRegistryAnalizer> m_registryAnalizer;
};

typedef TSimpleSingleton<CPlatformFactory, 1> PlatformFactorySingleton;

}  // namespace vorn
