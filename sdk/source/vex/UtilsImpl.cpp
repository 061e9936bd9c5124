/*
 * Switches the drive's write protection, formats its public disk, and makes Windows notice such
 * changes by a pulse or a reconnection. The public protection calls funnel into applyProtection,
 * which picks between pulse and reconnect by firmware version and platform. The format path ends
 * in the same pulse. Handles are opened on path 0 for private commands and on path 1 for
 * formatting, and volumes locked for a change are released before its result is reported. The
 * firmware version is read through firmwareOf, since the stored one may have been cleared.
 */
#include "vex/UtilsImpl.h"

#include "CryptoVEXCommands.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "FatServices.h"
#include "FormatConfig.h"
#include "LogHandler.h"
#include "MethodFunctor.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "ReconnectVEXCommands.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SDKUtils.h"
#include "StatusCallback.h"
#include "UFDImpl.h"
#include "VEXCommands.h"

#include "sysdev/SysDev.h"

#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <new>

namespace vex {

namespace {

const wchar_t kNotSupportedText[] = L"the command is not supported for this version";
const wchar_t kNotReadyText[] = L"error setting device write protection status";

int platformType() {
    return vorn::PlatformFactorySingleton::Instance()->getPlatformType();
}

bool isWin98SE() {
    return platformType() == vorn::CPlatformType::E_PLATFORM_WIN98SE;
}

bool isWinMe() {
    return platformType() == vorn::CPlatformType::E_PLATFORM_WINME;
}

// Only these two platforms get the extra property updates around a pulse; elsewhere the pulse
// command goes out alone.
bool needsUpdateProperties() {
    const int platform = platformType();
    return platform == vorn::CPlatformType::E_PLATFORM_WINXP_SP2 || platform == vorn::CPlatformType::E_PLATFORM_VISTA;
}

bool updateProperties(vorn::CDeviceHandle& handle) {
    // The control code takes no input and gives no output, but DeviceIoControl needs the
    // returned-bytes pointer when no OVERLAPPED structure is passed.
    DWORD returned = 0;
    return sysdev::DeviceIoControl(handle.get(), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned,
                                   nullptr) != FALSE;
}

// The drive's firmware version; a reconnection clears it, and it is read
// again from the drive.
vorn::CVersion firmwareOf(vorn::CUFDImpl* drive) {
    // Version 0.00 stands for "not read yet". The text is thrown away: the call is made so that
    // the drive object's own version is filled again. If it stays at 0.00, the callers' tests
    // against 3.0 turn the drive away as not supported.
    if (drive->version() == vorn::CVersion(L"0.00")) {
        wchar_t text[32] = {};
        unsigned int length = 32;
        drive->getVersion(text, length);
    }
    return drive->version();
}

void reportError(vorn::CStatusCallback* callback, vorn::STATUS status, const wchar_t* text = L"") {
    if (callback != nullptr) callback->onError(status, text);
}

// Forwards to the caller's callback and remembers whether anything reported.
class CReportWatch : public vorn::CStatusCallback {
public:
    // The target may be null and is not owned. The flag is set even then, so reported() tells
    // whether an outcome was announced, not whether the caller heard it.
    explicit CReportWatch(vorn::CStatusCallback* target) : m_target(target), m_reported(false) {}
    void onDone(vorn::STATUS status) override {
        m_reported = true;
        if (m_target != nullptr) m_target->onDone(status);
    }
    void onError(vorn::STATUS status, const wchar_t* text) override {
        m_reported = true;
        if (m_target != nullptr) m_target->onError(status, text);
    }
    bool reported() const { return m_reported; }

private:
    vorn::CStatusCallback* m_target;
    bool m_reported;
};

}  // namespace

CUtilsImpl::CUtilsImpl() : vorn::CVEXAPI("Utils API") {}

vorn::CVEXAPI* CUtilsImpl::clone() const {
    return new (std::nothrow) CUtilsImpl(*this);
}

// Also gives 0 when there is no drive, so the Gen5 queries answer kStatusNotSupported in that case
// and not a communication failure.
int CUtilsImpl::generation() const {
    if (getData() == nullptr) return 0;
    // Firmware "1.11" reads as 0.0.
    const vorn::CVersion version = firmwareOf(getData());
    return version == vorn::CVersion(L"1.11") ? 0 : version.generation();
}

vorn::STATUS CUtilsImpl::isWriteProtected(bool& on) {
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    // The version is checked after the open, so an unreachable drive gives
    // kStatusCommunicationFailure and only a reachable old one gives kStatusNotSupported. In both
    // cases the output is left alone.
    if (firmwareOf(getData()) < vorn::CVersion(L"3.0")) return vorn::kStatusNotSupported;
    vorn::CVEXGetCurrFixConfigCommand fixed;
    if (!vorn::executePrivateCommand(handle, fixed)) return vorn::kStatusCommunicationFailure;
    on = fixed.getFlag1() != 0;
    return vorn::kStatusOk;
}

vorn::STATUS CUtilsImpl::configureWriteProtection(unsigned char on, vorn::CStatusCallback* callback,
                                                  unsigned char unmount) {
    const vorn::STATUS status = applyProtection(on != 0, callback, unmount != 0);
    // Only a real change is broadcast; kStatusAlreadyInState falls through. The callback has
    // already had its report by this point, so it must not expect the broadcast to have gone out.
    if (status == vorn::kStatusOk && getData() != nullptr)
        vorn::CSDKUtils::notifyDeviceUpdate(getData()->serialNumber(), on != 0 ? 8 : 7, 0);
    return status;
}

// Reads the fixed configuration, stops if the bit is already right, locks the volumes if asked,
// writes the changed word and then makes the system see it. Whatever way it ends, the callback is
// told before the return, and the caller adds only the broadcast.
vorn::STATUS CUtilsImpl::applyProtection(bool on, vorn::CStatusCallback* callback, bool unmount) {
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) {
        reportError(callback, vorn::kStatusCommunicationFailure);
        return vorn::kStatusCommunicationFailure;
    }
    const vorn::CVersion version = firmwareOf(drive);
    if (version < vorn::CVersion(L"3.0")) {
        reportError(callback, vorn::kStatusNotSupported, kNotSupportedText);
        return vorn::kStatusNotSupported;
    }
    vorn::CVEXGetCurrFixConfigCommand fixed;
    {
        // The probe lives in its own block so that its handle is closed before the volumes are
        // locked and dismounted. The reply stays in fixed, which the write below starts from.
        vorn::CDeviceHandle probe(drive);
        if (probe.open(0, -1) == INVALID_HANDLE_VALUE || !vorn::executePrivateCommand(probe, fixed)) {
            reportError(callback, vorn::kStatusCommunicationFailure);
            return vorn::kStatusCommunicationFailure;
        }
    }
    // The flag is reduced to true or false before the comparison, since it may be any nonzero
    // value. A match ends the call before a volume is touched.
    if ((fixed.getFlag1() != 0) == on) {
        VEX_LOG_INFO("CUtilsImpl::configureWriteProtection - nothing to do, calling &CStatusCallback::onDone");
        if (callback != nullptr) callback->onDone(vorn::kStatusAlreadyInState);
        return vorn::kStatusAlreadyInState;
    }

