// The private area's full login and logout: the volumes prepared, the inner
// step, the drive's pulse through the utilities service so that Windows
// reads the area now presented, and the device update broadcast.

#include "q7/PrivateAreaImpl.h"

#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "LogHandler.h"
#include "PasswordDigest.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SDKUtils.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/SecureSessionExec.h"
#include "q7/UtilsImpl.h"

#include <memory>
#include <new>

using vorn::STATUS;

namespace q7 {

namespace {

int platformType() {
    return vorn::PlatformFactorySingleton::Instance()->getPlatformType();
}

// The working handle: with the lock flag an administrator's locked and
// dismounted volume of the address's letter, else a device handle.
class CWorkingHandle {
public:
    // Only a null drive and a failed lock set m_status; a handle that does not open leaves it at
    // kStatusOk. Callers therefore check status() first and isOpen() second. Each early return
    // still yields a fully constructed object, so the destructor runs and hands back whatever
    // m_volumes had taken.
    CWorkingHandle(vorn::CUFDImpl* drive, const vorn::CDomainAddress& address, bool lock)
        : m_drive(drive), m_own(drive), m_handle(nullptr), m_status(vorn::kStatusOk) {
        if (drive == nullptr) {
            m_status = vorn::kStatusCommunicationFailure;
            return;
        }
        m_admin = vorn::CSDKUtils::isAdmin();
        // Without administrator rights the lock flag has no effect: the code falls through to the
        // plain device handle and no volume is locked.
        if (lock && m_admin) {
            m_volumes.reset(new (std::nothrow) vorn::CDiskUtils(true));
            if (!m_volumes || !m_volumes->umountAllVolumes(drive, false)) {
                m_status = vorn::kStatusDeviceLockFailure;
                return;
            }
            // m_handle now refers to a handle obtained from m_volumes rather than to m_own. It may
            // be null when no volume matches the letter, which isOpen() reports as not open.
            m_handle = m_volumes->getVolumeByLetter(address.mountPoint[0]);
        } else {
            if (m_admin)
                m_own.openDrive(address.mountPoint);
            else
                m_own.open(0, -1);
            m_handle = &m_own;
        }
    }
    ~CWorkingHandle() { release(); }

    // The order matters: the volume handle is closed first, then the volumes are unlocked, and
    // only then is the object that supplied the handle destroyed. Clearing both pointers makes a
    // second call harmless, which login relies on because the destructor calls this again. After a
    // release get() must not be used.
    void release() {
        if (m_handle != nullptr) m_handle->close();
        if (m_volumes) m_volumes->unlockAllVolumes(m_drive);
        m_volumes.reset();
        m_handle = nullptr;
    }
    STATUS status() const { return m_status; }
    bool isOpen() const { return m_handle != nullptr && m_handle->isOpen(); }
    vorn::CDeviceHandle& get() { return *m_handle; }
    bool admin() const { return m_admin; }

private:
    vorn::CUFDImpl* m_drive;
    std::unique_ptr<vorn::CDiskUtils> m_volumes;
    vorn::CDeviceHandle m_own;
    vorn::CDeviceHandle* m_handle;
    STATUS m_status;
    bool m_admin = false;
};

// The result is null when the service is missing or of another class, so callers test it. The
// drive itself must not be null.
CUtilsImpl* utilitiesOf(vorn::CUFDImpl* drive) {
    return dynamic_cast<CUtilsImpl*>(drive->getService(vorn::CServiceImpl::makeServiceName(CUtilsImpl::SERVICE_TYPE)));
}

// Platforms on which a user without administrator rights gets an explicit volume flush before the
// area changes. Elsewhere such a user goes on without one.
bool limitedFlushPlatform(int platform) {
    return platform == vorn::CPlatformType::E_PLATFORM_WIN2K_SP4 ||
           platform == vorn::CPlatformType::E_PLATFORM_WIN2003 || platform == vorn::CPlatformType::E_PLATFORM_WINXP ||
           platform == vorn::CPlatformType::E_PLATFORM_WINXP_SP2;
}

}  // namespace

// Called last, once the working handle's scope has ended, and also after an inner login or logout
// that failed. The result of the open is ignored, so this step cannot change the status returned.
void CPrivateAreaImpl::reopenFix() {
    const int platform = platformType();
    if (platform != vorn::CPlatformType::E_PLATFORM_WINXP_SP2 && platform != vorn::CPlatformType::E_PLATFORM_VISTA)
        return;
    VEX_LOG_INFO("CDepositImpl::exitSafePartition - WIN_XP_SP2 fix");
    Sleep(0);
    vorn::CDeviceHandle second(getData());
    second.open(0, -1);
    second.close();
}

// Works in two stages: the inner block holds the working handle through validation, flush and
// inner login, and what follows needs that handle gone. Returns from inside the block skip the
// wait, the broadcast and reopenFix().
STATUS CPrivateAreaImpl::login(const vorn::CDomainAddress& address, const wchar_t* password, bool lock) {
    if (password == nullptr) return vorn::kStatusWrongParameters;
    if (getData() == nullptr) return vorn::kStatusCommunicationFailure;
    STATUS result = vorn::kStatusOk;
    {
        CWorkingHandle handle(getData(), address, lock);
        if (handle.status() != vorn::kStatusOk) return handle.status();
        const unsigned char domain = domainOf(address);
        if (!handle.isOpen()) {
            // Without a handle the domain is checked through the device, so that a bad address
            // gets its own status and only a valid one reports a communication failure.
            const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, DATA_DOMAIN);
            VEX_LOG_ERROR(valid != vorn::kStatusOk ? "CPrivateAreaImpl::login --- failed to validate domain"
                                                   : "CPrivateAreaImpl::login --- failed to open a handle to device");
            return valid != vorn::kStatusOk ? valid : vorn::kStatusCommunicationFailure;
        }
        const STATUS valid = CConfigServiceImpl::validateDomain(handle.get(), getData(), domain, DATA_DOMAIN);
        if (valid != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::login --- failed to validate domain");
            return valid;
        }
        vorn::CPasswordDigest digest(password);
        unsigned long words[4] = {};
        // True when the two sector counts match, so no public part remains: 1000 and 1000 give
        // true, 1000 and 400 give false. A failed query also counts as whole, which skips the
        // administrator's flush below.
        const bool whole = queryArea(handle.get(), domain, words) != vorn::kStatusOk || words[1] == words[0];
        if (handle.admin()) {
            if (!whole) vorn::CSDKUtils::flushHandle(handle.get().get());
        } else if (limitedFlushPlatform(platformType())) {
            // Unlike the administrator's flush, whose outcome is not looked at, a failure here
            // ends the login before anything is sent to open the area.
            const STATUS flushed = vorn::CSDKUtils::flushVolume(address.mountPoint);
            if (flushed != vorn::kStatusOk) return flushed;
        }
        {
            // The extra scope destroys the executor, and with it ends a session it opened itself,
            // while the handle is still open and before the pulse.
            TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::PRIVATE_AREA);
            result = login(handle.get(), address, digest.getDigest(), exec);
        }
        if (result == vorn::kStatusOk) {
            // A locked volume refuses other handles: released before the pulse.
            handle.release();
            CUtilsImpl* utilities = utilitiesOf(getData());
            // The area is already open here and is not closed again; the status only tells the
            // caller that the refresh did not happen.
            if (utilities == nullptr || utilities->pulse(address) != vorn::kStatusOk) {
                VEX_LOG_ERROR("CPrivateAreaImpl::login --- fs refresh fail");
                result = vorn::kStatusRefreshFailure;
            }
        }
    }
    // kStatusRefreshFailure still means an open area, so both results wait for access and then
    // announce the update. The wait uses a fresh handle because the working one was released.
    if (result == vorn::kStatusOk || result == vorn::kStatusRefreshFailure) {
        vorn::CDeviceHandle access(getData());
        access.open(0, -1);
        vorn::CSDKUtils::WaitForAccess(access);
        vorn::CSDKUtils::notifyDeviceUpdate(getData()->serialNumber(), 5, 0);
    }
    reopenFix();
    return result;
}

