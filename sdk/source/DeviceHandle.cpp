/*
 * Turns a drive's path or letter into a HANDLE value. On Windows Me that value is a packed ASPI
 * address and no system object is opened; elsewhere it comes from sysdev::CreateFileW. The index
 * form and openDrive() both end in the path form of open(), and INVALID_HANDLE_VALUE in m_handle
 * is the one mark of a closed handle.
 */
#include "DeviceHandle.h"

#include "DeviceParams.h"
#include "DriveType.h"
#include "PlatformFactory.h"
#include "PlatformType.h"

#include "sysdev/SysDev.h"

#include <new>
#include <sstream>
#include <string>

namespace vorn {

namespace {

bool isWinMe() {
    return PlatformFactorySingleton::Instance()->getPlatformType() == CPlatformType::E_PLATFORM_WINME;
}

int readDecimal(const std::wstring& text) {
    std::wistringstream stream(text);
    int value = 0;
    stream >> value;
    return value;
}

}  // namespace

CDeviceHandle::CDeviceHandle(CDeviceParams* drive, bool owns, DWORD access, DWORD shareMode)
    : m_drive(drive),
      m_handle(INVALID_HANDLE_VALUE),
      m_access(access),
      m_shareMode(shareMode),
      m_owns(owns),
      m_driveType(0) {}

CDeviceHandle::~CDeviceHandle() {
    if (m_owns) close();
}

// "001002" gives adapter 1 and target 2, so 1 * 256 + 2 = 258. The length test keeps substr from
// throwing on text shorter than three characters; the target is then 0.
HANDLE CDeviceHandle::packAspiAddress(const wchar_t* path) {
    const std::wstring text(path != nullptr ? path : L"");
    const int adapter = readDecimal(text.substr(0, 3));
    const int target = text.size() > 3 ? readDecimal(text.substr(3, 3)) : 0;
    const ULONG_PTR value = static_cast<ULONG_PTR>(adapter) * 256 + (static_cast<unsigned int>(target) & 0xFF);
    return reinterpret_cast<HANDLE>(value);
}

// Overwrites m_handle without closing the old value, so a caller must not hold an open handle
// here; the other two forms test isOpen() first.
HANDLE CDeviceHandle::open(const wchar_t* path, int kind) {
    m_driveType = kind != 0 ? kind : getPathDriveKind(path);
    if (isWinMe()) {
        m_handle = packAspiAddress(path);
    } else if (path != nullptr && path[0] != 0) {
        m_handle = sysdev::CreateFileW(path, m_access, m_shareMode, nullptr, OPEN_EXISTING, 0, nullptr);
    } else {
        m_handle = INVALID_HANDLE_VALUE;
    }
    return m_handle;
}

HANDLE CDeviceHandle::open(int kind, int index) {
    if (isOpen()) return m_handle;
    const wchar_t* path = m_drive != nullptr ? m_drive->getPath(kind, index) : nullptr;
    return open(path, kind);
}

HANDLE CDeviceHandle::openDrive(const wchar_t* text) {
    const wchar_t c = text != nullptr ? text[0] : 0;
    const wchar_t upper = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    // L"e:" becomes E, index 4, and passes when bit 4 (0x10) of the drive's letter mask is set.
    if (m_drive != nullptr && upper >= L'A' && upper <= L'Z' &&
        (m_drive->driveLetters() & (1u << (upper - L'A'))) != 0) {
        if (isOpen()) return m_handle;
        return open(m_drive->getPath(0, upper - L'A'), 0);
    }
    close();
    return m_handle;
}

void CDeviceHandle::close() {
    // A packed Windows Me address is not a system handle and must not reach CloseHandle.
    if (isOpen() && !isWinMe()) sysdev::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

CDeviceHandle* CDeviceHandle::clone() const {
    CDeviceHandle* copy = new (std::nothrow) CDeviceHandle(m_drive, m_owns, m_access, m_shareMode);
    if (copy != nullptr && isOpen()) copy->open(0, -1);
    return copy;
}

}  // namespace vorn
