#pragma once
// The device seam: every call that touches a drive goes through these
// functions. Each keeps the name, arguments and structures of the Win32 call it
// stands for. Two backends, chosen at link time, implement them: sysdev_win32
// forwards to the system, sysdev_sim (in sim/) serves simulated drives and
// forwards everything else.

#include <windows.h>
// The device I/O declarations need windows.h first.
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>

namespace sysdev {

// Device, volume ("\\.\X:") and root ("X:\") opens; the administrator probe
// opens "\\.\C:" for reading and writing.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL FlushFileBuffers(HANDLE handle);

// SCSI pass-through (direct and buffered), volume lock, unlock and dismount.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

// Drive letters and their types.
DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);
UINT GetDriveTypeW(LPCWSTR rootPathName);

// The C runtime's access test on a drive's root.
int _waccess(const wchar_t* path, int mode);

}  // namespace sysdev

// The 32-bit layouts the pass-through requests rely on.
static_assert(sizeof(void*) == 4, "the seam is built for 32-bit Windows");
static_assert(sizeof(SCSI_PASS_THROUGH) == 44, "SCSI_PASS_THROUGH is 44 bytes on 32-bit Windows");
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "SCSI_PASS_THROUGH_DIRECT is 44 bytes on 32-bit Windows");
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12, "DataTransferLength at 12");
static_assert(offsetof(SCSI_PASS_THROUGH, TimeOutValue) == 16, "TimeOutValue at 16");
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20, "DataBufferOffset at 20");
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 24, "SenseInfoOffset at 24");
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 28, "Cdb at 28");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20, "DataBuffer at 20");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24, "SenseInfoOffset at 24");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28, "Cdb at 28");
static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004, "IOCTL_SCSI_PASS_THROUGH");
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014, "IOCTL_SCSI_PASS_THROUGH_DIRECT");
static_assert(FSCTL_LOCK_VOLUME == 0x90018, "FSCTL_LOCK_VOLUME");
static_assert(FSCTL_UNLOCK_VOLUME == 0x9001C, "FSCTL_UNLOCK_VOLUME");
static_assert(FSCTL_DISMOUNT_VOLUME == 0x90020, "FSCTL_DISMOUNT_VOLUME");
