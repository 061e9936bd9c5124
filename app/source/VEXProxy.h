#pragma once
// The application's object for one drive: the drive's SDK handle and the
// queries the application asks of it. Queries fail softly (empty texts,
// letter 0, capacity 0) and never throw.

#include <afxwin.h>

#include "UFD.h"
#include "VexUtils.h"

class CVEXDeviceHolder {
public:
    CVEXDeviceHolder() = default;
    // Does nothing; 0.
    virtual int Reserved();
    virtual ~CVEXDeviceHolder() = default;

    void SetDevice(const vorn::CUFD& device) { m_device = device; }
    const vorn::CUFD& GetDevice() const { return m_device; }

    // The drive was validated and is present.
    bool IsValid() const;
    // Bytes; 0 when the SDK cannot tell.
    ULONGLONG GetCapacity() const;
    // "VEX", "Q7" or "ANY Device"; null for an empty handle.
    const wchar_t* GetName() const;
    // The first of the drive's letters whose root is removable (CD-ROM); 0
    // when none or the letters cannot be read.
    wchar_t GetRemovableDriveLetter() const;
    wchar_t GetCDROMDriveLetter() const;
    CString GetVersion() const;
    CString GetVendorName() const;
    CString GetProductName() const;
    CString GetSerialNumber() const;

private:
    wchar_t GetDriveLetterOfType(UINT uType) const;

    vorn::CUFD m_device;
};

// The object registered as "VEXProxy_t".
class CVEXProxy : public CVEXDeviceHolder {};

namespace vorn {

// The classic utilities over the drive; over an empty handle for null.
CVexUtils MakeVexUtils(const CUFD* pDevice);

}  // namespace vorn
