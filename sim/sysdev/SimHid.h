#pragma once
// The HID side of the simulated drives: report I/O on the HID interfaces of
// the simulated bus. The seam's open and close (SysDevSim.cpp) tell this one
// about the devices of the bus; the seam's report calls are answered here.

#include <windows.h>

#include <string>

namespace simhid {

// A device of the simulated bus was opened as `handle` with that path: when it
// is a HID interface, its reports are served here from now on.
void opened(HANDLE handle, const wchar_t* path);
// The handle is closed: its pending reads end with ERROR_OPERATION_ABORTED.
void closed(HANDLE handle);

}  // namespace simhid
