/*
 * Records in the registry which simulated drive owns a drive letter, and asks Wine's mount manager
 * to map or unmap letters. A record is one string per letter, root|drive|lun, written by
 * recordLetter() and read back by letterOwner(). Special roots mark letters that are reserved or
 * belong to a disabled node. Record and mapping are separate: defining a Wine drive writes no
 * record, and forgetting a record removes no mapping. Named mutexes show whether the holder of a
 * reservation or plug mark still exists.
 */
#include "sim/Letters.h"

#include "sim/Text.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

namespace sim {

namespace {

const wchar_t kLettersKey[] = L"Software\\QhSim\\Letters";
// Windows file names cannot contain a question mark, so a root that is an ordinary folder path
// cannot begin with either marker.
const wchar_t kReservedRoot[] = L"?reserved";
const wchar_t kDisabledNodeMarker[] = L"?disabled:";

// Wine's mount-manager request that defines or removes a drive letter
// (device \\.\MountPointManager, function 32 of device type 0x6D, buffered,
// read and write access). The strings follow the record; their offsets count
// from its start. The mount point and device are Unix paths.
struct MountManagerUnixDrive {
    ULONG size;
    ULONG type;  // a DRIVE_* type; DRIVE_NO_ROOT_DIR removes the letter
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
static_assert(sizeof(MountManagerUnixDrive) == 32, "mount-manager record is 32 bytes");
static_assert(offsetof(MountManagerUnixDrive, letter) == 24, "letter at 24");

const DWORD kDefineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool sendDefine(wchar_t letter, ULONG type, const std::string& mountPoint) {
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    // One zeroed buffer holds the record, the path and its terminator: /mnt/a needs 32 + 6 + 1 =
    // 39 bytes, with the path at offset 32. Fields not set below go out as 0.
    std::vector<char> buffer(sizeof(MountManagerUnixDrive) + mountPoint.size() + 1, 0);
    auto* record = reinterpret_cast<MountManagerUnixDrive*>(buffer.data());
    record->type = type;
    record->letter = (WCHAR)towlower(letter);
    if (!mountPoint.empty()) {
        record->mountPointOffset = sizeof(MountManagerUnixDrive);
        std::memcpy(buffer.data() + sizeof(MountManagerUnixDrive), mountPoint.c_str(), mountPoint.size() + 1);
    }
    record->size = (ULONG)buffer.size();
    DWORD returned = 0;
    BOOL ok =
        DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), (DWORD)buffer.size(), nullptr, 0, &returned, nullptr);
    CloseHandle(manager);
    return ok != FALSE;
}

std::string unixPath(const std::wstring& dosPath) {
    typedef char*(CDECL * UnixName)(LPCWSTR);
    // Looked up once. Wine's kernel32 exports this function and that of Windows does not; without
    // it the path is empty and defineWineDrive() fails.
    static UnixName toUnix = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return std::string();
    char* name = toUnix(dosPath.c_str());
    if (!name) return std::string();
    std::string out(name);
    // Wine allocates the name on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// The text C:\sim|d1|2 gives root C:\sim, drive d1 and LUN 2. The first two bars split it, so
// neither root nor drive may contain one; with fewer than two, owner is left untouched.
bool parseOwner(const std::wstring& data, LetterOwner& owner) {
    size_t a = data.find(L'|');
    if (a == std::wstring::npos) return false;
    size_t b = data.find(L'|', a + 1);
    if (b == std::wstring::npos) return false;
    owner.root = data.substr(0, a);
    owner.drive = data.substr(a + 1, b - a - 1);
    owner.lun = (uint8_t)_wtoi(data.c_str() + b + 1);
    return true;
}

}  // namespace

bool letterOwner(wchar_t letter, LetterOwner& owner) {
    letter = (wchar_t)towupper(letter);
    if (letter < L'A' || letter > L'Z') return false;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLettersKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    wchar_t name[2] = {letter, 0};
    wchar_t data[1024] = {};
    // The size offered is one character short of the zeroed array, so the text stays terminated
    // even if the stored value is not. A longer value makes the query fail.
    DWORD size = sizeof data - sizeof(wchar_t), type = 0;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return false;
    return parseOwner(std::wstring(data), owner);
}

// Bit 0 stands for A, so C alone gives 4. Reserved letters and those of disabled nodes count too,
// since only the presence of a value is tested.
DWORD simulatedLetters() {
    DWORD mask = 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLettersKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
    // Each letter by its name: other processes record and remove letters
    // meanwhile, and a walk by index skips a value when one before it goes.
    for (wchar_t c = L'A'; c <= L'Z'; ++c) {
        const wchar_t name[2] = {c, 0};
        if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) mask |= 1u << (c - L'A');
    }
    RegCloseKey(key);
    return mask;
}

