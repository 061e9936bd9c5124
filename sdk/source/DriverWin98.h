#pragma once
// The maker's storage driver on Windows 98: its entry among the USB driver
// entries of the registry, and the version of its file.

#include <string>

namespace vorn {

class CDriverWin98 {
public:
    enum { FIELD_LEN = 255 };

    struct Entry {
        Entry();
        wchar_t matchingDeviceId[FIELD_LEN];
        wchar_t infSection[FIELD_LEN];
        wchar_t infPath[FIELD_LEN];
        wchar_t enumName[FIELD_LEN];
        wchar_t driverDesc[FIELD_LEN];
        wchar_t driverDate[FIELD_LEN];
        wchar_t devLoader[FIELD_LEN];
        wchar_t ntmpDriver[FIELD_LEN];
        wchar_t providerName[FIELD_LEN];
    };

    // Scans HKLM "System\CurrentControlSet\Services\Class\USB" at once for the
    // entry of the vendor id with the highest product id.
    explicit CDriverWin98(int vendorId);

    const Entry& entry() const { return m_entry; }
    // File version of NTMPDriver in the system directory; empty when it
    // cannot be read.
    std::wstring getDriverVersion() const;

private:
    void scan();
    static bool readEntry(const std::wstring& subKey, Entry& entry);

    int m_vendorId;
    Entry m_entry;
};

}  // namespace vorn
