/*
 * Turns the drive letters of a record into a path for one kind of volume. The Windows 2000 and 98
 * resolvers first choose a letter with findLetter, which lets matches judge each set bit of the
 * mask. The former then formats the letter, while the latter follows the registry from the letter
 * to a hardware key, from two identifiers cut out of that key to a symbolic name. When either
 * returns an error, the output buffer is untouched.
 */
#include "DevicePath.h"

#include "DeviceParams.h"
#include "DriveType.h"
#include "LogHandler.h"
#include "SysDevRegKey.h"
#include "qh/WideFormat.h"

#include "sysdev/SysDev.h"

#include <cwchar>

namespace vorn {

namespace {

const unsigned int kLetterCount = 32;
const size_t kFirstIdOffset = 57;
const size_t kFirstIdLength = 17;
// The first identifier covers characters 57 to 73, so exactly one character, at 74, lies between
// the two.
const size_t kSecondIdOffset = 75;
const size_t kSecondIdLength = 16;

// A string value of at most `bytes` bytes through the seam; false when the
// value cannot be read.
bool readString(HKEY root, const std::wstring& path, const wchar_t* name, DWORD bytes, REGSAM access,
                std::wstring& out) {
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
    CSysDevRegKey guard(key);
    // The extra zeroed element ends the text even if the value was stored without a terminator:
    // 512 bytes give 257 characters, of which the query can fill 256. A longer value fails the
    // query and leaves the result unchanged.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = bytes;
    DWORD type = 0;
    if (sysdev::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size) !=
        ERROR_SUCCESS)
        return false;
    buffer.resize(std::wcslen(buffer.c_str()));
    out = buffer;
    return true;
}

}  // namespace

bool CDevicePath::matches(const wchar_t* drive, bool fallback) {
    if (m_kind == 0) return fallback;
    return getPathDriveKind(drive) == m_kind;
}

int CDevicePath::findLetter(unsigned int mask, int index) {
    for (unsigned int i = 0; i < kLetterCount; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        const wchar_t letter[] = {static_cast<wchar_t>(L'A' + i), 0};
        // The index counts only for kind 0. With D and E set (mask 0x18) and index 4, kind 0
        // refuses D and returns 4, while kind 2 ignores the index and returns 3 if D is a CD-ROM
        // drive.
        if (matches(letter, index == -1 || index == static_cast<int>(i))) return static_cast<int>(i);
    }
    return -1;
}

STATUS CDevicePathWin2k::resolve(const CDeviceParams& params, wchar_t* out, unsigned int capacity, int index) {
    if (params.driveLetters() == 0) return kStatusPathError;
    // The path is six characters long, so seven is the least that also holds the terminator.
    if (out == nullptr || capacity < 7) return kStatusBufferTooSmall;
    const int found = findLetter(params.driveLetters(), index);
    if (found < 0) return kStatusPathError;
    qh::formatTo(out, capacity, L"\\\\.\\%c:", static_cast<wchar_t>(L'A' + found));
    return kStatusOk;
}

STATUS CDevicePathWin98::resolve(const CDeviceParams& params, wchar_t* out, unsigned int capacity, int index) {
    if (params.driveLetters() == 0) return kStatusPathError;
    if (out == nullptr || capacity < MIN_CAPACITY) return kStatusBufferTooSmall;
    const int found = findLetter(params.driveLetters(), index);
    if (found < 0) return kStatusPathError;
    std::wstring first, second, name;
    if (!findDriveOfLetter(static_cast<wchar_t>(L'A' + found), first, second)) return kStatusPathError;
    if (!findSymbolicName(first, second, name)) return kStatusPathError;
    // The minimum capacity does not settle this: a value of 256 bytes can yield 128 characters,
    // which need 129 with the terminator.
    if (name.size() >= capacity) return kStatusBufferTooSmall;
    std::wcscpy(out, name.c_str());
    return kStatusOk;
}

bool CDevicePathWin98::findDriveOfLetter(wchar_t letter, std::wstring& first, std::wstring& second) {
    HKEY enumKey = nullptr;
    if (sysdev::RegOpenKeyExW(HKEY_DYN_DATA, L"Config Manager\\Enum", 0, KEY_ALL_ACCESS, &enumKey) != ERROR_SUCCESS)
        return false;
    CSysDevRegKey guard(enumKey);
    for (DWORD i = 0;; ++i) {
        wchar_t name[512] = {};
        // Set anew for each subkey, because the call replaces it with the length of the name it
        // returned. A failing call, including the one past the last subkey, ends the search.
        DWORD nameLength = 512;
        if (sysdev::RegEnumKeyExW(enumKey, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        std::wstring hardwareKey;
        if (!readString(enumKey, name, L"HardWareKey", 512, KEY_ALL_ACCESS, hardwareKey)) continue;
        if (hardwareKey.find(L"ESDI\\") == std::wstring::npos && hardwareKey.find(L"SCSI\\") == std::wstring::npos)
            continue;
        std::wstring assignment;
        if (!readString(HKEY_LOCAL_MACHINE, L"Enum\\" + hardwareKey, L"CurrentDriveLetterAssignment", 512,
                        KEY_ALL_ACCESS, assignment))
            assignment.clear();
        const wchar_t assigned = assignment.empty() ? L'\0' : assignment[0];
        // Only the first character of the assignment is compared, and a drive without one is
        // passed over.
        if (assigned == L'\0' || assigned != letter) continue;
        // A hardware key too short for the identifiers gives what it holds.
        first = hardwareKey.size() > kFirstIdOffset ? hardwareKey.substr(kFirstIdOffset, kFirstIdLength) : L"";
        // A hardware key of 70 characters gives a first identifier of 13 characters and an empty
        // second one.
        second = hardwareKey.size() > kSecondIdOffset ? hardwareKey.substr(kSecondIdOffset, kSecondIdLength) : L"";
        return true;
    }
}

bool CDevicePathWin98::findSymbolicName(const std::wstring& first, const std::wstring& second, std::wstring& name) {
    static const wchar_t* const forms[] = {L"Enum\\USB\\%s\\%s", L"Software\\Orvantix\\%s\\%s"};
    for (const wchar_t* form : forms) {
        const std::wstring path = qh::format(form, first.c_str(), second.c_str());
        // The second location is tried only when the value cannot be read from the first; a
        // readable but empty value ends the search.
        if (readString(HKEY_LOCAL_MACHINE, path, L"SymbolicName", 256, KEY_READ, name)) return true;
    }
    return false;
}

// Reports success without writing, so the caller keeps whatever its buffer holds.
STATUS CDevicePathWinMe::resolve(const CDeviceParams&, wchar_t*, unsigned int, int) {
    return kStatusOk;
}

}  // namespace vorn
