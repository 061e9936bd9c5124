#pragma once
// Entries of the file "Autorun.inf" in one folder (a drive's root), read and
// written through the private-profile functions.

#include <afxwin.h>

class CAutorunInf {
public:
    enum { COMMAND_KEY_COUNT = 6, COMMAND_KEY_LENGTH = 40, VALUE_BUFFER_LENGTH = 1024 };

    // The folder, with a backslash added when it has none; the section is
    // "Launcher".
    explicit CAutorunInf(LPCWSTR lpszFolder);
    virtual ~CAutorunInf();

    // Makes the section current; answers the previous one.
    CString SetSection(LPCWSTR lpszSection);
    CString GetSection() const { return m_strSection; }
    // The folder followed by "Autorun.inf".
    CString GetFileName() const;

    // The key's value in the current section (at most 1023 characters);
    // empty when the key or the file is absent.
    CString ReadValue(LPCWSTR lpszKey) const;
    // The value of the command key of that index (0 "open", 1 "icon",
    // 2 "defaulticon", 3 "shell", 4 "shell\verb", 5 "shell\verb\command");
    // empty for another index.
    CString ReadCommand(int nIndex) const;

    // Writes the value into the current section and makes the file hidden;
    // TRUE only when both steps succeeded.
    BOOL WriteValue(LPCWSTR lpszKey, LPCWSTR lpszValue);
    // The same with the command key of that index; FALSE for another index.
    BOOL WriteCommand(int nIndex, LPCWSTR lpszValue);

    // The command key of that index, or null.
    static LPCWSTR GetCommandKey(int nIndex);

private:
    static const wchar_t s_commandKeys[COMMAND_KEY_COUNT][COMMAND_KEY_LENGTH];

    CString m_strFolder;
    CString m_strSection;
};
