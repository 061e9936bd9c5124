#pragma once
// Version resource of a file on the host.

#include <string>

namespace vorn {

class CFileVersionInfo {
public:
    struct Version {
        unsigned short major;
        unsigned short minor;
        unsigned short build;
        unsigned short revision;
    };

    enum { kTextLength = 256 };

    struct VersionRecord {
        VersionRecord();

        Version fileVersion;
        Version productVersion;
        wchar_t fileVersionText[kTextLength];     // "FileVersion"
        wchar_t productVersionText[kTextLength];  // "ProductVersion"
        wchar_t companyName[kTextLength];         // "CompanyName"
        wchar_t originalFilename[kTextLength];    // "OriginalFilename"
        wchar_t productName[kTextLength];         // "ProductName"
    };

    CFileVersionInfo() = default;
    virtual ~CFileVersionInfo() = default;

    // The product version of the fixed version information as "a.b.c.d"; empty
    // when it cannot be read.
    std::wstring getFileVersion(const std::wstring& path);
    // Fills the record from the file's version resource; false when the file
    // is missing or has no readable version information.
    bool readVersionInfo(const std::wstring& path, VersionRecord& record);
};

// The text without trailing, respectively leading, blanks (0x20 only).
std::wstring trimRight(const std::wstring& text);
std::wstring trimLeft(const std::wstring& text);

}  // namespace vorn
