/*
 * Reads and writes values in one section of a folder's Autorun.inf through the Windows profile
 * functions. The command methods turn an index into a key name and pass it to the value methods,
 * which do the file access. The section is state shared by reads and writes, so SetSection affects
 * all later calls.
 */
#include "AutorunInf.h"

#include <vector>

#include "LogScope.h"
#include "UTFileOperations.h"

// The position in this list is the index taken by ReadCommand and WriteCommand, so reordering
// changes what callers read and write. The longest entry needs 19 characters with its terminator.
const wchar_t CAutorunInf::s_commandKeys[COMMAND_KEY_COUNT][COMMAND_KEY_LENGTH] = {
    L"open", L"icon", L"defaulticon", L"shell", L"shell\\verb", L"shell\\verb\\command",
};

CAutorunInf::CAutorunInf(LPCWSTR lpszFolder)
    : m_strFolder(CUTFileOperations::AddBackslash(lpszFolder != nullptr ? lpszFolder : L"")),
      m_strSection(L"Launcher") {}

CAutorunInf::~CAutorunInf() = default;

// Returns the old name so that a caller can switch sections for a while and then put it back.
CString CAutorunInf::SetSection(LPCWSTR lpszSection) {
    CString previous = m_strSection;
    m_strSection = lpszSection != nullptr ? lpszSection : L"";
    return previous;
}

CString CAutorunInf::GetFileName() const {
    return m_strFolder + L"Autorun.inf";
}

LPCWSTR CAutorunInf::GetCommandKey(int nIndex) {
    if (nIndex < 0 || nIndex >= COMMAND_KEY_COUNT) return nullptr;
    return s_commandKeys[nIndex];
}

CString CAutorunInf::ReadValue(LPCWSTR lpszKey) const {
    // A null key would make the profile function return the names of all keys instead of one
    // value.
    if (lpszKey == nullptr) return CString();
    // A value longer than VALUE_BUFFER_LENGTH - 1 characters is cut.
    std::vector<wchar_t> buffer(VALUE_BUFFER_LENGTH, L'\0');
    ::GetPrivateProfileStringW(m_strSection, lpszKey, L"", buffer.data(), VALUE_BUFFER_LENGTH, GetFileName());
    buffer[VALUE_BUFFER_LENGTH - 1] = L'\0';
    return CString(buffer.data());
}

CString CAutorunInf::ReadCommand(int nIndex) const {
    LPCWSTR key = GetCommandKey(nIndex);
    return key != nullptr ? ReadValue(key) : CString();
}

BOOL CAutorunInf::WriteValue(LPCWSTR lpszKey, LPCWSTR lpszValue) {
    // With a null key the profile function would delete the whole section, and with a null value
    // the key, which is why null is replaced below.
    if (lpszKey == nullptr) return FALSE;
    const CString file = GetFileName();
    if (!::WritePrivateProfileStringW(m_strSection, lpszKey, lpszValue != nullptr ? lpszValue : L"", file)) {
        CLogScope trace(L"WritePrivateProfileString failed", TRUE);
        return FALSE;
    }
    const DWORD attributes = ::GetFileAttributesW(file);
    // Adds the hidden flag to the attributes already set. When this fails the result is FALSE,
    // though the value has already been written.
    if (attributes == INVALID_FILE_ATTRIBUTES || !::SetFileAttributesW(file, attributes | FILE_ATTRIBUTE_HIDDEN)) {
        CLogScope trace(L"SetFileAttributes failed", TRUE);
        return FALSE;
    }
    return TRUE;
}

BOOL CAutorunInf::WriteCommand(int nIndex, LPCWSTR lpszValue) {
    CLogScope trace(L"value = %s", TRUE, lpszValue != nullptr ? lpszValue : L"");
    LPCWSTR key = GetCommandKey(nIndex);
    // An index out of range writes nothing.
    if (key == nullptr) return FALSE;
    return WriteValue(key, lpszValue);
}