    std::unique_ptr<vorn::CDiskUtils> volumes;
    vorn::CDeviceHandle own(drive);
    // Commands go through the plain drive handle unless the locking below supplies a volume
    // handle. That one belongs to volumes, which must therefore live as long as handle is used.
    vorn::CDeviceHandle* handle = &own;
    if (unmount) {
        volumes.reset(new (std::nothrow) vorn::CDiskUtils(true));
        // The volumes stay locked after this call, so each later path that goes on to refresh the
        // system has to call unlockAllVolumes itself.
        if (!volumes || !volumes->umountAllVolumes(drive, false)) {
            reportError(callback, vorn::kStatusDeviceLockFailure);
            return vorn::kStatusDeviceLockFailure;
        }
        vorn::CDeviceHandle* volume = volumes->getVolume(drive);
        if (volume != nullptr) handle = volume;
    }
    if (handle->open(0, -1) == INVALID_HANDLE_VALUE) {
        reportError(callback, vorn::kStatusCommunicationFailure);
        return vorn::kStatusCommunicationFailure;
    }
    // The new configuration starts as a copy of the one just read. Only the protection bit of unit
    // 0 is set by the OR or cleared by the AND; its other bits go back unchanged.
    vorn::CVEXSetVexFixConfigCommand write(fixed);
    const unsigned long word = fixed.getLunWord(0);
    const unsigned long bit = vorn::CVEXGetCurrFixConfigCommand::WRITE_PROTECT_BIT;
    write.setLunWord(0, on ? (word | bit) : (word & ~bit));
    if (!vorn::executePrivateCommand(*handle, write)) {
        reportError(callback, vorn::kStatusCommunicationFailure);
        return vorn::kStatusCommunicationFailure;
    }

