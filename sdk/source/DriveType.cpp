/*
 * Maps the system's drive type for a letter to the three kinds used here. Paths and indices are
 * both reduced to a letter first, and the names are derived from the kind.
 */
#include "DriveType.h"

#include "sysdev/SysDev.h"

#include <cwchar>

namespace vorn {

namespace {

int kindOfLetter(wchar_t letter) {
    // The system call expects a root directory with its trailing backslash, as in "E:\".
    const wchar_t root[] = {letter, L':', L'\\', 0};
    switch (sysdev::GetDriveTypeW(root)) {
        case DRIVE_REMOVABLE:
            return DRIVE_KIND_REMOVABLE;
        case DRIVE_CDROM:
            return DRIVE_KIND_CDROM;
        default:
            return DRIVE_KIND_OTHER;
    }
}

}  // namespace

int getPathDriveKind(const wchar_t* path) {
    if (path == nullptr || path[0] == 0) return DRIVE_KIND_OTHER;
    const wchar_t letter = std::wcslen(path) == 6 ? path[4] : path[0];
    return kindOfLetter(letter);
}

int getLetterDriveKind(int index) {
    // Keeps the computed letter within A to Z; other indices are answered without a system call.
    if (index < 0 || index > 25) return DRIVE_KIND_OTHER;
    return kindOfLetter(static_cast<wchar_t>(L'A' + index));
}

const wchar_t* getDriveTypeName(int index) {
    switch (getLetterDriveKind(index)) {
        case DRIVE_KIND_REMOVABLE:
            return L"REMOVABLE";
        case DRIVE_KIND_CDROM:
            return L"CDROM";
        default:
            return L"UNKNOWN";
    }
}

}  // namespace vorn
