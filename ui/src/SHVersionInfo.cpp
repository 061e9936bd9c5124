/*
 * Reads a file's version resource into a record and offers two shortcuts that return a single text
 * from it. ReadVersionRecord loads the whole resource into a buffer, takes the numbers from the
 * fixed information and the texts through QueryString. The shortcuts run it inside a guard and
 * return an empty string when it fails.
 */
#include "SHVersionInfo.h"

#include <qh/WideFormat.h>

#include <vector>

#include "UTExceptionGuard.h"
#include "UTFileOperations.h"

namespace {

const int kMaxText = 255;
const WORD kUSEnglish = 1033;
const WORD kUnicodeCodePage = 1200;

// The value of one name in the US-English Unicode string block; empty when it
// is missing or not a string.
CString QueryString(const void* block, LPCWSTR name) {
    // The numbers are written as four hex digits each, so 1033 and 1200 form the block name
    // 040904b0.
    std::wstring subBlock = qh::format(L"\\StringFileInfo\\%04x%04x\\%s", kUSEnglish, kUnicodeCodePage, name);
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block, subBlock.c_str(), &value, &length) || value == nullptr || length == 0)
        return CString();
    const wchar_t* text = static_cast<const wchar_t*>(value);
    // The copy stops at the first null, at the reported length or at 255 characters, whichever
    // comes first.
    UINT n = 0;
    while (n < length && n < kMaxText && text[n] != L'\0') ++n;
    return CString(text, static_cast<int>(n));
}

}  // namespace

BOOL CSHVersionInfo::ReadVersionRecord(LPCWSTR lpszFilePath, CSHVersionRecord& record) {
    CString path(lpszFilePath);
    path.Trim();
    if (!path.IsEmpty() && !CUTFileOperations::FileExists(path)) return FALSE;
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return FALSE;
    // The pointers that VerQueryValue returns point into this buffer, so it has to live until the
    // last text is copied.
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path, 0, size, block.data())) return FALSE;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) || fixed == nullptr ||
        fixedLength < sizeof(VS_FIXEDFILEINFO))
        return FALSE;
    // Each DWORD packs two parts, the high word first: 0x00020005 means 2.5. The record is first
    // written here, so a failed read leaves it unchanged.
    record.wProductMajor = HIWORD(fixed->dwProductVersionMS);
    record.wProductMinor = LOWORD(fixed->dwProductVersionMS);
    record.wProductBuild = HIWORD(fixed->dwProductVersionLS);
    record.wProductRevision = LOWORD(fixed->dwProductVersionLS);
    record.wFileMajor = HIWORD(fixed->dwFileVersionMS);
    record.wFileMinor = LOWORD(fixed->dwFileVersionMS);
    record.wFileBuild = HIWORD(fixed->dwFileVersionLS);
    record.wFileRevision = LOWORD(fixed->dwFileVersionLS);
    record.strProductVersion = QueryString(block.data(), L"ProductVersion");
    record.strFileVersion = QueryString(block.data(), L"FileVersion");
    record.strCompanyName = QueryString(block.data(), L"CompanyName");
    record.strOriginalFilename = QueryString(block.data(), L"OriginalFilename");
    record.strProductName = QueryString(block.data(), L"ProductName");
    record.strLegalCopyright = QueryString(block.data(), L"LegalCopyright");
    return TRUE;
}

CString CSHVersionInfo::GetProductVersion(LPCWSTR lpszFilePath) {
    CString version;
    UT_RUN_GUARDED(true, [&] {
        CSHVersionRecord record;
        // This return leaves only the lambda; the function then returns the still empty string.
        if (!ReadVersionRecord(lpszFilePath, record)) return;
        version.Format(L"%d.%d.%d.%d", record.wProductMajor, record.wProductMinor, record.wProductBuild,
                       record.wProductRevision);
    });
    return version;
}

CString CSHVersionInfo::GetLegalCopyright(LPCWSTR lpszFilePath) {
    CString copyright;
    UT_RUN_GUARDED(true, [&] {
        CSHVersionRecord record;
        if (!ReadVersionRecord(lpszFilePath, record)) return;
        copyright.Format(L"%s", static_cast<LPCWSTR>(record.strLegalCopyright));
    });
    return copyright;
}
