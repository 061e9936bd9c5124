#pragma once
// The trust token of one drive on this host: the 64 bytes the drive returned
// when this computer was trusted, kept raw in "<serial>.trd" in the user's
// application-data folder of the installed program.

#include <afxwin.h>

class CTrustToken {
public:
    enum { TRUST_TOKEN_SIZE = 64 };

    CTrustToken();
    virtual ~CTrustToken();

    // Stores the serial number the file is named after. False, and no serial
    // kept, when it is empty or holds anything but ASCII letters, digits,
    // '-' and '_' (it becomes a file name).
    BOOL SetSerialNumber(LPCWSTR lpszSerialNumber);
    // "<application data>\<install folder>", no trailing backslash; empty
    // when the special folder cannot be read.
    CString GetTrustFileDirectory();
    // "<serial>.trd"; empty without a serial number.
    CString GetTrustFileName();

    BOOL TrustTokenExist();
    // Writes the 64 bytes, creating the folder when needed.
    BOOL SetTrustToken(const BYTE* pToken);
    // Reads up to 64 bytes into the caller's buffer.
    BOOL GetTrustToken(BYTE* pBuffer);
    BOOL DeleteTrustToken();

    static BOOL IsValidSerialNumber(LPCWSTR lpszSerialNumber);

private:
    CTrustToken(const CTrustToken&) = delete;
    CTrustToken& operator=(const CTrustToken&) = delete;

    // Folder, backslash and file name; empty when either is unknown.
    CString GetTrustFilePath();

    CString m_strSerialNumber;
};
