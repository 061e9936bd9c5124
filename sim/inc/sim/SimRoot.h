#pragma once
// Where the simulator keeps its state. QH_SIM_ROOT names the folder; without
// it the simulator uses C:\qhsim inside the Wine prefix. The root holds
//   host.ini          switches of the simulated computer (administrator)
//   drives\<id>\      one folder per drive (see DriveState.h)
// Every process of one test must see the same QH_SIM_ROOT; child processes
// inherit it.

#include <string>

namespace sim {

// The root in use, as a full DOS path without a trailing backslash.
std::wstring simRoot();
// Full path of `path`, without a trailing backslash.
std::wstring fullPath(const std::wstring& path);
bool samePath(const std::wstring& a, const std::wstring& b);

std::wstring drivesFolder(const std::wstring& root);
std::wstring driveFolder(const std::wstring& root, const std::wstring& id);
// The root and drive id of a drive's folder; false when it is not one.
bool splitDriveFolder(const std::wstring& folder, std::wstring& root, std::wstring& id);

// Host switches of a root: administrator (default yes).
bool isAdministrator(const std::wstring& root);
bool setAdministrator(const std::wstring& root, bool admin);

}  // namespace sim
