/*
 * Answers questions about the drive whose root path was given to the constructor. Each query asks
 * the system anew and nothing is cached, so a changed medium shows up in the next call.
 */
#include "UTDrive.h"

#include <qh/WideFormat.h>
#include <shlwapi.h>

namespace {

const DWORD kVolumeTextLength = 128;

}  // namespace

CUTDrive::CUTDrive(LPCWSTR lpszRootPath) : m_strRootPath(lpszRootPath) {}

CString CUTDrive::GetRootPath(wchar_t chDriveLetter) {
    // 'E' gives "E:\"; the volume functions expect the trailing backslash.
    const wchar_t root[] = {chDriveLetter, L':', L'\\', L'\0'};
    return CString(root);
}

UINT CUTDrive::GetDriveType() const {
    return ::GetDriveTypeW(m_strRootPath);
}

CString CUTDrive::GetVolumeLabel() const {
    wchar_t label[kVolumeTextLength] = {};
    wchar_t fileSystem[kVolumeTextLength] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    // Fails, for example, when a removable drive holds no medium, and the label is then empty,
    // just as for a volume without one.
    if (!::GetVolumeInformationW(m_strRootPath, label, kVolumeTextLength, &serial, &maxComponent, &flags, fileSystem,
                                 kVolumeTextLength))
        return CString();
    label[kVolumeTextLength - 1] = L'\0';
    return CString(label);
}

CString CUTDrive::GetVolumeSerial() const {
    wchar_t label[kVolumeTextLength] = {};
    wchar_t fileSystem[kVolumeTextLength] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    if (!::GetVolumeInformationW(m_strRootPath, label, kVolumeTextLength, &serial, &maxComponent, &flags, fileSystem,
                                 kVolumeTextLength))
        return CString();
    return CString(qh::format(L"%ul", serial));
}

CString CUTDrive::FormatByteSize(ULONGLONG ullBytes) {
    wchar_t text[30] = {};
    // The buffer size of 30 includes the terminating null.
    if (::StrFormatByteSizeW(static_cast<LONGLONG>(ullBytes), text, 30) == nullptr) return CString();
    return CString(text);
}
