#pragma once
// Volume operations around re-partitioning and login: a table of open volume
// handles by drive letter with lock, dismount and unlock of a drive's
// volumes, the volume control codes, and ejecting a CD tray.

#include "Noncopyable.h"
#include "Status.h"

#include <windows.h>

namespace vorn {

class CDeviceHandle;
class CDeviceParams;
class CDiskUtilsImpl;
class CVersion;

class CDiskUtils : public CNoncopyable {
public:
    // release true: the table keeps the handles it hands out and closes them
    // when it is destroyed; false: the caller takes over a handle that
    // getVolume or getVolumeByLetter gives, and the table forgets it.
    explicit CDiskUtils(bool release = true);
    ~CDiskUtils();

    // Locks and dismounts the volume of every letter of the drive, A to Z,
    // stopping at the first failure; with unlock, each volume is unlocked
    // again after its dismount. True when all succeeded. On a failure the
    // volumes this call locked are unlocked again, so nothing stays locked.
    bool umountAllVolumes(CDeviceParams* drive, bool unlock);
    // Unlocks the volume of every letter of the drive; false when any of them
    // fails (all are tried).
    bool unlockAllVolumes(CDeviceParams* drive);
    // True when every letter of the drive has a locked handle in the table.
    // No I/O.
    bool canUmountAll(const CDeviceParams* drive) const;

    // The first open volume handle, letters A to Z; with a drive, the first
    // that belongs to it. Null when none.
    CDeviceHandle* getVolume(const CDeviceParams* drive = nullptr);
    // The open volume handle of the letter (either case), or null.
    CDeviceHandle* getVolumeByLetter(wchar_t letter);

    // 1 removable disk, 2 CD-ROM, else 0, for the root of the path's letter:
    // its first character, or its fifth in the form "\\.\X:". 0 for an empty path.
    static int getDriveType(const wchar_t* path);

    // The classic drive's private/public split, in units of the drive's size
    // unit (deposit parameters word 4, in sectors).
    //
    // Reads the deposit parameters on the handle and keeps (total, unit) in
    // the handle's drive. 0, or 200.
    static STATUS refreshDepositParams(CDeviceHandle& handle);
    // The split of a requested private size against the drive's total
    // sectors, with the unit read from the drive (written to unit). 0, 100, 200.
    static STATUS calcValidDepositSize(CDeviceHandle& handle, unsigned long long requested, unsigned long long total,
                                       unsigned long long& privateUnits, unsigned long long& publicUnits,
                                       unsigned long& unit, int direction);
    // The same with the (total, unit) pair kept in the drive, read first when
    // either is 0. 0, 100, 200.
    static STATUS calcValidDepositSizeCached(CDeviceHandle& handle, unsigned long long requested,
                                             unsigned long long& privateUnits, unsigned long& unit, int direction);
    // requested in bytes, total in sectors, unit in sectors; direction 0
    // grows the private side while searching, 1 the public side. The outputs
    // are units. 0; 100 when no split fits; 200 for a unit of 0.
    static STATUS splitDepositSize(unsigned long long requested, unsigned long long total, unsigned long unit,
                                   const CVersion& firmware, unsigned long long& privateUnits,
                                   unsigned long long& publicUnits, int direction);
    // Whether n + 1 units (of 512 sectors: x 4, else x 2) split into at most
    // 63 sectors per track and 1022 cylinders; the smallest such split.
    static bool fitGeometry(long long n, unsigned long unit, unsigned int& sectorsPerTrack,
                            unsigned long long& cylinders);

private:
    CDeviceHandle* handOut(int index);

    CDiskUtilsImpl* m_pImpl;  // owned
    bool m_release;
};

// The volume control codes; on Windows 98 and Me nothing is called and the
// result is true.
bool fsctlLockVolume(HANDLE handle);
bool fsctlUnlockVolume(HANDLE handle);
bool fsctlDismountVolume(HANDLE handle);

// Opens the tray of the CD-ROM drive whose root is the path ("E:\") through
// media control: true when the door-open request succeeded.
bool ejectCDTray(const wchar_t* path);

}  // namespace vorn
