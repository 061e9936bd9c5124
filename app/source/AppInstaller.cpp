/*
 * Manages a per-user copy of the running program below the application-data folder. SetPaths must
 * be called first, as the other methods work from the three strings it fills. IsInstalled and
 * IsNewerVersion let a caller decide whether a copy is needed, and Install makes it; none of them
 * calls another, so the order is up to the caller.
 */
#include "AppInstaller.h"

#include "LogScope.h"
#include "SHVersionInfo.h"
#include "SHWinShell.h"
#include "UTAppOperations.h"
#include "UTFileOperations.h"

#include <stdlib.h>

CAppInstaller::CVersion::CVersion(LPCWSTR lpszVersion) : m_strVersion(lpszVersion != nullptr ? lpszVersion : L"") {
    Parse();
}

// Takes up to four pieces between dots and ignores the rest. "2.10.3" gives 2, 10 and 3, then
// stops for want of a dot, leaving the revision at its initial 0. An empty piece reads as 0.
void CAppInstaller::CVersion::Parse() {
    int* fields[] = {&m_nMajor, &m_nMinor, &m_nBuild, &m_nRevision};
    int start = 0;
    for (int* field : fields) {
        if (start > m_strVersion.GetLength()) break;
        int dot = m_strVersion.Find(L'.', start);
        CString piece = dot < 0 ? m_strVersion.Mid(start) : m_strVersion.Mid(start, dot - start);
        *field = _wtoi(piece);
        if (dot < 0) break;
        start = dot + 1;
    }
    m_bParsed = true;
}

int CAppInstaller::CVersion::Compare(const CVersion& other) const {
    const int mine[] = {m_nMajor, m_nMinor, m_nBuild, m_nRevision};
    const int theirs[] = {other.m_nMajor, other.m_nMinor, other.m_nBuild, other.m_nRevision};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

void CAppInstaller::SetPaths(LPCWSTR lpszSourcePath, LPCWSTR lpszInstallFolderName) {
    CLogScope scope(L"CAppInstaller::SetPaths");
    m_strSourcePath = lpszSourcePath != nullptr ? lpszSourcePath : L"";
    m_strFileName = CUTFileOperations::GetFileName(m_strSourcePath);
    m_strAppInstallDirPath = CSHWinShell::GetSpecialFolder(CSIDL_APPDATA) + L"\\" +
                             CString(lpszInstallFolderName != nullptr ? lpszInstallFolderName : L"") + L"\\";
    CLogScope trace(L"m_strAppInstallDirPath = %s", TRUE, (LPCWSTR)m_strAppInstallDirPath);
}

CString CAppInstaller::GetAppInstallDirPath() const {
    // Joined without a separator, relying on the closing backslash that SetPaths adds.
    CString path = m_strAppInstallDirPath + m_strFileName;
    CLogScope trace(L"AppInstallDirPath = %s", TRUE, (LPCWSTR)path);
    return path;
}

BOOL CAppInstaller::IsInstalled() const {
    CLogScope scope(L"CAppInstaller::IsInstalled");
    if (CUTFileOperations::FileExists(GetAppInstallDirPath())) return TRUE;
    CLogScope trace(L"The application is not installed", TRUE);
    return FALSE;
}

BOOL CAppInstaller::IsNewerVersion() const {
    CLogScope scope(L"CAppInstaller::IsNewerVersion()");
    CVersion current(CSHVersionInfo::GetProductVersion(m_strSourcePath));
    CVersion installed(CSHVersionInfo::GetProductVersion(GetAppInstallDirPath()));
    CLogScope versions(L"CurrentVersion %s, InstalledVersion %s", TRUE, current.GetText(), installed.GetText());
    // Equal versions also return FALSE, so the same build is not reported as newer than itself.
    if (current.Compare(installed) <= 0) {
        CLogScope trace(L"Device application is older or equal to the installed one", TRUE);
        return FALSE;
    }
    CLogScope trace(L"The application is newer than the installed one", TRUE);
    return TRUE;
}

BOOL CAppInstaller::Install() {
    CLogScope scope(L"CAppInstaller::Install");
    CUTAppOperations operations;
    // Only APP_OP_ERROR counts as a failure; any other result of Launch is reported as success.
    if (operations.Launch(m_strSourcePath, m_strAppInstallDirPath, m_strFileName) == CUTAppOperations::APP_OP_ERROR) {
        CLogScope trace(L"application file copy failed (APP_OP_ERROR)", TRUE);
        return FALSE;
    }
    return TRUE;
}