    // Firmware 3.5 on XP reconnects with detach on. Firmware 5.0 on Windows 98 SE or Me also
    // reconnects, but with detach off. Firmware 5.0 on XP takes the pulse path further down.
    const bool below43 = version < vorn::CVersion(L"4.3");
    if (below43 || isWin98SE() || isWinMe()) {
        // The reconnection opens its own handle, so this one is closed and the volumes are
        // unlocked before it starts.
        handle->close();
        if (volumes) volumes->unlockAllVolumes(drive);
        // The reconnection reports itself; one that never ran reports nothing.
        CReportWatch watch(callback);
        // The call must stay synchronous: watch is a local object, and a reconnection on another
        // thread could report to it after it is gone.
        if (reconnect(true, below43, &watch)) return vorn::kStatusOk;
        if (!watch.reported()) reportError(callback, vorn::kStatusErrorOccured);
        return vorn::kStatusErrorOccured;
    }
    bool ok = vorn::CSDKUtils::WaitForReady(*handle);
    // Without administrator rights the pulse is left out and a ready drive is enough for success.
    // After a pulse the drive goes through not-ready, so readiness is awaited a second time.
    if (ok && vorn::CSDKUtils::isAdmin()) ok = pulse(*handle) && vorn::CSDKUtils::WaitForReady(*handle);
    // Unlocking comes before the result is examined, so it happens on failure too, and the
    // callback runs with the volumes already released.
    if (volumes) volumes->unlockAllVolumes(drive);
    VEX_LOG_INFO("CUtilsImpl::configureWriteProtection - %s, calling callback", ok ? L"ok" : L"failed");
    if (!ok) {
        reportError(callback, vorn::kStatusNotReady, kNotReadyText);
        return vorn::kStatusNotReady;
    }
    if (callback != nullptr) callback->onDone(vorn::kStatusOk);
    return vorn::kStatusOk;
}

vorn::STATUS CUtilsImpl::configureWriteProtectionAsync(unsigned char on, vorn::CStatusCallback* callback,
                                                       unsigned char unmount) {
    typedef vorn::MethodFunctor3<CUtilsImpl, vorn::STATUS, unsigned char, vorn::CStatusCallback*, unsigned char>
        Functor;
    // The functor keeps plain pointers to this object and the callback, so both must live until
    // the thread has finished. A null callback is accepted here; the outcome is then not reported
    // to anyone.
    Functor* functor = new (std::nothrow) Functor(this, &CUtilsImpl::configureWriteProtection, on, callback, unmount);
    if (functor == nullptr || !vorn::CSDKUtils::startFunctor(functor)) return vorn::kStatusErrorOccured;
    return vorn::kStatusOk;
}

bool CUtilsImpl::reconnect(bool synchronous, bool detach, vorn::CStatusCallback* callback) {
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return false;
    // Windows Me gets half the time limit of the other platforms.
    const int timeout = isWinMe() ? 30 : 60;
    // The handle is on the heap since an asynchronous reconnection outlives this call. It is
    // deleted here only if it cannot be opened; after that it is passed to registerDetachAttach
    // and must not be freed here.
    vorn::CDeviceHandle* handle = new (std::nothrow) vorn::CDeviceHandle(drive);
    if (handle == nullptr) return false;
    if (handle->open(0, -1) == INVALID_HANDLE_VALUE) {
        delete handle;
        return false;
    }
    return vorn::CSDKUtils::registerDetachAttach(handle, drive, timeout, detach ? 1 : 0, synchronous, callback,
                                                 nullptr);
}

// On the platforms that need it, a failed update before the pulse stops the call with nothing
// sent. A failed update after it also returns false, although the drive has already been pulsed,
// so false does not mean that nothing happened.
bool CUtilsImpl::pulse(vorn::CDeviceHandle& handle) {
    const bool update = needsUpdateProperties();
    if (update) {
        const bool sent = updateProperties(handle);
        VEX_LOG_INFO("Before pulse() XP SP2 send IOCTL_DISK_UPDATE_PROPERTIES %s", sent ? L"succeeded" : L"failed");
        if (!sent) return false;
    }
    vorn::CVEXNotRdyRdyPulseCommand command;
    const bool pulsed = vorn::executePrivateCommand(handle, command);
    VEX_LOG_INFO("VEX: CUtilsImpl::pulse(): pulse %s", pulsed ? L"succeeded" : L"failed");
    if (!pulsed) return false;
    if (update) {
        const bool sent = updateProperties(handle);
        VEX_LOG_INFO("After pulse(): XP SP2 send IOCTL_DISK_UPDATE_PROPERTIES %s", sent ? L"succeeded" : L"failed");
        if (!sent) return false;
    }
    return true;
}

bool CUtilsImpl::pulse() {
    // Windows 98 SE is refused before a handle is opened.
    if (isWin98SE()) return false;
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return false;
    return pulse(handle);
}

