#pragma once
// The simulator backend's devices of the simulated bus: host controllers,
// hubs and HID interfaces, opened by path and served here. SysDevSim.cpp
// asks these before it hands a call to the system.

#include <windows.h>

#include <string>

namespace simpnp {

// A host controller ("\\?\pci#...", "\\.\HCD<n>"), hub ("\\.\<hub name>") or
// HID interface of the simulated bus; false when the path is none of them.
bool openDevice(LPCWSTR path, DWORD access, HANDLE& handle);
bool closeDevice(HANDLE handle);
// False when the handle is not one of these devices; otherwise `result`
// holds the call's answer.
bool ioControl(HANDLE device, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
               BOOL& result);

// The GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::wstring guidText(const GUID& guid);
bool parseGuid(const std::wstring& text, GUID& guid);

}  // namespace simpnp
