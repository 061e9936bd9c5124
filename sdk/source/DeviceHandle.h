#pragma once
// The SDK's handle on one drive: opens one of the drive's device paths (or
// one of its drive letters) with the handle's access and share mode, and
// closes it. Not locked: one thread uses a handle at a time.

#include <windows.h>

namespace vorn {

class CDeviceParams;

class CDeviceHandle {
public:
    // drive is not owned. With owns set, the destructor closes the handle.
    explicit CDeviceHandle(CDeviceParams* drive, bool owns = true, DWORD access = GENERIC_READ | GENERIC_WRITE,
                           DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE);
    ~CDeviceHandle();
    CDeviceHandle(const CDeviceHandle&) = delete;
    CDeviceHandle& operator=(const CDeviceHandle&) = delete;

    // Opens the path (an empty path gives INVALID_HANDLE_VALUE). The kind is
    // kept; kind 0 keeps the drive kind of the path instead. On Windows Me the
    // six-digit path "HHHTTT" is packed into an address: adapter HHH in the
    // low byte, target TTT in the next; nothing is opened.
    HANDLE open(const wchar_t* path, int kind);
    // The open handle, or else the drive's path of that kind and letter index
    // (-1: the default one) opened as above.
    HANDLE open(int kind, int index = -1);
    // The first character of text names a drive letter: when it is one of the
    // drive's letters, the open handle or else the kind-0 path of that letter.
    // Otherwise the handle is closed and INVALID_HANDLE_VALUE returned.
    HANDLE openDrive(const wchar_t* text);
    void close();

    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // A new handle on the same drive, owned by the caller; it opens the
    // default path when this handle is open.
    CDeviceHandle* clone() const;

    CDeviceParams* drive() const { return m_drive; }
    DWORD access() const { return m_access; }
    DWORD shareMode() const { return m_shareMode; }
    bool owns() const { return m_owns; }
    void setOwns(bool owns) { m_owns = owns; }
    int driveType() const { return m_driveType; }

    // The Windows Me address of a six-digit path "HHHTTT".
    static HANDLE packAspiAddress(const wchar_t* path);

private:
    CDeviceParams* m_drive;  // not owned
    HANDLE m_handle;
    DWORD m_access;
    DWORD m_shareMode;
    bool m_owns;
    int m_driveType;
};

}  // namespace vorn
