#pragma once
// The disk utilities' table: one owned volume handle and one saved current
// directory per drive letter.

#include "AutoPtr.h"
#include "Noncopyable.h"
#include "Status.h"

#include <string>

namespace vorn {

class CDeviceHandle;
class CDeviceParams;

class CDiskUtilsImpl : public CNoncopyable {
public:
    enum { LENGTH = 26 };

    CDiskUtilsImpl();
    ~CDiskUtilsImpl();

    // Moves the current directory off letter 'A' + index when it lies there,
    // opens the letter's volume for the drive and locks it. The slot's handle
    // when it is open already. On failure status is 202 (104 when no handle
    // can be made), the directory is back and the slot is empty: null.
    CDeviceHandle* lockVolume(STATUS& status, unsigned int index, CDeviceParams* drive);
    // Unlocks the slot's volume, then closes and reopens its handle; true when
    // the unlock succeeded. A directory saved for the letter is made current
    // again.
    bool unlockVolume(unsigned int index);
    // Locks (unless the slot holds a handle already) and dismounts the
    // letter's volume; with unlock, or on a CD-ROM before Windows XP, a volume
    // this call locked is unlocked afterwards. lockedHere tells whether this
    // call locked it.
    bool umountVolume(unsigned int index, CDeviceParams* drive, bool unlock, bool& lockedHere);

    CDeviceHandle* handle(unsigned int index) const;
    bool isLocked(unsigned int index) const;
    // Gives the slot's handle up to the caller; the slot becomes empty.
    CDeviceHandle* release(unsigned int index);

private:
    void saveDirectory(unsigned int index);
    void restoreDirectory(unsigned int index);
    void clearSlot(unsigned int index);

    TAutoPtr<CDeviceHandle> m_volumes[LENGTH];
    bool m_locked[LENGTH];
    std::wstring m_directories[LENGTH];
};

}  // namespace vorn
