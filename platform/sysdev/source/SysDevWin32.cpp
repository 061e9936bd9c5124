// The seam's Win32 backend: every call goes to the system as it is.

#include "sysdev/SysDev.h"

#include <io.h>

namespace sysdev {

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return ::CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                         flagsAndAttributes, templateFile);
}

BOOL CloseHandle(HANDLE handle) {
    return ::CloseHandle(handle);
}

BOOL FlushFileBuffers(HANDLE handle) {
    return ::FlushFileBuffers(handle);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    return ::DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned,
                             overlapped);
}

DWORD GetLogicalDrives() {
    return ::GetLogicalDrives();
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    return ::GetLogicalDriveStringsW(bufferLength, buffer);
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    return ::GetDriveTypeW(rootPathName);
}

int _waccess(const wchar_t* path, int mode) {
    return ::_waccess(path, mode);
}

}  // namespace sysdev
