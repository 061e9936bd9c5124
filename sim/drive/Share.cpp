/*
 * Stores a drive's shared flag in share.ini in its folder, with reads and writes under the same
 * per-drive lock.
 */
#include "sim/Share.h"

#include "sim/KeyValueFile.h"
#include "sim/NamedLock.h"

#include <windows.h>

namespace sim {

namespace {

std::wstring sharePath(const std::wstring& driveFolder) {
    return driveFolder + L"\\share.ini";
}

}  // namespace

bool isShared(const std::wstring& driveFolder) {
    NamedLock lock(driveLockKey(driveFolder));
    KeyValueFile f;
    f.load(sharePath(driveFolder));
    return f.getBool("shared", false);
}

bool setShared(const std::wstring& driveFolder, bool shared) {
    // A missing folder is refused here, before the lock is taken.
    if (GetFileAttributesW(driveFolder.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    NamedLock lock(driveLockKey(driveFolder));
    KeyValueFile f;
    // Load, change and save stay under one lock, so concurrent callers cannot interleave.
    f.load(sharePath(driveFolder));
    f.setBool("shared", shared);
    return f.save(sharePath(driveFolder));
}

}  // namespace sim
