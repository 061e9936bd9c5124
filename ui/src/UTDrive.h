#pragma once
// Questions about one drive: type, root, volume label and serial number, and
// the shell's short text of a byte count.

#include <afxwin.h>

class CUTDrive {
public:
    // Bound to a root path such as "E:\".
    explicit CUTDrive(LPCWSTR lpszRootPath);
    virtual ~CUTDrive() = default;

    // The letter followed by ":\".
    static CString GetRootPath(wchar_t chDriveLetter);
    // GetDriveTypeW of the root (DRIVE_REMOVABLE, DRIVE_FIXED, ...).
    UINT GetDriveType() const;
    // The volume label; empty when the volume cannot be read.
    CString GetVolumeLabel() const;
    // The serial number as an unsigned decimal immediately followed by a
    // lower-case "l" (so 255 gives "255l"); empty when the volume cannot be read.
    CString GetVolumeSerial() const;
    // A number of at most three significant digits and a unit, in the user's locale.
    static CString FormatByteSize(ULONGLONG ullBytes);

private:
    CString m_strRootPath;
};
