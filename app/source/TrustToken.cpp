/*
 * Stores, finds, reads and deletes a 64-byte token in a file of the current user, named after a
 * drive's serial number. SetSerialNumber has to succeed first: without a serial number the file
 * name and the path are empty, and the file methods return FALSE. The path is rebuilt from
 * m_strSerialNumber on each call, so a new serial number takes effect at once.
 */
#include "TrustToken.h"

#include "LogScope.h"
#include "SHWinShell.h"
#include "UTDirectory.h"
#include "UTFileOperations.h"
#include "UserDataReader.h"

#include <shlobj.h>

CTrustToken::CTrustToken() {
    CLogScope log(L"CTrustToken CTor\n", TRUE);
}

CTrustToken::~CTrustToken() {
    CLogScope log(L"CTrustToken ~DTor\n", TRUE);
}

// Dots, colons and backslashes are refused because the text is joined to a folder path: "AB-12_x"
// passes, while "..\x" fails at its first character. The ranges are written out so that the result
// does not follow the locale.
BOOL CTrustToken::IsValidSerialNumber(LPCWSTR lpszSerialNumber) {
    if (lpszSerialNumber == nullptr || lpszSerialNumber[0] == L'\0') return FALSE;
    for (LPCWSTR p = lpszSerialNumber; *p != L'\0'; ++p) {
        const wchar_t ch = *p;
        const bool ok = (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || (ch >= L'0' && ch <= L'9') ||
                        ch == L'-' || ch == L'_';
        if (!ok) return FALSE;
    }
    return TRUE;
}

BOOL CTrustToken::SetSerialNumber(LPCWSTR lpszSerialNumber) {
    // Emptied before any check, so after a failed call the file methods fail instead of working on
    // the previous drive's token.
    m_strSerialNumber.Empty();
    if (lpszSerialNumber == nullptr || lpszSerialNumber[0] == L'\0') {
        CLogScope log(L"Serial number set is empty", TRUE);
        return FALSE;
    }
    if (!IsValidSerialNumber(lpszSerialNumber)) {
        CLogScope log(L"Serial number set is not a file name", TRUE);
        return FALSE;
    }
    m_strSerialNumber = lpszSerialNumber;
    return TRUE;
}

CString CTrustToken::GetTrustFileDirectory() {
    CLogScope scope(L"CTrustToken::GetTrustFileDirectory()");
    CString strDirectory = CSHWinShell::GetSpecialFolder(CSIDL_APPDATA);
    // The install folder is appended only to a known base, so an empty result keeps meaning
    // failure to the callers.
    if (strDirectory.IsEmpty()) {
        CLogScope log(L"GetTrustFileDirectory - unknown directory", TRUE);
    } else {
        strDirectory += L"\\";
        strDirectory += CUserDataReader::Instance()->GetInstallFolderName();
    }
    CLogScope log(L"TrustFileDirectory = %s", TRUE, (LPCWSTR)strDirectory);
    return strDirectory;
}

CString CTrustToken::GetTrustFileName() {
    if (m_strSerialNumber.IsEmpty()) {
        CLogScope log(L"GetTrustFileName - no serial number", TRUE);
        return CString();
    }
    return m_strSerialNumber + L".trd";
}

CString CTrustToken::GetTrustFilePath() {
    const CString strDirectory = GetTrustFileDirectory();
    const CString strName = GetTrustFileName();
    // Joining an empty part would still give a path, such as "\AB12.trd" in the root of the
    // current drive.
    if (strDirectory.IsEmpty() || strName.IsEmpty()) return CString();
    return strDirectory + L"\\" + strName;
}

BOOL CTrustToken::TrustTokenExist() {
    const CString strName = GetTrustFileName();
    CLogScope log(L"TrustTokenExist - file name %s\n", TRUE, (LPCWSTR)strName);
    const CString strPath = GetTrustFilePath();
    return !strPath.IsEmpty() && CUTFileOperations::FileExists(strPath);
}

// pToken must point to at least 64 readable bytes. The folder and the name are fetched separately
// here, not through GetTrustFilePath, because the folder may have to be created first.
BOOL CTrustToken::SetTrustToken(const BYTE* pToken) {
    if (pToken == nullptr) {
        CLogScope log(L"no output buffer", TRUE);
        return FALSE;
    }
    const CString strDirectory = GetTrustFileDirectory();
    if (strDirectory.IsEmpty() ||
        (!CUTDirectory::IsDirectory(strDirectory) && !CUTDirectory::CreateDirectoryTree(strDirectory))) {
        CLogScope log(L"Trust no directory", TRUE);
        return FALSE;
    }
    const CString strName = GetTrustFileName();
    if (strName.IsEmpty()) {
        CLogScope log(L"Trust empty file name", TRUE);
        return FALSE;
    }
    const CString strPath = strDirectory + L"\\" + strName;
    CLogScope log(L"SetTrustToken - file name %s\n", TRUE, (LPCWSTR)strPath);
    // CREATE_ALWAYS cuts an existing file to zero length, so nothing of an earlier token remains
    // behind the new one.
    HANDLE hFile =
        ::CreateFileW(strPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        CLogScope fail(L"fail to write", TRUE);
        return FALSE;
    }
    DWORD dwWritten = 0;
    const BOOL bWritten = ::WriteFile(hFile, pToken, TRUST_TOKEN_SIZE, &dwWritten, nullptr);
    ::CloseHandle(hFile);
    // WriteFile can report success for fewer bytes than asked, so the count is checked as well.
    return bWritten && dwWritten == TRUST_TOKEN_SIZE;
}

// pBuffer must have room for 64 bytes, since no size is passed in.
BOOL CTrustToken::GetTrustToken(BYTE* pBuffer) {
    if (pBuffer == nullptr) {
        CLogScope log(L"no input buffer", TRUE);
        return FALSE;
    }
    const CString strPath = GetTrustFilePath();
    if (strPath.IsEmpty()) {
        CLogScope log(L"Trust empty file name", TRUE);
        return FALSE;
    }
    CLogScope log(L"GetTrustToken - file name %s\n", TRUE, (LPCWSTR)strPath);
    // OPEN_EXISTING makes a missing token a plain failure and does not leave an empty file behind.
    HANDLE hFile =
        ::CreateFileW(strPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        CLogScope fail(L"fail to read", TRUE);
        return FALSE;
    }
    DWORD dwRead = 0;
    const BOOL bRead = ::ReadFile(hFile, pBuffer, TRUST_TOKEN_SIZE, &dwRead, nullptr);
    ::CloseHandle(hFile);
    return bRead;
}

// Removes only the file on this computer; nothing is sent to the drive here. An empty path returns
// FALSE without reaching DeleteFile.
BOOL CTrustToken::DeleteTrustToken() {
    CLogScope log(L"DeleteTrustToken - file name\n", TRUE);
    const CString strPath = GetTrustFilePath();
    return !strPath.IsEmpty() && CUTFileOperations::DeleteFile(strPath);
}
