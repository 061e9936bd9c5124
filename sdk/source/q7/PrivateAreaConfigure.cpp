// Creating, resizing and removing the private area: the drive's configure
// command inside a private-area session, then the private area formatted
// from inside (login, format, logout) and the public area formatted with the
// drive's pulse, each format reporting into its share of the progress.

#include "q7/PrivateAreaImpl.h"

#include "CallbackProxy.h"
#include "DepositConfig.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "PasswordDigest.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "Q7PACommands.h"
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

// Null when there is no drive, no such service or a service of another class. runConfigure treats
// that like a failed write protection query.
CUtilsImpl* utilitiesOf(vorn::CUFDImpl* drive) {
    return drive == nullptr ? nullptr
                            : dynamic_cast<CUtilsImpl*>(
                                  drive->getService(vorn::CServiceImpl::makeServiceName(CUtilsImpl::SERVICE_TYPE)));
}

// A new device handle of the drive, opened by the address's letter for an
// administrator and on the first device path otherwise; null when it does
// not open.
vorn::CDeviceHandle* openWorkingHandle(vorn::CUFDImpl* drive, const vorn::CDomainAddress& address) {
    if (drive == nullptr) return nullptr;
    // The unique_ptr frees the handle if it does not open; release() passes an open one to the
    // caller, who then owns it.
    std::unique_ptr<vorn::CDeviceHandle> handle(new (std::nothrow) vorn::CDeviceHandle(
        drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!handle) return nullptr;
    const HANDLE opened = vorn::CSDKUtils::isAdmin() ? handle->openDrive(address.mountPoint) : handle->open(0, -1);
    return opened == INVALID_HANDLE_VALUE ? nullptr : handle.release();
}

const wchar_t* outcome(bool ok) {
    return ok ? L"ok" : L"fail";
}

}  // namespace

