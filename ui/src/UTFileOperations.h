#pragma once
// File copies, deletion and existence, and path splitting. Nothing is logged;
// every result is the system's own.

#include <afxwin.h>

class CUTFileOperations {
public:
    virtual ~CUTFileOperations() = default;

    // Copies over an existing target.
    static BOOL CopyFile(LPCWSTR lpszSource, LPCWSTR lpszTarget);
    static BOOL DeleteFile(LPCWSTR lpszPath);
    static BOOL FileExists(LPCWSTR lpszPath);
    // The path without its last component ("C:\a\b.exe" gives "C:\a").
    static CString RemoveFileSpec(LPCWSTR lpszPath);
    // The path with a trailing backslash when it had none.
    static CString AddBackslash(LPCWSTR lpszPath);
    // The last component of the path.
    static CString GetFileName(LPCWSTR lpszPath);
};