// Replaces an earlier record of the letter without a check. The key is created if needed and is
// not volatile, so records outlast the process that wrote them.
bool recordLetter(wchar_t letter, const LetterOwner& owner) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLettersKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    wchar_t name[2] = {(wchar_t)towupper(letter), 0};
    std::wstring data = owner.root + L"|" + owner.drive + L"|" + std::to_wstring(owner.lun);
    LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            DWORD((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool forgetLetter(wchar_t letter) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLettersKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return true;
    wchar_t name[2] = {(wchar_t)towupper(letter), 0};
    LONG r = RegDeleteValueW(key, name);
    RegCloseKey(key);
    // A letter without a record is already as wanted, so a missing value counts as success.
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

// The mark name takes the drive's place; reservationHeld() opens the mutex of that name.
LetterOwner reservationOwner(const std::wstring& markName) {
    LetterOwner owner;
    owner.root = kReservedRoot;
    owner.drive = markName;
    return owner;
}

bool isReservation(const LetterOwner& owner) {
    return owner.root == kReservedRoot;
}

// The record outlasts its process but the mutex goes with its last handle, so being able to open
// it shows a holder. The handle is closed at once, or this check would itself keep the reservation
// alive.
bool reservationHeld(const LetterOwner& owner) {
    if (!isReservation(owner) || owner.drive.empty()) return false;
    HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, owner.drive.c_str());
    if (!mark) return false;
    CloseHandle(mark);
    return true;
}

std::wstring processPlugMark() {
    // Made once; the handle stays open until the process ends.
    static const std::wstring name = [] {
        // The start time tells apart a later process that gets the same id.
        FILETIME created = {}, exited, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        wchar_t text[80];
        _snwprintf(text, 80, L"QhSimPlugOwner-%lu-%08lX%08lX", GetCurrentProcessId(),
                   (unsigned long)created.dwHighDateTime, (unsigned long)created.dwLowDateTime);
        // _snwprintf adds no terminator when the text fills the buffer.
        text[79] = 0;
        return CreateMutexW(nullptr, FALSE, text) ? std::wstring(text) : std::wstring();
    }();
    return name;
}

// An empty mark, which processPlugMark() returns when it cannot create the mutex, leaves nothing
// to test and counts as held; reservationHeld() treats an empty name the other way.
bool plugMarkHeld(const std::wstring& mark) {
    if (mark.empty()) return true;
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, mark.c_str());
    if (!h) return false;
    CloseHandle(h);
    return true;
}

// Only the root changes, C:\sim to ?disabled:C:\sim, so disabledNodeDrive() can recover the drive
// in full.
LetterOwner disabledNodeOwner(const LetterOwner& drive) {
    LetterOwner owner = drive;
    owner.root = kDisabledNodeMarker + drive.root;
    return owner;
}

bool disabledNodeDrive(const LetterOwner& owner, LetterOwner& drive) {
    const size_t length = wcslen(kDisabledNodeMarker);
    if (owner.root.compare(0, length, kDisabledNodeMarker) != 0) return false;
    // Copies drive and LUN too, then strips the marker from the root. Without the marker, drive is
    // never written.
    drive = owner;
    drive.root = owner.root.substr(length);
    return true;
}

bool defineWineDrive(wchar_t letter, bool cdrom, const std::wstring& folder) {
    std::string mountPoint = unixPath(folder);
    if (mountPoint.empty()) return false;
    return sendDefine(letter, cdrom ? DRIVE_CDROM : DRIVE_REMOVABLE, mountPoint);
}

// Needs no folder: the type alone tells the mount manager to remove the letter.
bool removeWineDrive(wchar_t letter) {
    return sendDefine(letter, DRIVE_NO_ROOT_DIR, std::string());
}

}  // namespace sim