// Checks everything it can before it changes the drive: domain, current layout, requested size,
// write protection and login state. Only then does it send the configure command and format. The
// handle is a reference to the caller's pointer because lifting write protection replaces it;
// after a failed reopen it is empty. The text is filled for some failures only and stays empty for
// the others.
STATUS CPrivateAreaImpl::runConfigure(vorn::TOwnedPtr<vorn::CDeviceHandle>& handle, const vorn::CDomainAddress& address,
                                      const vorn::CPrivateAreaConfig& config, vorn::CProgressCallback* progress,
                                      bool force, bool format, std::wstring& text) {
    if (!handle || !handle->isOpen() || getData() == nullptr) {
        text = L"failed to open handle to device";
        return vorn::kStatusCommunicationFailure;
    }
    if (config.getPassword() == nullptr) return vorn::kStatusWrongParameters;
    const unsigned char domain = domainOf(address);
    // The drive must confirm a data domain before anything is changed, as the steps below
    // reconfigure and may format it.
    const STATUS valid = CConfigServiceImpl::validateDomain(*handle, getData(), domain, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to validate the domain");
        return valid;
    }
    unsigned long words[4] = {};
    if (queryArea(*handle, domain, words) != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to open handle to device");
        text = L"failed to open handle to device";
        return vorn::kStatusCommunicationFailure;
    }
    // The first word is the size of the whole domain and the second that of its present private
    // area, both in sectors. A total of 0 is refused because the progress split below divides by
    // it.
    const unsigned long long total = words[0], current = words[1];
    if (total == 0) {
        VEX_LOG_ERROR("CPrivateAreaImpl::configure --- the drive reports a domain of 0 sectors");
        return vorn::kStatusCommunicationFailure;
    }

    const unsigned long long requested = config.getSize();
    unsigned long long rounded = 0;
    // A size of 0 asks for no private area, so there is nothing to round and rounded stays 0.
    if (requested != 0) {
        const STATUS status = getClosestValidSize(*handle, address, requested, rounded);
        if (status != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to round size");
            text = L"failed to round size";
            // A size of more than 32 bits of sectors is the caller's error.
            return status == vorn::kStatusWrongParameters ? status : vorn::kStatusErrorOccured;
        }
    }
    const unsigned long long sectors = rounded / 512ULL;
    // The configure command takes the sector count as an unsigned long, which has 32 bits on
    // Windows, so a larger count would be cut off by the cast below.
    if (sectors > 0xFFFFFFFFULL) return vorn::kStatusWrongParameters;
    // The private area takes the whole domain. The bound of 2^41 bytes equals 2^32 sectors of 512
    // bytes, the first count that no longer fits in 32 bits.
    const bool whole = sectors == total && rounded < (1ULL << 41);
    bool privateFormat = false;
    // With a domain of 1000000 sectors, a request rounded to 250000 is not whole and is formatted
    // from inside because the request is not 0. A request of 0 skips this format. A request for
    // all 1000000 is formatted from inside only if the domain already had a private area.
    if (format) privateFormat = whole ? (current != 0 && total >= current) : requested != 0;

    CUtilsImpl* utilities = utilitiesOf(getData());
    bool isProtected = false;
    if (utilities == nullptr || utilities->isWriteProtected(*handle, address, isProtected) != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to get write protection state");
        text = L"failed to get write protection state";
        return vorn::kStatusErrorOccured;
    }
    if (isProtected) {
        // Write protection would stop the formats, so it ends the call unless the caller forces
        // the change.
        if (!force) return vorn::kStatusWriteProtected;
        VEX_LOG_INFO("CPrivateAreaImpl::configure --- force removing write protection");
        // The working handle is released before the protection changes and a new one is opened
        // afterwards. Everything below must use the new handle.
        handle.reset();
        vorn::CDeviceHandle* own = new (std::nothrow)
            vorn::CDeviceHandle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (own != nullptr) own->open(0, -1);
        if (utilities->setWriteProtection(own, address, false) != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to force remove write protection");
            return vorn::kStatusCommunicationFailure;
        }
        handle.reset(openWorkingHandle(getData(), address));
        if (!handle) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to reopen the handle after WP configuration");
            return vorn::kStatusCommunicationFailure;
        }
    }

    bool open = false;
    // An open private area is someone's running login, so without force the call stops with
    // kStatusWrongState. With force it is closed first, and a failed logout ends the call before
    // the layout is touched.
    if (isLoggedIn(*handle, address, open) == vorn::kStatusOk && open) {
        if (!force) return vorn::kStatusWrongState;
        VEX_LOG_INFO("CPrivateAreaImpl::configure --- forcing logout");
        if (logout(*handle, address) != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to logout in force remove");
            return vorn::kStatusCommunicationFailure;
        }
    }

    vorn::CPasswordDigest digest(config.getPassword());
    // Starts as true so that a skipped private format does not count as a failure at the end.
    bool privateOk = true;
    bool leftOpen = false;
    {
        // One session for the configure command and the open for the format.
        TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::PRIVATE_AREA);
        vorn::CQ7_PRA_ConfigPrivateArea_Cmd command(domain, static_cast<unsigned long>(sectors), digest.getDigest());
        const STATUS configured = exec(address, command, *handle);
        if (configured != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to configure the private area");
            return configured;
        }
        if (privateFormat) {
            // The same digest that was just configured opens the new area. A failure here does not
            // return: the area exists by now, so the public part is still formatted and the call
            // ends with kStatusFormatFailure.
            privateOk = login(*handle, address, digest.getDigest(), exec) == vorn::kStatusOk;
            if (!privateOk) VEX_LOG_ERROR("CPrivateAreaImpl::configure --- entering private area for format - fail");
        }
    }

    // Progress is shared out by size. With 250000 of 1000000 sectors private, split is 25: the
    // private format reports into 0 to 25 and the public one into 25 to 100. The product is formed
    // in 64 bits, so a 32-bit sector count times 100 cannot overflow.
    const unsigned int split = static_cast<unsigned int>(sectors * 100ULL / total);
    vorn::CProgressCallbackScopeProxy privateProgress(progress, 0, split);
    vorn::CProgressCallbackScopeProxy publicProgress(progress, split, 100);
    vorn::CFormatConfigFat options;
    options.setQuickFormat(false);
    options.setMbrFlag(false);

    if (privateFormat && privateOk) {
        VEX_LOG_INFO("CPrivateAreaImpl::configure --- entered private area for format - ok");
        options.setVolumeLabel(config.getPrivateLabel());
        privateOk = utilities->format(address, *handle, options, &privateProgress, false) == vorn::kStatusOk;
        VEX_LOG_INFO("CPrivateAreaImpl::configure --- formatting the private area - %s", outcome(privateOk));
        // Both formats use the same address, so the private area must be closed before the public
        // one is formatted. Logout is tried even after a failed format.
        leftOpen = logout(*handle, address) != vorn::kStatusOk;
        VEX_LOG_INFO("CPrivateAreaImpl::configure --- exit private area - %s", outcome(!leftOpen));
    }
    // With the private area still open, a public format would be aimed at the wrong area, so the
    // call ends here.
    if (leftOpen) return vorn::kStatusFormatFailure;

    options.setVolumeLabel(config.getPublicLabel());
    // When the private area covers the whole domain there is no public part left to format.
    if (!whole) {
        if (!format) return privateOk ? vorn::kStatusOk : vorn::kStatusFormatFailure;
        if (utilities->format(address, *handle, options, &publicProgress, true) != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed format public area");
            return vorn::kStatusFormatFailure;
        }
    }
    VEX_LOG_INFO("CPrivateAreaImpl::configure --- succeeded in formatting public area or domain is secured");
    return privateOk ? vorn::kStatusOk : vorn::kStatusFormatFailure;
}

