/*
 * Carries out the drive's maintenance work: error queries, readiness waits, pulses, formatting,
 * reconnection and write protection. Operations that need a volume start from getLockedHandle,
 * which picks between a locked volume and a plain handle, and the caller then owns the result. A
 * format runs through the FAT services, then refreshAfterFormat waits for the unit and sends the
 * pulse. Much of the behaviour depends on administrator rights and the platform type, which are
 * asked for again in each method. Write protection is read and set as a flag through the
 * configuration service.
 */
#include "UtilsImpl.h"

#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FatServices.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "MBRServices.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "Q7TransparentReconnect.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SCSIExecWin98.h"
#include "SDKUtils.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/PrivateAreaImpl.h"

#include "sysdev/SysDev.h"

#include <cstring>
#include <memory>
#include <new>

using vorn::STATUS;

namespace q7 {

vorn::CVEXAPI* CUtilsImpl::clone() const {
    return new (std::nothrow) CUtilsImpl(*this);
}

// On success length is set to ERROR_DETAILS_SIZE whether or not the details were copied. A missing
// or too small buffer is not an error, so a caller that wants the details must compare its own
// buffer size with the returned length.
STATUS CUtilsImpl::getLastError(unsigned long& code, unsigned long& length, unsigned char* buffer) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::getLastError(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    vorn::CQ7_AUX_GetErrorCode_Cmd command;
    if (!vorn::executePrivateCommand(handle, command) || command.getErrorDetails() == nullptr) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::getLastError(): Execution private command failure");
        return vorn::kStatusCommunicationFailure;
    }
    code = command.getErrorCode();
    if (buffer != nullptr && length >= ERROR_DETAILS_SIZE)
        std::memcpy(buffer, command.getErrorDetails(), ERROR_DETAILS_SIZE);
    length = ERROR_DETAILS_SIZE;
    return vorn::kStatusOk;
}

// Sizes are in wide characters including the terminator, so a text of 30 characters needs 31. A
// null or short buffer gets kStatusBufferTooSmall and the needed size in length; on success length
// is unchanged. Each call asks the drive again, so the text may differ between the sizing call and
// the next one.
STATUS CUtilsImpl::getLastErrorText(wchar_t* buffer, unsigned long& length) {
    unsigned long code = 0;
    unsigned long details = 0;
    const STATUS status = getLastError(code, details, nullptr);
    if (status != vorn::kStatusOk) return status;
    std::wstring text;
    getCommandName(code, text);
    getErrorName(code, text);
    const unsigned long needed = static_cast<unsigned long>(text.size() + 1);
    if (buffer == nullptr || length < needed) {
        length = needed;
        return vorn::kStatusBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed * sizeof(wchar_t));
    return vorn::kStatusOk;
}

void CUtilsImpl::getCommandName(unsigned long code, std::wstring& text) {
    text += L"Command: ";
    // The upper 16 bits select the command: code 0x00120034 looks up 0x0012. getErrorName passes
    // on the whole code instead.
    text += commandName(static_cast<unsigned short>(code >> 16));
}

void CUtilsImpl::getErrorName(unsigned long code, std::wstring& text) {
    text += L" Error code: ";
    text += errorName(code);
}

// ---- administrator test, handles and readiness

