/*
 * Finds the registry entry of a vendor's USB driver and reports the version of the driver file it
 * names. The constructor walks the subkeys of the USB class key once and keeps the complete entry
 * with the highest product ID for the vendor. getDriverVersion then works from that stored entry
 * and does not go back to the registry.
 */
#include "DriverWin98.h"

#include "FileVersionInfo.h"
#include "LogHandler.h"
#include "RegKey.h"
#include "qh/WideFormat.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace vorn {

namespace {

const wchar_t kUsbClassKey[] = L"System\\CurrentControlSet\\Services\\Class\\USB\\";

bool parseIds(const wchar_t* matchingDeviceId, int& vendorId, int& productId) {
    unsigned int vid = 0, pid = 0;
    // Both fields are hexadecimal and both must be found; text after them is ignored.
    // "USB\VID_0ABC&PID_0010&REV_0100" gives 2748 and 16. The outputs are untouched on failure.
    if (swscanf(matchingDeviceId, L"USB\\VID_%X&PID_%X", &vid, &pid) != 2) return false;
    vendorId = static_cast<int>(vid);
    productId = static_cast<int>(pid);
    return true;
}

bool readValue(HKEY key, const wchar_t* name, wchar_t* out) {
    wchar_t buffer[255] = {};
    DWORD size = sizeof(buffer);  // 510 bytes
    DWORD type = 0;
    // The query fails when the data is larger than the buffer, so an overlong value counts as
    // missing.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // Registry strings may be stored without a terminator, so one is forced before the copy.
    // FIELD_LEN must not exceed the buffer's 255 characters.
    buffer[CDriverWin98::FIELD_LEN - 1] = 0;
    wcsncpy(out, buffer, CDriverWin98::FIELD_LEN - 1);
    out[CDriverWin98::FIELD_LEN - 1] = 0;
    return true;
}

}  // namespace

CDriverWin98::Entry::Entry()
    : matchingDeviceId(),
      infSection(),
      infPath(),
      enumName(),
      driverDesc(),
      driverDate(),
      devLoader(),
      ntmpDriver(),
      providerName() {
    // A parsable ID with zeros lets scan compare against the stored entry before any match: its
    // product ID of 0 loses to or ties with the first real one.
    qh::formatTo(matchingDeviceId, FIELD_LEN, L"USB\\VID_%X&PID_%X", 0u, 0u);
}

CDriverWin98::CDriverWin98(int vendorId) : m_vendorId(vendorId) {
    scan();
}

bool CDriverWin98::readEntry(const std::wstring& subKey, Entry& entry) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    CRegKey guard(key);
    // All nine values must be present as strings. The chain stops at the first that is not,
    // leaving the entry partly filled.
    return readValue(key, L"MatchingDeviceId", entry.matchingDeviceId) &&
           readValue(key, L"DevLoader", entry.devLoader) && readValue(key, L"DriverDate", entry.driverDate) &&
           readValue(key, L"DriverDesc", entry.driverDesc) && readValue(key, L"EnumName", entry.enumName) &&
           readValue(key, L"InfPath", entry.infPath) && readValue(key, L"InfSection", entry.infSection) &&
           readValue(key, L"NTMPDriver", entry.ntmpDriver) && readValue(key, L"ProviderName", entry.providerName);
}

void CDriverWin98::scan() {
    HKEY classKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbClassKey, 0, KEY_READ, &classKey) != ERROR_SUCCESS) return;
    CRegKey guard(classKey);
    for (DWORD index = 0;; ++index) {
        wchar_t name[512] = {};
        DWORD nameLength = 512;
        // Running out of subkeys ends the walk, and so does any other error; what was found up to
        // then is kept.
        if (RegEnumKeyExW(classKey, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Entry candidate;
        // Reads into a local candidate, so an incomplete subkey cannot damage the best entry so
        // far.
        if (!readEntry(std::wstring(kUsbClassKey) + name, candidate)) continue;
        int vid = 0, pid = 0, bestVid = 0, bestPid = 0;
        if (!parseIds(candidate.matchingDeviceId, vid, pid)) continue;
        parseIds(m_entry.matchingDeviceId, bestVid, bestPid);
        if (vid != 0 && bestVid != 0 && vid != bestVid) {
            logAssertion("nThisVID == nOtherVID || nThisVID == 0 || nOtherVID == 0", VEX_SOURCE_FILE, __LINE__);
        }
        // Product IDs 0x10, 0x25 and 0x20 in this order leave the entry of 0x25. On equal IDs the
        // later subkey replaces the earlier one.
        if (vid == m_vendorId && pid >= bestPid) m_entry = candidate;
    }
}

std::wstring CDriverWin98::getDriverVersion() const {
    wchar_t system[MAX_PATH] = {};
    // A return of 0 means the system directory could not be read, and the caller gets an empty
    // version.
    if (GetSystemDirectoryW(system, MAX_PATH) == 0) {
        vex_assert(false);
        return std::wstring();
    }
    CFileVersionInfo info;
    return info.getFileVersion(std::wstring(system) + L"\\" + m_entry.ntmpDriver);
}

}  // namespace vorn
