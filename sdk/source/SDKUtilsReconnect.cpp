// The starters of transparent reconnections, the switch of a limited user's
// smart drive to private-command mode, the receiver of announced
// reconnections, and the mapping of drive letters to domains.

#include "CallbackProxy.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "Q7TransparentReconnect.h"
#include "RegistryAnalizer.h"
#include "SDKUtils.h"
#include "StatusCallbackSynchronizer.h"
#include "TransparentReconnectKinds.h"
#include "TransparentReconnectRegisterFactory.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"

#include "sysdev/SysDev.h"

#include <cwchar>
#include <new>
#include <vector>

namespace vorn {

namespace {

// Both time-outs are in seconds, unlike the margin below.
const int kPrivateCommandsTimeout = 100;
const int kPrivateCommandsLaptopTimeout = 140;
// Beyond the reconnection's own time-out: the pop-up closing and the report.
const DWORD kReportMarginMs = 30000;

int platformType() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

CTransparentReconnectionsManager* manager() {
    return TransparentReconnectionsManagerSingleton::Instance();
}

// A report of onDone (0) on a thread of its own.
class CDoneReport : public CFunctionCallWrapper {
public:
    explicit CDoneReport(CStatusCallback* callback) : m_callback(callback), m_owned(false) {
        // When the callback yields a share, the report uses and owns that share, so it no longer
        // depends on the caller's object. Otherwise the raw pointer is kept, and the callback must
        // stay alive until onDone has run on the other thread.
        CStatusCallback* share = CStatusCallbackSynchronizer::shareOf(callback);
        if (share != nullptr) {
            m_callback = share;
            m_owned = true;
        }
    }
    ~CDoneReport() override {
        // Runs when the functor is deleted, either by its thread or by startFunctor when no thread
        // could be started, so the share is freed in both cases.
        if (m_owned) delete m_callback;
    }
    void invoke() override { CStatusCallbackSafeProxy(m_callback).onDone(kStatusOk); }

private:
    CStatusCallback* m_callback;
    bool m_owned;
};

// Administrators on Windows 98 SE, Me and 2000 SP3 and later, and drives
// with the volume of the flag, need no reconnection.
bool needsNoReconnection(CUFDImpl* device, unsigned int flag) {
    const int type = platformType();
    // The range test relies on the order of the platform constants: a value inserted between 2000
    // SP3 and Vista is included automatically.
    const bool platform = type == CPlatformType::E_PLATFORM_WIN98SE || type == CPlatformType::E_PLATFORM_WINME ||
                          (type >= CPlatformType::E_PLATFORM_WIN2K_SP3 && type <= CPlatformType::E_PLATFORM_VISTA);
    // Either condition is enough. A limited user on XP fails the first but still needs no
    // reconnection if the drive has the flagged volume. The device is dereferenced unchecked, so
    // callers must rule out null first.
    return (CSDKUtils::isAdmin() && platform) || (device->typeFlags() & flag) != 0;
}

// The drive-letter list of the device, grown once; false on a second failure.
bool letterList(CUFDImpl* device, std::vector<wchar_t>& list) {
    unsigned int length = 256;
    list.assign(length, 0);
    // The length goes in as the buffer size and comes back as the size needed, which the second
    // assign uses.
    STATUS status = CSDKUtils::driveMaskToString(device->driveLetters(), list.data(), length);
    if (status == kStatusBufferTooSmall) {
        list.assign(length, 0);
        status = CSDKUtils::driveMaskToString(device->driveLetters(), list.data(), length);
    }
    return status != kStatusBufferTooSmall;
}

// Registers a reconnection of the kind that owns the handle; the handle is
// deleted when the reconnection cannot be made.
template <class Kind>
bool registerHandleKind(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
                        bool synchronous, CStatusCallback* callback, const unsigned long* data) {
    // The handle is consumed on every path, so the caller must not use it after the call, whatever
    // the result. Deleting a null handle is harmless.
    if (device == nullptr) {
        delete handle;
        return false;
    }
    CTransparentReconnect* reconnection =
        new (std::nothrow) Kind(handle, device, timeoutSeconds, commandFlag, 1, callback, data);
    if (reconnection == nullptr) {
        delete handle;
        return false;
    }
    // The serial number is the key under which the manager files the reconnection; the synchronous
    // flag decides whether this call waits for its outcome.
    return manager()->Register(reconnection, device->serialNumber(), synchronous);
}

}  // namespace

// This and the next two starters differ only in the kind of reconnection they name; the ownership
// of the handle and the failure results come from registerHandleKind.
bool CSDKUtils::registerDetachAttach(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                     unsigned char commandFlag, bool synchronous, CStatusCallback* callback,
                                     const unsigned long* data) {
    return registerHandleKind<CTransparentReconnectDetachAttach>(handle, device, timeoutSeconds, commandFlag,
                                                                 synchronous, callback, data);
}

bool CSDKUtils::registerDetachAttachAfterSetCD(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                               unsigned char commandFlag, bool synchronous, CStatusCallback* callback,
                                               const unsigned long* data) {
    return registerHandleKind<CTransparentReconnectDetachAttachAfterSetCD>(handle, device, timeoutSeconds, commandFlag,
                                                                           synchronous, callback, data);
}

bool CSDKUtils::registerSwapToDisk(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                   unsigned char commandFlag, bool synchronous, CStatusCallback* callback,
                                   const unsigned long* data) {
    return registerHandleKind<CTransparentReconnectSwapToDisk>(handle, device, timeoutSeconds, commandFlag, synchronous,
                                                               callback, data);
}

// This kind takes no handle, so a failure leaves nothing to clean up here.
bool CSDKUtils::registerNonAdmin(CUFDImpl* device, int timeoutSeconds, bool synchronous, CStatusCallback* callback) {
    if (device == nullptr) return false;
    CTransparentReconnect* reconnection =
        new (std::nothrow) CQ7TransparentReconnectNonAdmin(device, timeoutSeconds, callback);
    if (reconnection == nullptr) return false;
    return manager()->Register(reconnection, device->serialNumber(), synchronous);
}

bool CSDKUtils::registerDisableEnableReconnect(CDeviceHandle* handle, CUFDImpl* device) {
    // Closed before the device is checked, so the handle ends up closed even when the call fails.
    // Only the system handle is given up: the reconnection receives null, and the handle object
    // stays with the caller, unlike in the starters above.
    if (handle != nullptr && handle->isOpen()) handle->close();
    if (device == nullptr) return false;
    CTransparentReconnect* reconnection =
        new (std::nothrow) CTransparentReconnectDisableEnableAnyDevice(nullptr, device, 40, 0, 1, nullptr, nullptr);
    if (reconnection == nullptr) return false;
    // Always synchronous, so the caller is blocked until the reconnection has ended or was
    // refused.
    return manager()->Register(reconnection, device->serialNumber(), true);
}

bool CSDKUtils::reconnectAsync(TDeviceHandlePtr& holder, CUFDImpl* device, CStatusCallback* callback) {
    if (device == nullptr) return false;
    // Decided before the holder is touched: when no reconnection is needed, the caller keeps its
    // handle, and an empty holder is no error.
    if (needsNoReconnection(device, CDeviceParams::TYPE_REMOVABLE)) {
        // The report comes from another thread, so callers see onDone arrive asynchronously here
        // too. If the report can't be allocated, startFunctor gets null and returns false.
        if (callback != nullptr) return startFunctor(new (std::nothrow) CDoneReport(callback));
        return true;
    }
    if (holder.get() == nullptr) return false;
    // The run owns the handle from here on (and deletes it when refused):
    // the holder keeps no pointer to it.
    CDeviceHandle* handle = holder.release();
    holder.reset();
    if (platformType() == CPlatformType::E_PLATFORM_WINME) {
        // The absence of a callback makes the registration synchronous: with nobody to notify, the
        // return value has to carry the outcome. With a callback, true only says that the
        // reconnection was accepted.
        return registerDetachAttach(handle, device, 40, 0, callback == nullptr, callback, nullptr);
    }
    return registerSwapToDisk(handle, device, 40, 0, callback == nullptr, callback, nullptr);
}

bool CSDKUtils::detachAttachAsync(TDeviceHandlePtr& holder, CUFDImpl* device, CStatusCallback* callback) {
    if (device == nullptr) return false;
    if (needsNoReconnection(device, CDeviceParams::TYPE_CDROM)) {
        if (callback != nullptr) return startFunctor(new (std::nothrow) CDoneReport(callback));
        return true;
    }
    if (holder.get() == nullptr) return false;
    CDeviceHandle* handle = holder.release();
    holder.reset();
    // As in reconnectAsync, the handle now belongs to the reconnection, and a null callback makes
    // this call wait.
    return registerDetachAttach(handle, device, 20, 1, callback == nullptr, callback, nullptr);
}

bool CSDKUtils::enablePrivateCommands(CUFDImpl* device) {
    if (device == nullptr) return false;
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    const int timeout = factory->isIBMLaptop() ? kPrivateCommandsLaptopTimeout : kPrivateCommandsTimeout;
    const int type = factory->getPlatformType();
    if (type >= CPlatformType::E_PLATFORM_WIN2K_SP4 && type <= CPlatformType::E_PLATFORM_WINXP_SP2) {
        std::vector<wchar_t> list;
        // A failure to list the letters stops the switch before anything has been flushed or
        // registered.
        if (!letterList(device, list)) return false;
        for (const wchar_t* root = list.data(); *root != 0; root += std::wcslen(root) + 1) {
            if (sysdev::GetDriveTypeW(root) != DRIVE_REMOVABLE) continue;
            if (isAdmin()) {
                CDeviceHandle volume(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
                // The results of both flushes are ignored: a volume that can't be opened or
                // flushed doesn't hold up the switch. An administrator flushes through a device
                // handle on the volume, a limited user through the root path.
                if (volume.openDrive(root) != INVALID_HANDLE_VALUE) flushHandle(volume.get());
                volume.close();
            } else {
                flushVolume(root);
            }
        }
    }
    CStatusCallbackSynchronizer synchronizer;
    // Stays an error when the registration is refused, so the final test covers that case without
    // a branch of its own.
    STATUS status = kStatusErrorOccured;
    // The run shares the synchroniser's state: a wait that gives up leaves it
    // nothing dead to report to.
    if (registerNonAdmin(device, timeout, false, &synchronizer)) {
        // The margin lets the reconnection's own time-out expire and report first: 100 s gives a
        // wait of 130,000 ms, and 140 s gives 170,000 ms.
        status = synchronizer.wait(static_cast<DWORD>(timeout) * 1000u + kReportMarginMs);
    }
    VEX_LOG_DEBUG("CSDKUtils::enablePrivateCommands - return from TransparentReconnect NonAdmin with %s",
                  status == kStatusOk ? L"success" : L"failed");
    return status == kStatusOk;
}

STATUS CSDKUtils::UpdateDomainIndexByMountPointMap(unsigned char lun, unsigned char domainIndex, CUFDImpl* device,
                                                   wchar_t& letter) {
    VEX_LOG_DEBUG("CSDKUtils::UpdateDomainIndexByMountPointMap --- enter");
    if (device == nullptr) return kStatusWrongParameters;
    std::vector<wchar_t> list;
    letterList(device, list);
    CRegistryAnalizer* analyser = PlatformFactorySingleton::Instance()->createRegistryAnalizer();
    for (const wchar_t* root = list.data(); *root != 0; root += std::wcslen(root) + 1) {
        wchar_t upper = root[0];
        if (upper >= L'a' && upper <= L'z') upper = static_cast<wchar_t>(upper - L'a' + L'A');
        const unsigned char mapped = device->findMountPoint(upper);
        // The first half of the test keeps a domain index of 255 from matching an unmapped letter.
        // A letter already mapped to the wanted domain is accepted without asking for its LUN.
        // Later matches overwrite earlier ones: if E is already mapped to the domain and F is
        // found on the LUN, the caller gets F.
        if (mapped != NO_DOMAIN && mapped == domainIndex) {
            letter = upper;
            continue;
        }
        const unsigned char unit = analyser != nullptr ? analyser->getLunOfDrive(upper) : 255;
        // 255 stands both for a missing analyser and for a failed lookup. The whole call ends
        // here, but mappings added for earlier letters remain, and so does any letter already
        // stored.
        if (unit == 255) {
            VEX_LOG_DEBUG("CSDKUtils::UpdateDomainIndexByMountPointMap --- failed to get lun %d by drive letter %c",
                          255, upper);
            return kStatusInternalError;
        }
        if (unit != lun) continue;
        // A letter on the right LUN that belongs to another domain keeps its mapping, yet it is
        // still handed back through the letter parameter.
        if (mapped != NO_DOMAIN) {
            VEX_LOG_DEBUG(
                "CSDKUtils::UpdateDomainIndexByMountPointMap --- domain index %d is already mapped by mount point %c",
                static_cast<int>(mapped), upper);
        } else {
            device->addMountPoint(upper, domainIndex);
        }
        letter = upper;
    }
    VEX_LOG_DEBUG("CSDKUtils::UpdateDomainIndexByMountPointMap --- exit");
    return kStatusOk;
}

void CSDKUtils::startRemoteReconnect(CUFDImpl* device, int code, unsigned long updateWord) {
    if (device == nullptr) return;
    // The handle is created but not opened here. If the allocation fails, the creator is still
    // called, with null.
    CDeviceHandle* handle = new (std::nothrow)
        CDeviceHandle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const int timeout = platformType() == CPlatformType::E_PLATFORM_WINME ? 30 : 60;
    TransparentReconnectRegisterFactory::Creator creator =
        TransparentReconnectRegisterFactorySingleton::Instance()->find(code);
    // No creator is registered for this code, so nothing will take over the handle and it has to
    // be deleted here. Otherwise it passes to the creator along with the update word.
    if (creator == nullptr) {
        delete handle;
        return;
    }
    creator(device, timeout, handle, updateWord);
}

}  // namespace vorn
