#pragma once
// The version resource of a program file: product and file versions from the
// fixed information, and six texts of the US-English Unicode string block.

#include <afxwin.h>

// What one read of a version resource gives. Texts hold at most 255
// characters; a value missing from the block is empty.
struct CSHVersionRecord {
    WORD wProductMajor = 0;
    WORD wProductMinor = 0;
    WORD wProductBuild = 0;
    WORD wProductRevision = 0;
    WORD wFileMajor = 0;
    WORD wFileMinor = 0;
    WORD wFileBuild = 0;
    WORD wFileRevision = 0;
    CString strFileVersion;
    CString strProductVersion;
    CString strCompanyName;
    CString strOriginalFilename;
    CString strProductName;
    CString strLegalCopyright;
};

class CSHVersionInfo {
public:
    virtual ~CSHVersionInfo() = default;

    // "%d.%d.%d.%d" of the product version; empty without a readable version resource.
    static CString GetProductVersion(LPCWSTR lpszFilePath);
    // The LegalCopyright text; empty on failure.
    static CString GetLegalCopyright(LPCWSTR lpszFilePath);
    // Fills the record from the file's version resource (the path is trimmed
    // of surrounding white space first).
    static BOOL ReadVersionRecord(LPCWSTR lpszFilePath, CSHVersionRecord& record);
};
