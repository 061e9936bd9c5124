#include "UTFileOperations.h"

#include <shlwapi.h>

#include <vector>

namespace {

// A writable copy of the path, at least MAX_PATH characters long and with
// room for one more character.
std::vector<wchar_t> WorkCopy(LPCWSTR lpszPath) {
    size_t length = lpszPath != nullptr ? wcslen(lpszPath) : 0;
    std::vector<wchar_t> copy(length + 2 > MAX_PATH ? length + 2 : MAX_PATH, L'\0');
    if (length > 0) wmemcpy(copy.data(), lpszPath, length);
    return copy;
}

}  // namespace

BOOL CUTFileOperations::CopyFile(LPCWSTR lpszSource, LPCWSTR lpszTarget) {
    return ::CopyFileW(lpszSource, lpszTarget, FALSE);
}

BOOL CUTFileOperations::DeleteFile(LPCWSTR lpszPath) {
    return ::DeleteFileW(lpszPath);
}

BOOL CUTFileOperations::FileExists(LPCWSTR lpszPath) {
    return ::PathFileExistsW(lpszPath);
}

CString CUTFileOperations::RemoveFileSpec(LPCWSTR lpszPath) {
    std::vector<wchar_t> copy = WorkCopy(lpszPath);
    ::PathRemoveFileSpecW(copy.data());
    return CString(copy.data());
}

CString CUTFileOperations::AddBackslash(LPCWSTR lpszPath) {
    std::vector<wchar_t> copy = WorkCopy(lpszPath);
    if (::PathAddBackslashW(copy.data()) == nullptr) {
        // The shell refuses results longer than MAX_PATH; a folder path must
        // still end with its separator, or joined names would run into it.
        size_t length = wcslen(copy.data());
        if (length > 0 && copy[length - 1] != L'\\') copy[length] = L'\\';
    }
    return CString(copy.data());
}

CString CUTFileOperations::GetFileName(LPCWSTR lpszPath) {
    if (lpszPath == nullptr) return CString();
    return CString(::PathFindFileNameW(lpszPath));
}