namespace {

int platform() {
    return vorn::PlatformFactorySingleton::Instance()->getPlatformType();
}

bool ntFamily() {
    const int type = platform();
    // Relies on the order of the platform enumeration: the types from NT4 upward must be the NT
    // family, and a new type has to be placed accordingly.
    return type >= vorn::CPlatformType::E_PLATFORM_NT4;
}

// Opens a handle for the domain: by the mount point's letter for an
// administrator, else on path 0.
bool openForDomain(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address) {
    if (vorn::CSDKUtils::isAdmin()) return handle.openDrive(address.mountPoint) != INVALID_HANDLE_VALUE;
    return handle.open(0, -1) != INVALID_HANDLE_VALUE;
}

// The caller owns the handle, which is not yet open, and must be ready for null when memory runs
// out.
vorn::CDeviceHandle* newHandle(vorn::CUFDImpl* device) {
    return new (std::nothrow)
        vorn::CDeviceHandle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

}  // namespace

bool CUtilsImpl::isAdmin() {
    return vorn::CSDKUtils::isAdmin();
}

// The caller's address stays untouched. The terminator is forced before resolving, so a mount
// point that fills its array cannot be read past its end as a string.
vorn::CDomainAddress CUtilsImpl::resolved(const vorn::CDomainAddress& address) {
    vorn::CDomainAddress copy = address;
    copy.mountPoint[vorn::CDomainAddress::MOUNT_POINT_LEN] = L'\0';
    vorn::resolveDomainIndex(&copy, getData());
    return copy;
}

// The caller must free the handle whatever the status is: when opening fails, the allocated object
// is still returned. Only the lock failure always leaves it null. A lock request without
// administrator rights, or outside the NT family, is not refused but falls back to an ordinary
// handle.
STATUS CUtilsImpl::getLockedHandle(const vorn::CDomainAddress& address, vorn::CDeviceHandle*& handle, bool lock) {
    handle = nullptr;
    vorn::CUFDImpl* device = getData();
    if (lock && isAdmin() && ntFamily()) {
        // The caller takes the letter's locked volume over; the table unlocks
        // the drive's other volumes when it goes.
        vorn::CDiskUtils disks(false);
        if (device == nullptr || !disks.umountAllVolumes(device, false)) return vorn::kStatusDeviceLockFailure;
        handle = disks.getVolumeByLetter(address.mountPoint[0]);
    } else {
        handle = newHandle(device);
    }
    if (handle != nullptr && device != nullptr && openForDomain(*handle, address)) return vorn::kStatusOk;
    VEX_LOG_ERROR("Q7: CUtilsImpl::getLockedHandle(): Opening handle to device failure");
    return vorn::kStatusCommunicationFailure;
}

// True means that nothing stands in the way of going on, not that the unit was polled: a limited
// user, a missing private-area service and a failed area query all give true at once.
bool CUtilsImpl::waitForReady(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle) {
    if (!isAdmin()) return true;
    CPrivateAreaImpl* area = dynamic_cast<CPrivateAreaImpl*>(
        getData() != nullptr ? getData()->getService(makeServiceName(CPrivateAreaImpl::SERVICE_TYPE)) : nullptr);
    CPrivateAreaParams params = {};
    if (area == nullptr || area->getAreaInfo(address, params) != vorn::kStatusOk) return true;
    // With no public bytes and a closed area the poll is skipped, so a drive awaiting its login
    // does not use up the whole wait.
    if (params.publicBytes == 0 && params.open == 0) {
        VEX_LOG_DEBUG("CSDKUtils::WaitForReady - SECURE flag is on, device is not logged in. Assuming ready.");
        return true;
    }
    bool ready = false;
    vorn::CSCSIExec* exec = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
    // A handle opened here stays open on return; refreshAfterFormat closes it again before its
    // pulse.
    if (!handle.isOpen()) handle.open(0, -1);
    if (platform() == vorn::CPlatformType::E_PLATFORM_WIN98SE) {
        vorn::CSCSIExecWin98* driver = dynamic_cast<vorn::CSCSIExecWin98*>(exec);
        ready = driver != nullptr && driver->driverRequest(handle.get());
    } else if (exec != nullptr) {
        const DWORD delay = platform() == vorn::CPlatformType::E_PLATFORM_WINME ? 1000 : 100;
        // The unsigned difference of tick counts survives the counter's wrap: a start of
        // 0xFFFFFFF0 and a reading of 0x10 give 32 ms. The limit is tested after a poll, so the
        // unit is asked at least once, even with a very short limit.
        const DWORD start = GetTickCount();
        for (;;) {
            vorn::CSCSIGetReadyCommand sense;
            // A command that cannot be executed ends the wait as a failure; only a completed
            // answer of not ready is tried again.
            if (!exec->execute(handle, sense)) break;
            if (sense.isReady()) {
                ready = true;
                break;
            }
            if (GetTickCount() - start >= READY_WAIT_LIMIT_MS) break;
            Sleep(delay);
        }
    }
    if (ready)
        VEX_LOG_DEBUG("CUtilsImpl::waitForReady - WaitForReady %s", L"ok");
    else
        VEX_LOG_ERROR("CUtilsImpl::waitForReady - WaitForReady %s", L"failed");
    return ready;
}

// ---- pulse

bool CUtilsImpl::updateProperties(vorn::CDeviceHandle& handle, bool afterPulse) {
    // Opens the handle if needed, because the control code is sent straight to the system handle.
    if (!handle.isOpen()) handle.open(0, -1);
    DWORD returned = 0;
    const bool ok = handle.isOpen() && sysdev::DeviceIoControl(handle.get(), IOCTL_UPDATE_PROPERTIES, nullptr, 0,
                                                               nullptr, 0, &returned, nullptr) != FALSE;
    const wchar_t* outcome = ok ? L"succeeded" : L"failed";
    if (afterPulse)
        VEX_LOG_DEBUG("After pulse(): XP SP2 send IOCTL_DISK_UPDATE_PROPERTIES %s", outcome);
    else
        VEX_LOG_DEBUG("Before pulse() XP SP2 send IOCTL_DISK_UPDATE_PROPERTIES %s", outcome);
    // The handle is left closed whatever the outcome. Code that uses it after a pulse framed by
    // these calls must open it again, as refreshAfterFormat does.
    handle.close();
    return ok;
}

int CUtilsImpl::pollPulsedUnit(const vorn::CDomainAddress& domain, vorn::CDeviceHandle& handle) {
    // The pulsed domain's own unit, by its letter: the handle may be on
    // another of the drive's volumes, or a locked one that refuses others.
    // Its not-ready window is waited out, so the next command finds it ready.
    vorn::CDeviceHandle own(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // If the letter cannot be opened, the caller's handle is polled instead, so the wait is not
    // lost.
    if (own.openDrive(domain.mountPoint) == INVALID_HANDLE_VALUE) return vorn::CSDKUtils::PollAfterPulse(handle);
    const int state = vorn::CSDKUtils::PollAfterPulse(own);
    own.close();
    return state;
}

// On the two framed platforms an administrator's pulse is enclosed by property updates. If the
// first update fails the pulse is not sent; if the second fails the same status is returned
// although the pulse may have run. The failure status therefore does not tell whether the drive
// was pulsed.
STATUS CUtilsImpl::pulse(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle) {
    const bool admin = isAdmin();
    const int type = platform();
    const bool framed =
        admin && (type == vorn::CPlatformType::E_PLATFORM_WINXP_SP2 || type == vorn::CPlatformType::E_PLATFORM_VISTA);
    if (framed && !updateProperties(handle, false)) return vorn::kStatusCommunicationFailure;
    const vorn::CDomainAddress domain = resolved(address);
    vorn::CQ7_AUX_ReadyNotReadyPulse_Cmd command(domain.domainIndex);
    const bool ran = vorn::executePrivateCommand(handle, command);
    bool done = ran;
    if (ran) {
        // An administrator's pulse counts as done unless the poll ends with the unit not ready.
        // For a limited user no poll is made, and the command having run is enough.
        if (admin) done = pollPulsedUnit(domain, handle) != vorn::CSDKUtils::UNIT_NOT_READY;
        VEX_LOG_DEBUG("Q7: CUtilsImpl::pulse(): pulse %s", done ? L"succeeded" : L"failed");
    }
    // The closing update is sent even after a failed pulse, so the handle ends up closed on both
    // outcomes.
    if (framed && !updateProperties(handle, true)) return vorn::kStatusCommunicationFailure;
    return done ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

STATUS CUtilsImpl::pulse(const vorn::CDomainAddress& address) {
    // On this platform the pulse is left out and reported as success. The overload taking a handle
    // has no such test, so its callers must make it themselves where it matters.
    if (platform() == vorn::CPlatformType::E_PLATFORM_WIN98SE) return vorn::kStatusOk;
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::pulse(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    return pulse(address, handle);
}

// ---- format

STATUS CUtilsImpl::format(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle,
                          vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress, bool pulseAfter) {
    vorn::CUFDImpl* device = getData();
    if (device == nullptr) return vorn::kStatusCommunicationFailure;
    // Readiness is tested for administrators only, and before anything on the drive or in the
    // device object is changed.
    if (isAdmin() && vorn::CSDKUtils::PollForUnitReady(handle) != vorn::CSDKUtils::UNIT_READY) {
        VEX_LOG_DEBUG("Q7: CUtilsImpl::format(): Not ready (secured)");
        return vorn::kStatusNotReady;
    }
    const vorn::CDomainAddress domain = resolved(address);
    // The device object keeps this index afterwards, also when the format fails.
    device->setHidDomainIndex(domain.domainIndex);
    std::unique_ptr<vorn::CFatServices> fat(
        vorn::CFatServices::createFatServices(handle, static_cast<int>(options.getFatType()), 0));
    if (!fat) return vorn::kStatusErrorOccured;
    const STATUS status = fat->format(options, progress, 0);
    VEX_LOG_DEBUG("Q7: CUtilsImpl::format(): Format %s", status == vorn::kStatusOk ? L"succeeded" : L"failed");
    if (status != vorn::kStatusOk) return status;
    // The volume is already formatted here. An error from this call speaks of the pulse, not of
    // the file system.
    return refreshAfterFormat(domain, handle, pulseAfter);
}

STATUS CUtilsImpl::format(const vorn::CDomainAddress& address, vorn::CFormatConfigFat& options,
                          vorn::CProgressCallback* progress, bool lock) {
    const vorn::CDomainAddress domain = resolved(address);
    const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain.domainIndex, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    vorn::CDeviceHandle* handle = nullptr;
    STATUS status = getLockedHandle(domain, handle, lock);
    // Ownership is taken before the status test, since a failed open can still return an allocated
    // handle.
    std::unique_ptr<vorn::CDeviceHandle> owned(handle);
    if (status != vorn::kStatusOk) return status;
    // For a limited user getLockedHandle opened path 0, while the format has to work on the
    // volume, so the handle is directed to the mount point here. Failure gives kStatusPathError
    // before anything is written.
    if (owned->openDrive(domain.mountPoint) == INVALID_HANDLE_VALUE) {
        VEX_LOG_DEBUG("Q7: CUtilsImpl::format(): Opening handle to mount point %s fail", domain.mountPoint);
        return vorn::kStatusPathError;
    }
    status = format(domain, *owned, options, progress, true);
    owned->close();
    return status;
}

STATUS CUtilsImpl::refreshAfterFormat(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle,
                                      bool pulseAfter) {
    const bool wasOpen = handle.isOpen();
    const int type = platform();
    // The outcome of the wait does not stop the refresh: a unit that is not ready is still pulsed,
    // and the returned status reflects the pulse alone.
    if (type != vorn::CPlatformType::E_PLATFORM_WINME) waitForReady(address, handle);
    STATUS status = vorn::kStatusOk;
    if (pulseAfter && type != vorn::CPlatformType::E_PLATFORM_WIN98SE) {
        // The pulse starts from a closed handle, and a framed one also ends with it closed. The
        // state on entry is remembered so that the handle is opened again only for a caller that
        // passed it open.
        handle.close();
        status = pulse(address, handle);
    }
    if (wasOpen && !handle.isOpen()) openForDomain(handle, address);
    return status;
}

// ---- reconnection

bool CUtilsImpl::registerDetachAttach(vorn::CDeviceHandle* handle, vorn::CUFDImpl* device, int timeoutSeconds,
                                      unsigned char detach, bool synchronous, vorn::CStatusCallback* callback) {
    // Takes over the handle on every path: it is deleted here on the early failures and otherwise
    // given to the reconnection object, which is passed to the manager. Callers must not use or
    // free it afterwards.
    if (device == nullptr) {
        delete handle;
        return false;
    }
    vorn::CTransparentReconnect* reconnection = new (std::nothrow)
        vorn::CQ7TransparentReconnectDetachAttach(handle, device, timeoutSeconds, detach, 1, callback, nullptr);
    if (reconnection == nullptr) {
        delete handle;
        return false;
    }
    return vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(reconnection, device->serialNumber(),
                                                                                synchronous);
}

STATUS CUtilsImpl::reconnect(bool synchronous, unsigned char detach, vorn::CStatusCallback* callback) {
    // The timeout is in seconds.
    const int timeout = platform() == vorn::CPlatformType::E_PLATFORM_WINME ? 30 : 60;
    vorn::CDeviceHandle* handle = newHandle(getData());
    const bool opened = handle != nullptr && getData() != nullptr && handle->open(0, -1) != INVALID_HANDLE_VALUE;
    if (!opened) VEX_LOG_ERROR("Q7: CUtilsImpl::reconnect(): Opening handle to device failure");
    // Called even when the handle did not open, because this call also takes the handle over. The
    // result then remains a failure, since both opening and registering must succeed.
    const bool registered = registerDetachAttach(handle, getData(), timeout, detach, synchronous, callback);
    if (!registered) VEX_LOG_ERROR("Q7: CUtilsImpl::reconnect(): Registration transparent reconnect failre");
    return opened && registered ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

// ---- file system, write protection

STATUS CUtilsImpl::getFSType(const void*, int& type, unsigned int partition) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::getFSType(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    // The output type is written only for a recognised file system. An unknown result is returned
    // as a wrong partition number, so callers cannot tell the two apart.
    const int found = vorn::CMBRServices::findPartFSType(handle, partition);
    if (found == vorn::CMBRServices::FS_UNKNOWN) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::getFSType(): illegal partition number");
        return vorn::kStatusWrongParameters;
    }
    type = found;
    return vorn::kStatusOk;
}

STATUS CUtilsImpl::isWriteProtected(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& on) {
    vorn::CDomainAddress domain = resolved(address);
    const STATUS valid = CConfigServiceImpl::validateDomain(handle, getData(), domain.domainIndex, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    CConfigServiceImpl* config = CConfigServiceImpl::of(getData());
    if (config == nullptr) return vorn::kStatusNotSupported;
    unsigned short flags = 0;
    const STATUS status = config->getFlags(handle, &domain, flags);
    // Bit 0 of the flags is the write protection: 0x0005 reads as on and 0x0004 as off. When the
    // query fails, on keeps its former value.
    if (status == vorn::kStatusOk) on = (flags & 1) != 0;
    return status;
}

STATUS CUtilsImpl::isWriteProtected(const vorn::CDomainAddress& address, bool& on) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    return isWriteProtected(handle, address, on);
}

STATUS CUtilsImpl::setWriteProtection(vorn::CDeviceHandle* handle, const vorn::CDomainAddress& address, bool on) {
    // Owns the handle from the first line, so each early return below frees it.
    std::unique_ptr<vorn::CDeviceHandle> owned(handle);
    CConfigServiceImpl* config = CConfigServiceImpl::of(getData());
    if (config == nullptr) return vorn::kStatusNotSupported;
    if (!owned) return vorn::kStatusCommunicationFailure;
    vorn::CDomainAddress domain = resolved(address);
    const STATUS valid = CConfigServiceImpl::validateDomain(*owned, getData(), domain.domainIndex, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    // The handle is released only after the last check, when setFlags receives it. The mask 1
    // names the same bit that isWriteProtected reads, and the other flags are not selected.
    return config->setFlags(owned.release(), &domain, 1, on);
}

STATUS CUtilsImpl::configureWriteProtection(const vorn::CDomainAddress& address, bool on, bool lock) {
    vorn::CDeviceHandle* handle = nullptr;
    if (getLockedHandle(address, handle, lock) == vorn::kStatusDeviceLockFailure) {
        // Deleting is harmless here, as a lock failure leaves the handle null.
        delete handle;
        VEX_LOG_DEBUG("Q7: CUtilsImpl::configureWriteProtection(): Failed to get lock Handle from device");
        return vorn::kStatusDeviceLockFailure;
    }
    // The handle now belongs to setWriteProtection and must not be touched here again.
    return setWriteProtection(handle, address, on);
}

}  // namespace q7
