/*
 * Hands out the command executor and the disk interface that suit the process's rights. The mode
 * is fixed at construction, and each product is created under the lock on first need, then kept
 * for later calls.
 */
#include "VersionFactory.h"

#include "DeviceParams.h"
#include "DiskInterfaceSCSI.h"
#include "LogHandler.h"
#include "SDKUtils.h"
#include "UFD.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include <new>

namespace vorn {

CVersionFactory::CVersionFactory() : m_mode(CSDKUtils::isAdmin() ? E_MODE_ADMIN : E_MODE_NON_ADMIN) {}

// Any value other than E_MODE_ADMIN counts as the limited mode.
CVersionFactory::CVersionFactory(int mode) : m_mode(mode == E_MODE_ADMIN ? E_MODE_ADMIN : E_MODE_NON_ADMIN) {}

CVersionFactory::~CVersionFactory() {
    VEX_LOG_DEBUG("CVersionFactory::~CVersionFactory - destroyed");
}

CPrivateExec* CVersionFactory::getPrivateExec(const CDeviceParams* drive) {
    {
        CThreadMutexGuard guard(m_lock);
        if (m_exec.get() == nullptr) {
            if (m_mode == E_MODE_ADMIN)
                m_exec.reset(new (std::nothrow) CPrivateExecSCSI());
            else
                m_exec.reset(new (std::nothrow) CPrivateExecHID());
        }
    }
    if (m_mode == E_MODE_ADMIN) return m_exec.get();
    // In limited mode the result is never null: a null drive, a drive without the HID flag or a
    // failed allocation gets the refusing executor. In administrator mode a failed allocation does
    // give null.
    if (drive != nullptr && (drive->typeFlags() & CDeviceParams::TYPE_HID) != 0 && m_exec.get() != nullptr)
        return m_exec.get();
    return &m_notAllowed;
}

CPrivateExec* CVersionFactory::getPrivateExec(const CUFD& drive) {
    return getPrivateExec(drive.getImpl());
}

CDiskInterface* CVersionFactory::getDiskInterface(const CDeviceParams* drive) {
    CThreadMutexGuard guard(m_lock);
    // Only a real object is kept. A null result, as for a limited user with no drive or no traits
    // yet, is tried again on the next call.
    if (m_diskInterface.get() != nullptr) return m_diskInterface.get();
    if (m_mode == E_MODE_ADMIN) {
        m_diskInterface.reset(new (std::nothrow) CDiskInterfaceSCSI());
    } else if (drive != nullptr && drive->traits() != nullptr) {
        m_diskInterface.reset(drive->traits()->createDiskInterface());
    }
    return m_diskInterface.get();
}

CDiskInterface* CVersionFactory::getDiskInterface(const CUFD& drive) {
    return getDiskInterface(drive.getImpl());
}

}  // namespace vorn
