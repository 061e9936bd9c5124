#pragma once
// Where the program's copy on the host lives, whether it is there, whether
// the running copy is newer, and copying the running copy over it.

#include <afxwin.h>

class CAppInstaller {
public:
    // A version "a.b.c.d": four numbers, missing or unreadable pieces 0.
    class CVersion {
    public:
        explicit CVersion(LPCWSTR lpszVersion);
        virtual ~CVersion() = default;

        int GetMajor() const { return m_nMajor; }
        int GetMinor() const { return m_nMinor; }
        int GetBuild() const { return m_nBuild; }
        int GetRevision() const { return m_nRevision; }
        bool IsParsed() const { return m_bParsed; }
        LPCWSTR GetText() const { return m_strVersion; }
        // Negative, zero or positive as this version is below, equal to or
        // above the other, the numbers compared in order as signed integers.
        int Compare(const CVersion& other) const;

    private:
        void Parse();

        int m_nMajor = 0;
        int m_nMinor = 0;
        int m_nBuild = 0;
        int m_nRevision = 0;
        bool m_bParsed = false;
        CString m_strVersion;
    };

    CAppInstaller() = default;
    CAppInstaller(const CAppInstaller&) = delete;
    CAppInstaller& operator=(const CAppInstaller&) = delete;
    virtual ~CAppInstaller() = default;

    // The running program's path and the name of its folder below the user's
    // application-data folder.
    void SetPaths(LPCWSTR lpszSourcePath, LPCWSTR lpszInstallFolderName);
    // The installed program: the install folder followed by the file name.
    CString GetAppInstallDirPath() const;
    // The install folder, with a closing backslash.
    LPCWSTR GetAppInstallFolder() const { return m_strAppInstallDirPath; }
    LPCWSTR GetSourcePath() const { return m_strSourcePath; }
    BOOL IsInstalled() const;
    // The running copy's product version is above the installed copy's; a
    // file without version information counts as 0.0.0.0.
    BOOL IsNewerVersion() const;
    // Copies the running copy into the install folder (created when missing).
    BOOL Install();

private:
    CString m_strSourcePath;
    CString m_strAppInstallDirPath;
    CString m_strFileName;
};
