#pragma once
// Drive kinds of drive letters, as the system reports them for their roots.

namespace vorn {

// Kinds of drive types: 1 a removable disk, 2 a CD-ROM, 0 anything else.
enum { DRIVE_KIND_OTHER = 0, DRIVE_KIND_REMOVABLE = 1, DRIVE_KIND_CDROM = 2 };

// The kind of the drive a path names: its first character is the letter, or
// its fifth in the six-character device form "\\.\X:". 0 for an empty path.
int getPathDriveKind(const wchar_t* path);
// The kind of the root of letter 'A' + index.
int getLetterDriveKind(int index);
// "REMOVABLE", "CDROM" or "UNKNOWN" for the root of letter 'A' + index.
const wchar_t* getDriveTypeName(int index);

}  // namespace vorn
