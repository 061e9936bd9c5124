/*
 * Works on the volumes of a drive through a table with one slot per letter, A at 0 to Z at 25. The
 * drive's letter mask selects the slots, and the table's own class does the locking, dismounting
 * and unlocking. The volume control functions at the top issue the actual requests for that class,
 * so the two sources call each other. A null table or drive makes the bool operations return
 * false.
 */
#include "DiskUtils.h"

#include "CommandBytes.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DiskUtilsImpl.h"
#include "DriveType.h"
#include "PlatformFactory.h"

#include "sysdev/SysDev.h"

#include <new>

namespace vorn {

namespace {

bool volumeControl(HANDLE handle, DWORD code) {
    // Off the NT family the request counts as done, so callers need no platform check of their
    // own.
    if (!PlatformFactorySingleton::Instance()->isNTFamily()) return true;
    DWORD returned = 0;
    return sysdev::DeviceIoControl(handle, code, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE;
}

// Bit 0 stands for A: a mask of 0x14 has bits 2 and 4 set, which are C and E.
bool hasLetter(const CDeviceParams* drive, unsigned int index) {
    return (drive->driveLetters() & (1u << index)) != 0;
}

}  // namespace

bool fsctlLockVolume(HANDLE handle) {
    return volumeControl(handle, FSCTL_LOCK_VOLUME);
}

bool fsctlUnlockVolume(HANDLE handle) {
    return volumeControl(handle, FSCTL_UNLOCK_VOLUME);
}

bool fsctlDismountVolume(HANDLE handle) {
    return volumeControl(handle, FSCTL_DISMOUNT_VOLUME);
}

bool ejectCDTray(const wchar_t* path) {
    if (path == nullptr || path[0] == 0) return false;
    MCI_OPEN_PARMSW open = {};
    open.lpstrDeviceType = L"CDAudio";
    open.lpstrElementName = path;
    // The two flags tell media control which fields of the structure are filled in; 0 means
    // success. A failed open leaves no device to close.
    if (sysdev::mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0)
        return false;
    MCI_SET_PARMS set = {};
    const bool opened =
        sysdev::mciSendCommandW(open.wDeviceID, MCI_SET, MCI_SET_DOOR_OPEN, reinterpret_cast<DWORD_PTR>(&set)) == 0;
    // The close comes after the door request whether or not that succeeded, because the device is
    // open by now; its own result does not change the answer.
    Sleep(100);
    sysdev::mciSendCommandW(open.wDeviceID, MCI_CLOSE, 0, reinterpret_cast<DWORD_PTR>(&open));
    return opened;
}

CDiskUtils::CDiskUtils(bool release) : m_pImpl(new (std::nothrow) CDiskUtilsImpl()), m_release(release) {
    VEX_ASSERT_TEXT(m_pImpl != nullptr, "m_pImpl");
}

CDiskUtils::~CDiskUtils() {
    delete m_pImpl;
}

// A drive without letters gives true, since there is nothing that could fail.
bool CDiskUtils::umountAllVolumes(CDeviceParams* drive, bool unlock) {
    if (m_pImpl == nullptr || drive == nullptr) return false;
    bool lockedHere[CDiskUtilsImpl::LENGTH] = {};
    for (unsigned int i = 0; i < CDiskUtilsImpl::LENGTH; ++i) {
        if (!hasLetter(drive, i)) continue;
        if (m_pImpl->umountVolume(i, drive, unlock, lockedHere[i])) continue;
        // Nothing this call locked stays locked.
        for (unsigned int j = 0; j <= i; ++j) {
            // The range includes i itself, because a volume can be locked and then fail its
            // dismount. The isLocked test skips volumes that umountVolume has already unlocked,
            // and lockedHere leaves alone those that were locked before this call.
            if (lockedHere[j] && m_pImpl->isLocked(j)) m_pImpl->unlockVolume(j);
        }
        return false;
    }
    return true;
}

bool CDiskUtils::unlockAllVolumes(CDeviceParams* drive) {
    if (m_pImpl == nullptr || drive == nullptr) return false;
    bool all = true;
    for (unsigned int i = 0; i < CDiskUtilsImpl::LENGTH; ++i) {
        // A letter whose slot is empty counts as a failure too, since unlockVolume returns false
        // for it.
        if (hasLetter(drive, i) && !m_pImpl->unlockVolume(i)) all = false;
    }
    return all;
}

bool CDiskUtils::canUmountAll(const CDeviceParams* drive) const {
    if (m_pImpl == nullptr || drive == nullptr) return false;
    for (unsigned int i = 0; i < CDiskUtilsImpl::LENGTH; ++i) {
        if (hasLetter(drive, i) && !m_pImpl->isLocked(i)) return false;
    }
    return true;
}

// Callers have already checked that the table exists and that the slot holds an open handle.
CDeviceHandle* CDiskUtils::handOut(int index) {
    return m_release ? m_pImpl->handle(index) : m_pImpl->release(index);
}

CDeviceHandle* CDiskUtils::getVolume(const CDeviceParams* drive) {
    if (m_pImpl == nullptr) return nullptr;
    for (unsigned int i = 0; i < CDiskUtilsImpl::LENGTH; ++i) {
        CDeviceHandle* volume = m_pImpl->handle(i);
        if (volume == nullptr || !volume->isOpen()) continue;
        if (drive != nullptr && volume->drive() != drive) continue;
        return handOut(i);
    }
    return nullptr;
}

CDeviceHandle* CDiskUtils::getVolumeByLetter(wchar_t letter) {
    if (m_pImpl == nullptr) return nullptr;
    const wchar_t upper = (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
    // Anything outside A to Z would give an index outside the table; 'e' becomes 'E' and then slot
    // 4.
    if (upper < L'A' || upper > L'Z') return nullptr;
    CDeviceHandle* volume = m_pImpl->handle(upper - L'A');
    if (volume == nullptr || !volume->isOpen()) return nullptr;
    return handOut(upper - L'A');
}

int CDiskUtils::getDriveType(const wchar_t* path) {
    return getPathDriveKind(path);
}

}  // namespace vorn
