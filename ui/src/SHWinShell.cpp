/*
 * Works out which Windows is running and wraps a few shell calls: opening files, finding special
 * folders and writing shortcut files. The version code comes from ReadVersion through
 * ClassifyOSVersion and is kept in g_nOSVersion, the one value the functions share. FolderOf
 * supplies the default working directory for both ShellOpen and CreateShortcut. Failures come back
 * as a code, an empty string, a null pointer or FALSE, and nothing here throws on purpose.
 */
#include "SHWinShell.h"

#include <shellapi.h>

#include "UTComPtr.h"

namespace {

// Zero equals OS_UNKNOWN and doubles as "not cached yet", so an unknown system is queried again on
// every call.
LONG g_nOSVersion = 0;

// The extended version record, else the short one; false when neither can be read.
bool ReadVersion(OSVERSIONINFOEXW& info, bool& extended) {
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    extended = true;
    if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return true;
    // The size field tells GetVersionExW which record it gets, so the second attempt starts from a
    // cleared record with the smaller size.
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    extended = false;
    return ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
}

// Gives an empty string when the path has no backslash; "C:\a\b.exe" gives "C:\a".
CString FolderOf(const CString& path) {
    int backslash = path.ReverseFind(L'\\');
    return backslash >= 0 ? path.Left(backslash) : CString();
}

}  // namespace

int CSHWinShell::ClassifyOSVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, LPCWSTR lpszCSDVersion) {
    switch (dwPlatformId) {
        case VER_PLATFORM_WIN32s:
            return OS_WIN32S;
        case VER_PLATFORM_WIN32_WINDOWS:
            if (dwMajor != 4) return OS_UNKNOWN;
            switch (dwMinor) {
                case 0:
                    return OS_WIN95;
                case 10:
                    // The mark is looked for in the second character, so " A " means OS_WIN98SE.
                    // Testing the first character beforehand keeps an empty text from being read
                    // past its end.
                    return lpszCSDVersion != nullptr && lpszCSDVersion[0] != L'\0' && lpszCSDVersion[1] == L'A'
                               ? OS_WIN98SE
                               : OS_WIN98;
                case 90:
                    return OS_WINME;
                default:
                    return OS_UNKNOWN;
            }
        case VER_PLATFORM_WIN32_NT:
            // Major versions below 4 are also reported as OS_WINNT4, while 6.1 and later fall
            // through to OS_UNKNOWN.
            if (dwMajor <= 4) return OS_WINNT4;
            if (dwMajor == 5 && dwMinor == 0) return OS_WIN2000;
            if (dwMajor == 5 && dwMinor == 1) return OS_WINXP;
            if (dwMajor == 5 && dwMinor == 2) return OS_WIN2003;
            if (dwMajor == 6 && dwMinor == 0) return OS_VISTA;
            return OS_UNKNOWN;
        default:
            return OS_UNKNOWN;
    }
}

int CSHWinShell::GetOSVersion() {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of the cache.
    LONG cached = ::InterlockedCompareExchange(&g_nOSVersion, 0, 0);
    if (cached != 0) return cached;
    OSVERSIONINFOEXW info;
    bool extended = false;
    if (!ReadVersion(info, extended)) return OS_UNKNOWN;
    int code = ClassifyOSVersion(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.szCSDVersion);
    if (code != OS_UNKNOWN) ::InterlockedExchange(&g_nOSVersion, code);
    return code;
}

int CSHWinShell::GetServicePack() {
    OSVERSIONINFOEXW info;
    bool extended = false;
    if (!ReadVersion(info, extended)) return -1;
    if (!extended) return 0;
    // Service pack 2.0 gives 2 * 65536 + 0 = 131072, so results compare in version order.
    return info.wServicePackMajor * 65536 + info.wServicePackMinor;
}

int CSHWinShell::ShellOpen(LPCWSTR lpszFile, LPCWSTR lpszParameters, LPCWSTR lpszDirectory) {
    CString directory(lpszDirectory);
    if (directory.IsEmpty()) directory = FolderOf(CString(lpszFile));
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", lpszFile, lpszParameters,
                                       directory.IsEmpty() ? nullptr : static_cast<LPCWSTR>(directory), SW_SHOWDEFAULT);
    // ShellExecuteW returns a number rather than a real handle; values up to 32 are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
}

CString CSHWinShell::GetSpecialFolder(int nFolder) {
    // The class's own two codes are mapped to CSIDL values here; any other value goes to the
    // system unchanged.
    int systemFolder = nFolder;
    if (nFolder == SPECIAL_FOLDER_QUICK_LAUNCH) systemFolder = CSIDL_APPDATA;
    if (nFolder == SPECIAL_FOLDER_PROGRAMS) systemFolder = CSIDL_PROGRAMS;
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, path, systemFolder, FALSE)) return CString();
    path[MAX_PATH - 1] = L'\0';
    CString result(path);
    if (nFolder == SPECIAL_FOLDER_QUICK_LAUNCH) result += L"\\Microsoft\\Internet Explorer\\Quick Launch";
    return result;
}

// Takes CSIDL values only, without the mapping of GetSpecialFolder. The caller frees the list with
// CoTaskMemFree.
LPITEMIDLIST CSHWinShell::GetSpecialFolderLocation(int nFolder) {
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, nFolder, &pidl))) return nullptr;
    return pidl;
}

// COM must already be initialised on the calling thread. Both interface pointers release
// themselves on every return path.
BOOL CSHWinShell::CreateShortcut(LPCWSTR lpszShortcutPath, const CSHShortcutInfo& info) {
    CUTComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Receive()))) ||
        !link)
        return FALSE;
    CString path(lpszShortcutPath);
    if (path.Find(L".lnk") < 0) path += L".lnk";

    link->SetPath(info.strTargetPath);
    link->SetDescription(info.strDescription);
    CString workingDirectory = info.strWorkingDirectory;
    if (workingDirectory.IsEmpty()) workingDirectory = FolderOf(info.strTargetPath);
    link->SetWorkingDirectory(workingDirectory);
    link->SetArguments(info.strArguments);
    link->SetIconLocation(info.strIconLocation.IsEmpty() ? info.strTargetPath : info.strIconLocation, info.nIconIndex);
    link->SetShowCmd(info.nShowCommand);

    CUTComPtr<IPersistFile> file;
    // The link object saves itself through its IPersistFile interface, so all properties must be
    // set before Save.
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Receive()))) || !file) return FALSE;
    return SUCCEEDED(file->Save(path, TRUE)) ? TRUE : FALSE;
}