STATUS CPrivateAreaImpl::logout(const vorn::CDomainAddress& address, bool lock) {
    if (getData() == nullptr) return vorn::kStatusCommunicationFailure;
    STATUS result = vorn::kStatusOk;
    // Starts as true and is set from the drive before the inner logout, then used after the block
    // to decide on the pulse.
    bool whole = true;
    {
        CWorkingHandle handle(getData(), address, lock);
        if (handle.status() != vorn::kStatusOk) return handle.status();
        const unsigned char domain = domainOf(address);
        if (!handle.isOpen()) {
            const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, DATA_DOMAIN);
            VEX_LOG_ERROR(valid != vorn::kStatusOk ? "CPrivateAreaImpl::logout --- failed to validate domain"
                                                   : "CPrivateAreaImpl::logout --- failed to open a handle to device");
            return valid != vorn::kStatusOk ? valid : vorn::kStatusCommunicationFailure;
        }
        const STATUS valid = CConfigServiceImpl::validateDomain(handle.get(), getData(), domain, DATA_DOMAIN);
        if (valid != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::logout --- failed to validate domain");
            return valid;
        }
        if (handle.admin()) {
            vorn::CSDKUtils::flushHandle(handle.get().get());
        } else if (limitedFlushPlatform(platformType())) {
            const STATUS flushed = vorn::CSDKUtils::flushVolume(address.mountPoint);
            if (flushed != vorn::kStatusOk) return flushed;
        }
        unsigned long words[4] = {};
        // The same test as in login, taken while the area is still in its state before the logout.
        // A failed query gives true and so suppresses the pulse.
        whole = queryArea(handle.get(), domain, words) != vorn::kStatusOk || words[1] == words[0];
        result = logout(handle.get(), address);
        VEX_LOG_INFO(result == vorn::kStatusOk ? "CPrivateAreaImpl::logout --- success to logout from private area"
                                               : "CPrivateAreaImpl::logout --- failed to logout from private area");
    }
    // The working handle has been closed and its volumes unlocked by now, so the pulse does not
    // meet a locked volume. The service is required even when the area is the whole domain and no
    // pulse is sent.
    CUtilsImpl* utilities = utilitiesOf(getData());
    if (utilities == nullptr)
        result = vorn::kStatusRefreshFailure;
    else if (!whole && utilities->pulse(address) != vorn::kStatusOk)
        result = vorn::kStatusRefreshFailure;
    if (result == vorn::kStatusOk || result == vorn::kStatusRefreshFailure)
        vorn::CSDKUtils::notifyDeviceUpdate(getData()->serialNumber(), 6, 0);
    reopenFix();
    return result;
}

}  // namespace q7
