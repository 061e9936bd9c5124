#pragma once

#include "AutoPtr.h"
#include "Noncopyable.h"
#include "PrivateExec.h"
#include "Singleton.h"
#include "ThreadMutex.h"

namespace vorn {

class CDeviceParams;
class CDevicePollImpl;
class CDiskInterface;
class CUFD;

// Decides once per process whether the SDK runs in administrator mode and
// builds the objects that depend on it.
class CVersionFactory : public CNoncopyable {
public:
    enum { E_MODE_ADMIN = 1, E_MODE_NON_ADMIN = 2 };

    CVersionFactory();
    // With the mode given instead of tested.
    explicit CVersionFactory(int mode);
    ~CVersionFactory();

    int getMode() const { return m_mode; }

    // The executor of vendor commands for the drive: the SCSI executor for an
    // administrator; for a limited user the HID executor when the drive has
    // the HID flag, else the refusing executor. Owned by the factory.
    CPrivateExec* getPrivateExec(const CDeviceParams* drive);
    CPrivateExec* getPrivateExec(const CUFD& drive);
    // The sector-level disk interface, made for the first drive asked and
    // then shared: the SCSI interface for an administrator, else the one the
    // drive's family gives. Owned by the factory; null when none can be made.
    CDiskInterface* getDiskInterface(const CDeviceParams* drive);
    CDiskInterface* getDiskInterface(const CUFD& drive);

    // A new poll implementation owned by the caller (the platform factory's),
    // in both modes; null when it cannot be allocated.
    CDevicePollImpl* createPollImpl();

private:
    int m_mode;
    CThreadMutex m_lock;  // guards the creation of cached products
    TAutoPtr<CPrivateExec> m_exec;
    CPrivateExecNotAllowed m_notAllowed;
    TAutoPtr<CDiskInterface> m_diskInterface;
};

typedef TSimpleSingleton<CVersionFactory, 1> VersionFactorySingleton;

}  // namespace vorn
