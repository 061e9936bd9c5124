/*
 * Works out where the simulator keeps its files: the root folder, the drive folders below it and
 * the host-wide administrator flag in host.ini. Paths pass through fullPath so that different
 * spellings of one folder compare equal.
 */
#include "sim/SimRoot.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <windows.h>

#include <vector>

namespace sim {

std::wstring fullPath(const std::wstring& path) {
    if (path.empty()) return path;
    // The first call returns the size needed including the terminator, the second the length
    // without it. Trailing slashes are then cut, but not below three characters, so "C:\" stays a
    // root.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> buffer(n + 1);
    DWORD got = GetFullPathNameW(path.c_str(), n + 1, buffer.data(), nullptr);
    std::wstring full(buffer.data(), got);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return full;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return upper(fullPath(a)) == upper(fullPath(b));
}

std::wstring simRoot() {
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"QH_SIM_ROOT", buffer, MAX_PATH * 2);
    // Zero means unset or empty, and a value at or above the buffer size means it did not fit;
    // both fall back to the default root.
    if (n == 0 || n >= MAX_PATH * 2) return fullPath(L"C:\\qhsim");
    return fullPath(std::wstring(buffer, n));
}

std::wstring drivesFolder(const std::wstring& root) {
    return root + L"\\drives";
}

std::wstring driveFolder(const std::wstring& root, const std::wstring& id) {
    return drivesFolder(root) + L"\\" + id;
}

// Undoes driveFolder: C:\qhsim\drives\A1 gives root C:\qhsim and id A1. The marker is matched
// case-sensitively, and a path going deeper than the id is refused, with id already overwritten
// but root untouched.
bool splitDriveFolder(const std::wstring& folder, std::wstring& root, std::wstring& id) {
    const std::wstring marker = L"\\drives\\";
    const size_t at = folder.rfind(marker);
    if (at == std::wstring::npos || at + marker.size() >= folder.size()) return false;
    id = folder.substr(at + marker.size());
    if (id.find(L'\\') != std::wstring::npos) return false;
    root = folder.substr(0, at);
    return true;
}

bool isAdministrator(const std::wstring& root) {
    KeyValueFile f;
    f.load(root + L"\\host.ini");
    // Without a stored setting the host counts as administrator.
    return f.getBool("admin", true);
}

bool setAdministrator(const std::wstring& root, bool admin) {
    // The result is ignored because the folder usually exists already; a real failure shows up in
    // save.
    CreateDirectoryW(root.c_str(), nullptr);
    KeyValueFile f;
    f.load(root + L"\\host.ini");
    f.setBool("admin", admin);
    return f.save(root + L"\\host.ini");
}

}  // namespace sim