// Checks readiness, formats through a service object made for the FAT type, then pulses if asked.
// On the pulse path the caller's handle is closed and reopened on path 0, and is closed again on
// return. With pulseAfter off, on Windows 98 SE or after an earlier failure it stays open.
vorn::STATUS CUtilsImpl::format(vorn::CDeviceHandle& handle, vorn::CFormatConfigFat& options,
                                vorn::CProgressCallback* progress, bool pulseAfter) {
    vorn::CSCSIExec* transport = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
    vorn::CSCSIGetReadyCommand sense;
    if (transport == nullptr || !transport->executeOnHandle(handle.get(), sense))
        return vorn::kStatusCommunicationFailure;
    // Unit attention is how a SCSI device announces a change such as a reset or new medium, so it
    // does not prevent a format. Any other not-ready state does.
    if (!sense.isReady() && !sense.isUnitAttention()) return vorn::kStatusWrongState;
    std::unique_ptr<vorn::CFatServices> fat(
        vorn::CFatServices::createFatServices(handle, static_cast<int>(options.getFatType()), 0));
    if (!fat) return vorn::kStatusErrorOccured;
    const vorn::STATUS status = fat->format(options, progress, 0);
    if (status != vorn::kStatusOk) return status;
    // The result of the wait is ignored: the format has already succeeded, and a slow drive does
    // not turn that into a failure.
    if (!isWinMe()) vorn::CSDKUtils::WaitForReady(handle);
    if (!pulseAfter || isWin98SE()) return vorn::kStatusOk;
    handle.close();
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    const bool pulsed = pulse(handle);
    handle.close();
    return pulsed ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

// Opens the disk on path 1 and holds the volume locks around the whole format, pulse included.
// Both exits after a successful lock release the volumes.
vorn::STATUS CUtilsImpl::formatLocked(vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress,
                                      bool unmount) {
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::CDiskUtils> volumes;
    vorn::CDeviceHandle own(drive);
    vorn::CDeviceHandle* handle = &own;
    // The comparison relies on the order of the platform constants, with those up to Windows Me
    // ruled out. If a condition fails, the unmount request is dropped without an error and the
    // format runs without locks.
    if (unmount && vorn::CSDKUtils::isAdmin() && platformType() > vorn::CPlatformType::E_PLATFORM_WINME) {
        volumes.reset(new (std::nothrow) vorn::CDiskUtils(true));
        if (!volumes || !volumes->umountAllVolumes(drive, false)) return vorn::kStatusDeviceLockFailure;
    }
    if (handle->open(1, -1) == INVALID_HANDLE_VALUE) {
        if (volumes) volumes->unlockAllVolumes(drive);
        return vorn::kStatusCommunicationFailure;
    }
    const vorn::STATUS status = format(*handle, options, progress, true);
    if (volumes) volumes->unlockAllVolumes(drive);
    return status;
}

vorn::STATUS CUtilsImpl::getDeviceInfoGen5(CVexDeviceInfo& info) {
    // The generation is checked first, so a drive of another generation never receives the query.
    return generation() == 5 ? getDeviceInfo(info) : vorn::kStatusNotSupported;
}

vorn::STATUS CUtilsImpl::getHwConfigGen5(unsigned long& value) {
    return generation() == 5 ? getHwConfig(value) : vorn::kStatusNotSupported;
}

bool CUtilsImpl::isAdmin() {
    return vorn::CSDKUtils::isAdmin();
}

vorn::STATUS CUtilsImpl::getDeviceInfo(CVexDeviceInfo& info) {
    // Row code - 1 holds the three values for information codes 1 to 8. Some rows are equal, such
    // as those for codes 1 and 8 or 2 and 7, so the code cannot be worked back from the record.
    static const unsigned long kFields[8][3] = {{2, 2, 1}, {2, 1, 1}, {2, 3, 1}, {1, 1, 1},
                                                {1, 1, 2}, {2, 1, 2}, {2, 1, 1}, {2, 2, 1}};
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    vorn::CVexGetDeviceInfoCommand command;
    if (!vorn::executePrivateCommand(handle, command)) return vorn::kStatusCommunicationFailure;
    const unsigned long code = vorn::vexReplyWord(command, 1);
    // This range check protects the table index: code 0 would wrap around in the unsigned
    // subtraction, and 9 would read past the last row.
    if (code < 1 || code > 8) return vorn::kStatusInternalError;
    // Code 3 picks the row 2, 3, 1, so field[1] = 2, field[2] = 3 and field[3] = 1, while field[0]
    // keeps the caller's value.
    for (int i = 0; i < 3; ++i) info.field[i + 1] = kFields[code - 1][i];
    return vorn::kStatusOk;
}

vorn::STATUS CUtilsImpl::getHwConfig(unsigned long& value) {
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    CVEXGetHwConfigCommand command;
    if (!vorn::executePrivateCommand(handle, command)) return vorn::kStatusCommunicationFailure;
    // A successful call gives 1 or 2 and not 0; on failure the caller's value is left as it was.
    value = command.isFlagSet() ? 2 : 1;
    return vorn::kStatusOk;
}

}  // namespace vex
