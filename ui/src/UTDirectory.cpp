/*
 * Tests for directories and creates a missing tree by recursing towards the root, then creating
 * each level on the way back.
 */
#include "UTDirectory.h"

#include <shlwapi.h>

BOOL CUTDirectory::IsDirectory(LPCWSTR lpszPath) {
    return ::PathIsDirectoryW(lpszPath) ? TRUE : FALSE;
}

BOOL CUTDirectory::CreateDirectoryTree(LPCWSTR lpszPath) {
    if (lpszPath == nullptr) return FALSE;
    if (IsDirectory(lpszPath)) return TRUE;
    CString path(lpszPath);
    int backslash = path.ReverseFind(L'\\');
    if (backslash < 0) return FALSE;
    CString parent = path.Left(backslash);
    // For "C:\a" the parent is "C:", which has no backslash left to recurse on, so the directory
    // is created directly.
    if (IsDirectory(parent) || parent.GetLength() == 2) return ::CreateDirectoryW(path, nullptr);
    // The parent is shorter than the path, so the recursion ends.
    if (CreateDirectoryTree(parent) && IsDirectory(path)) return TRUE;
    return ::CreateDirectoryW(path, nullptr);
}
