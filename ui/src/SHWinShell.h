#pragma once
// Shell and system helpers: the Windows version code and service pack,
// opening a file with the shell, special folders and shortcut files.

#include <afxwin.h>
// (after windows.h)
#include <shlobj.h>

// What a shortcut file holds.
struct CSHShortcutInfo {
    CString strTargetPath;
    CString strWorkingDirectory;  // empty: the target's folder
    CString strDescription;
    CString strArguments;
    CString strIconLocation;  // empty: the target itself
    int nIconIndex = 0;
    int nShowCommand = SW_SHOWNORMAL;
};
// The application's name for the same description.
typedef CSHShortcutInfo CShortcutInfo;

class CSHWinShell {
public:
    // Windows version codes.
    enum {
        OS_UNKNOWN = 0,
        OS_WIN32S = 1,
        OS_WIN95 = 2,
        OS_WIN98 = 3,
        OS_WIN98SE = 4,
        OS_WINME = 5,
        OS_WINNT4 = 6,
        OS_WIN2000 = 7,
        OS_WINXP = 8,
        OS_WIN2003 = 9,
        OS_VISTA = 10,
    };
    // Special folders of this class's own beside the system's CSIDL values.
    enum {
        SPECIAL_FOLDER_QUICK_LAUNCH = 64,  // application data\Microsoft\Internet Explorer\Quick Launch
        SPECIAL_FOLDER_PROGRAMS = 65,      // the Programs folder
    };

    virtual ~CSHWinShell() = default;

    // The code of the running system, cached after the first successful query.
    static int GetOSVersion();
    // The code of a version record (platform, major and minor version and the
    // service-pack text).
    static int ClassifyOSVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, LPCWSTR lpszCSDVersion);
    // Major service pack * 65536 + minor; 0 when only the short version record
    // can be read; -1 when the version cannot be read at all.
    static int GetServicePack();
    // Opens the file with the shell's "open" verb; an empty directory means
    // the file's folder. 1 when the shell started it, else 0.
    static int ShellOpen(LPCWSTR lpszFile, LPCWSTR lpszParameters, LPCWSTR lpszDirectory);
    // The path of a special folder (not created when missing); empty on failure.
    static CString GetSpecialFolder(int nFolder);
    // The item identifier list of a special folder, owned by the caller; none on failure.
    static LPITEMIDLIST GetSpecialFolderLocation(int nFolder);
    // Writes a shortcut file; ".lnk" is appended unless the path contains it.
    static BOOL CreateShortcut(LPCWSTR lpszShortcutPath, const CSHShortcutInfo& info);
};
