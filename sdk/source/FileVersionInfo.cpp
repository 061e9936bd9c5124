/*
 * Reads a file's version resource through the Windows version API and turns it into plain records
 * and text. readVersionInfo does the work: it trims the path, loads the whole resource into a
 * buffer, takes the numbers from the fixed block and then the five strings through readText.
 * getFileVersion builds on it and formats only the product version. The pointers VerQueryValueW
 * returns point into that buffer, so everything is copied out before it goes.
 */
#include "FileVersionInfo.h"

#include <qh/WideFormat.h>

#include <windows.h>

#include <io.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

namespace vorn {

namespace {

const size_t kMaxPathLength = 256;

void readText(const void* info, const wchar_t* name, wchar_t* target) {
    // The format yields "040904b0" as the table name, since 1200 is 0x04b0; strings stored under
    // another language or code page are not found and the target stays as it was.
    std::wstring block = qh::format(L"\\StringFileInfo\\%04x%04x\\%s", 0x0409, 1200, name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info, block.c_str(), &value, &length) || value == nullptr) return;
    const wchar_t* text = static_cast<const wchar_t*>(value);
    // The text may lack a terminator within length, so the scan is bounded; at most 255 characters
    // are kept to leave room for the zero.
    size_t size = wcsnlen(text, length);
    if (size >= CFileVersionInfo::kTextLength) size = CFileVersionInfo::kTextLength - 1;
    wmemcpy(target, text, size);
    target[size] = L'\0';
}

// Each DWORD packs two numbers: 0x00020005 gives 2 in the high word and 5 in the low.
CFileVersionInfo::Version versionOf(DWORD mostSignificant, DWORD leastSignificant) {
    CFileVersionInfo::Version version;
    version.major = HIWORD(mostSignificant);
    version.minor = LOWORD(mostSignificant);
    version.build = HIWORD(leastSignificant);
    version.revision = LOWORD(leastSignificant);
    return version;
}

}  // namespace

CFileVersionInfo::VersionRecord::VersionRecord() {
    // Clearing the object bytewise relies on the record holding only plain numbers and character
    // arrays.
    std::memset(this, 0, sizeof(*this));
}

bool CFileVersionInfo::readVersionInfo(const std::wstring& path, VersionRecord& record) {
    std::wstring trimmed = trimLeft(trimRight(path));
    if (!path.empty() && _waccess(trimmed.c_str(), 0) != 0) return false;
    std::wstring name = trimmed.substr(0, kMaxPathLength);

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0) return false;
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, info.data())) return false;
    void* root = nullptr;
    UINT rootLength = 0;
    if (!VerQueryValueW(info.data(), L"\\", &root, &rootLength) || root == nullptr ||
        rootLength < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(root);
    record.fileVersion = versionOf(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    record.productVersion = versionOf(fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    // A missing string does not fail the read; a fresh record keeps it empty.
    readText(info.data(), L"FileVersion", record.fileVersionText);
    readText(info.data(), L"ProductVersion", record.productVersionText);
    readText(info.data(), L"CompanyName", record.companyName);
    readText(info.data(), L"OriginalFilename", record.originalFilename);
    readText(info.data(), L"ProductName", record.productName);
    return true;
}

std::wstring CFileVersionInfo::getFileVersion(const std::wstring& path) {
    try {
        VersionRecord record;
        if (!readVersionInfo(path, record)) return std::wstring();
        const Version& v = record.productVersion;
        return qh::format(L"%d.%d.%d.%d", v.major, v.minor, v.build, v.revision);
    } catch (...) {
        return std::wstring();
    }
}

std::wstring trimRight(const std::wstring& text) {
    size_t end = text.find_last_not_of(L' ');
    return end == std::wstring::npos ? std::wstring() : text.substr(0, end + 1);
}

std::wstring trimLeft(const std::wstring& text) {
    size_t start = text.find_first_not_of(L' ');
    return start == std::wstring::npos ? std::wstring() : text.substr(start);
}

}  // namespace vorn
