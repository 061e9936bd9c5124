/*
 * Keeps a volume handle, a lock flag and a saved current directory for each drive letter.
 * lockVolume fills a slot, umountVolume locks when the slot is empty and then dismounts, and
 * unlockVolume lifts the lock but leaves a handle in the slot. The current directory is moved away
 * before a lock and brought back on unlock or on a failed lock. The flag is set only after a
 * successful lock request, and it is cleared whenever the slot is emptied or unlocked.
 */
#include "DiskUtilsImpl.h"

#include "CommandBytes.h"
#include "DeviceHandle.h"
#include "DiskUtils.h"
#include "DriveType.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SCSICommands.h"
#include "SCSIExec.h"

#include <new>

namespace vorn {

namespace {

const DWORD kDirectoryLength = 512;

wchar_t letterOf(unsigned int index) {
    return static_cast<wchar_t>(L'A' + index);
}

// Sends the ready command over the platform's SCSI transport; a missing transport or a failed
// command counts as not ready.
bool isReady(HANDLE volume) {
    CSCSIExec* transport = PlatformFactorySingleton::Instance()->getSCSIExec();
    CSCSIGetReadyCommand sense;
    return transport != nullptr && transport->executeOnHandle(volume, sense) && sense.isReady();
}

}  // namespace

CDiskUtilsImpl::CDiskUtilsImpl() {
    for (bool& locked : m_locked) locked = false;
}

CDiskUtilsImpl::~CDiskUtilsImpl() = default;

CDeviceHandle* CDiskUtilsImpl::handle(unsigned int index) const {
    return index < LENGTH ? m_volumes[index].get() : nullptr;
}

bool CDiskUtilsImpl::isLocked(unsigned int index) const {
    return index < LENGTH && m_volumes[index].get() != nullptr && m_locked[index];
}

// The flag is cleared with the slot, so a handle opened here later does not start out marked as
// locked.
CDeviceHandle* CDiskUtilsImpl::release(unsigned int index) {
    if (index >= LENGTH) return nullptr;
    m_locked[index] = false;
    return m_volumes[index].release();
}

void CDiskUtilsImpl::clearSlot(unsigned int index) {
    m_volumes[index].reset();
    m_locked[index] = false;
}

// A process's current directory keeps a handle open on its volume, which would make the lock
// request fail. The Windows directory serves as the place to wait.
void CDiskUtilsImpl::saveDirectory(unsigned int index) {
    wchar_t current[kDirectoryLength] = {};
    const DWORD length = GetCurrentDirectoryW(kDirectoryLength, current);
    // A length at or above the buffer size means the path did not fit. A second character other
    // than a colon means a path without a drive letter, such as a network share.
    if (length == 0 || length >= kDirectoryLength || current[1] != L':') return;
    const wchar_t c = current[0];
    const wchar_t upper = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    if (upper != letterOf(index)) return;
    wchar_t windows[kDirectoryLength] = {};
    const UINT windowsLength = GetWindowsDirectoryW(windows, kDirectoryLength);
    if (windowsLength == 0 || windowsLength >= kDirectoryLength) return;
    // Saved only when the move worked, so restoreDirectory has nothing to undo otherwise.
    if (SetCurrentDirectoryW(windows)) m_directories[index] = current;
}

void CDiskUtilsImpl::restoreDirectory(unsigned int index) {
    if (m_directories[index].empty()) return;
    SetCurrentDirectoryW(m_directories[index].c_str());
    m_directories[index].clear();
}

CDeviceHandle* CDiskUtilsImpl::lockVolume(STATUS& status, unsigned int index, CDeviceParams* drive) {
    status = kStatusOk;
    VEX_ASSERT_TEXT(index < LENGTH, "nIndex < CDiskUtilsImpl::LENGTH");
    if (index >= LENGTH) {
        status = kStatusWrongParameters;
        return nullptr;
    }
    // Must come before the lock request below.
    saveDirectory(index);
    if (m_volumes[index].get() == nullptr) {
        m_volumes[index].reset(new (std::nothrow) CDeviceHandle(drive, true, GENERIC_READ | GENERIC_WRITE,
                                                                FILE_SHARE_READ | FILE_SHARE_WRITE));
        m_locked[index] = false;
        if (m_volumes[index].get() == nullptr) {
            status = kStatusErrorOccured;
            restoreDirectory(index);
            return nullptr;
        }
    } else if (m_volumes[index]->isOpen()) {
        // An open handle is returned as it is, with status 0 and without a new lock request, so
        // success here does not prove that the volume is locked; isLocked tells.
        return m_volumes[index].get();
    }
    CDeviceHandle& volume = *m_volumes[index];
    const wchar_t letter[] = {letterOf(index), L':', 0};
    if (volume.openDrive(letter) != INVALID_HANDLE_VALUE && fsctlLockVolume(volume.get())) {
        m_locked[index] = true;
        return &volume;
    }
    status = kStatusDeviceLockFailure;
    // The directory is restored and the slot emptied, so a later attempt starts from a new handle.
    restoreDirectory(index);
    clearSlot(index);
    return nullptr;
}

bool CDiskUtilsImpl::unlockVolume(unsigned int index) {
    VEX_ASSERT_TEXT(index < LENGTH, "nIndex<CDiskUtilsImpl::LENGTH");
    if (index >= LENGTH || m_volumes[index].get() == nullptr) return false;
    CDeviceHandle& volume = *m_volumes[index];
    bool unlocked = false;
    if (volume.isOpen() && fsctlUnlockVolume(volume.get())) {
        unlocked = true;
        // The flag goes down before the reopen, because the new handle holds no lock. The result
        // reports the unlock alone and does not depend on the reopen.
        m_locked[index] = false;
        volume.close();
        const wchar_t letter[] = {letterOf(index), L':', 0};
        volume.openDrive(letter);
    }
    // Runs even when the unlock failed, so the process gets its directory back either way.
    restoreDirectory(index);
    return unlocked;
}

bool CDiskUtilsImpl::umountVolume(unsigned int index, CDeviceParams* drive, bool unlock, bool& lockedHere) {
    lockedHere = false;
    if (index >= LENGTH) return false;
    CDeviceHandle* volume = m_volumes[index].get();
    if (volume == nullptr) {
        STATUS status = kStatusOk;
        volume = lockVolume(status, index, drive);
        lockedHere = volume != nullptr && status == kStatusOk;
    }
    // This six-character form makes getPathDriveKind take the letter from the fifth character.
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', letterOf(index), L':', 0};
    const bool cdrom = volume != nullptr && getPathDriveKind(path) == DRIVE_KIND_CDROM;
    const bool forceUnlock =
        cdrom && PlatformFactorySingleton::Instance()->getPlatformType() < CPlatformType::E_PLATFORM_WINXP;
    VEX_LOG_DEBUG("CDiskUtilsImpl::umountVolume --- volume: %s, unlock: %s", volume != nullptr ? path : L"none",
                  unlock || forceUnlock ? L"yes" : L"no");
    // lockedHere is false at this point, so a volume that could not be locked counts as a failure.
    if (volume == nullptr) return lockedHere;
    bool result;
    // A CD-ROM is dismounted without asking whether it is ready.
    if (cdrom) {
        result = fsctlDismountVolume(volume->get());
    } else if (isReady(volume->get())) {
        result = fsctlDismountVolume(volume->get());
    } else {
        // A volume that is not ready is not dismounted; having locked it in this call is enough
        // for success, while one held from before gives false.
        result = lockedHere;
    }
    // A lock taken by an earlier call is left in place, and so is one whose dismount failed;
    // umountAllVolumes undoes the latter.
    if ((unlock || forceUnlock) && lockedHere && result) unlockVolume(index);
    return result;
}

}  // namespace vorn
