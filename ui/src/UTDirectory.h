#pragma once
// Directory tests and creation of a directory with all its missing parents.

#include <afxwin.h>

class CUTDirectory {
public:
    virtual ~CUTDirectory() = default;

    static BOOL IsDirectory(LPCWSTR lpszPath);
    // Creates the directory and every missing parent; succeeds when the path
    // is a directory already. A path without any backslash fails.
    static BOOL CreateDirectoryTree(LPCWSTR lpszPath);
};