// Works on a handle the caller already holds. It neither locks volumes nor stores the hint, and it
// reports failures to the status callback but sends no completion on success.
STATUS CPrivateAreaImpl::configure(vorn::TOwnedPtr<vorn::CDeviceHandle>& handle, const vorn::CDomainAddress& address,
                                   const vorn::CPrivateAreaConfig& config, vorn::CProgressCallback* progress,
                                   vorn::CStatusCallback* status, bool force, bool format) {
    std::wstring text;
    const STATUS result = runConfigure(handle, address, config, progress, force, format, text);
    if (result != vorn::kStatusOk) vorn::CStatusCallbackSafeProxy(status).onError(result, text.c_str());
    return result;
}

// Removal is a configure with size 0: rounding and the private format are skipped, the command is
// sent with 0 sectors, and with format set the public format takes the whole progress range from 0
// to 100. The password must still be non-null to pass the check in runConfigure. The stored hint
// is not touched on this path.
STATUS CPrivateAreaImpl::removePrivateArea(vorn::TOwnedPtr<vorn::CDeviceHandle>& handle,
                                           const vorn::CDomainAddress& address, vorn::CProgressCallback* progress,
                                           vorn::CStatusCallback* status, bool force, bool format) {
    vorn::CPrivateAreaConfig empty;
    empty.setPassword(L"");
    empty.setHint(L"");
    empty.setPrivateLabel("");
    empty.setPublicLabel("");
    empty.setSize(0);
    return configure(handle, address, empty, progress, status, force, format);
}

// The complete operation: take the volumes, run the configuration, give the volumes back, then
// store the hint. After the handle is dealt with, all results meet at the end, so the callback
// gets either one error or one completion.
STATUS CPrivateAreaImpl::configure(const vorn::CDomainAddress& address, const vorn::CPrivateAreaConfig& config,
                                   vorn::CProgressCallback* progress, vorn::CStatusCallback* status, bool lock,
                                   bool force, bool format) {
    vorn::CStatusCallbackSafeProxy report(status);
    vorn::CProgressCallbackSafeProxy safeProgress(progress);
    if (getData() == nullptr) {
        report.onError(vorn::kStatusCommunicationFailure, L"");
        return vorn::kStatusCommunicationFailure;
    }
    // Locking is done for administrators only; for other users the request to lock is passed over
    // and a handle of their own is opened instead.
    const bool locked = lock && vorn::CSDKUtils::isAdmin();
    vorn::CDiskUtils volumes(true);
    vorn::TOwnedPtr<vorn::CDeviceHandle> handle;
    if (locked) {
        const bool unlockEach =
            vorn::PlatformFactorySingleton::Instance()->getPlatformType() == vorn::CPlatformType::E_PLATFORM_WINXP_SP2;
        if (!volumes.umountAllVolumes(getData(), unlockEach)) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to lock the volumes");
            report.onError(vorn::kStatusDeviceLockFailure, L"");
            return vorn::kStatusDeviceLockFailure;
        }
        // With the volumes locked, work goes through the handle that the volumes object holds for
        // the address's drive letter. It is set with false, unlike the handle opened in the other
        // branch, which the pointer takes over.
        handle.reset(volumes.getVolumeByLetter(address.mountPoint[0]), false);
    } else {
        handle.reset(openWorkingHandle(getData(), address));
    }

    // This is the answer when no usable handle was obtained; the text is then empty.
    STATUS result = vorn::kStatusCommunicationFailure;
    std::wstring text;
    if (!handle || !handle->isOpen()) {
        VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to open a handle to device");
    } else {
        result = runConfigure(handle, address, config, &safeProgress, force, format, text);
    }
    if (locked) volumes.canUmountAll(getData());
    // The handle is let go before the volumes are unlocked, since it may be one that the volumes
    // object handed out.
    handle.reset();
    if (locked) volumes.unlockAllVolumes(getData());

    if (result == vorn::kStatusOk) {
        // A null hint is stored as an empty one, because setHint refuses null.
        const wchar_t* hint = config.getHint() != nullptr ? config.getHint() : L"";
        // The drive already has its new layout at this point. kStatusHintFailure therefore means
        // that the area was configured and only the hint was not stored.
        if (setHint(address, hint, false) != vorn::kStatusOk) {
            VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to set the hint");
            result = vorn::kStatusHintFailure;
        }
    }
    if (result != vorn::kStatusOk) {
        report.onError(result, text.c_str());
    } else {
        // The formats may have been skipped and so may not have reported the end of their range;
        // 100 is sent on success in any case.
        safeProgress.onProgress(100);
        report.onDone(vorn::kStatusOk);
    }
    return result;
}

}  // namespace q7
