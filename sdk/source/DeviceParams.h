#pragma once
// The record that describes one drive as the SDK sees it: identity, where it
// is, which interfaces it showed up on, and a few cached facts. Records are
// copied freely; a record and all its copies share one lock, which guards the
// mount-point map.

#include "Status.h"
#include "ThreadMutex.h"
#include "Version.h"

#include <map>
#include <string>

namespace vorn {

class CVendorDeviceTraits;

class CDeviceParams {
public:
    enum { PATH_LEN = 256, VENDOR_LEN = 8, PRODUCT_LEN = 16 };
    // Type flags: interfaces the drive was seen on; also the path kinds.
    enum { TYPE_REMOVABLE = 1, TYPE_CDROM = 2, TYPE_HID = 4 };
    enum { NO_DOMAIN = 255 };

    CDeviceParams();
    // Takes a share of the source's lock and a copy of its map.
    CDeviceParams(const CDeviceParams& other);
    CDeviceParams& operator=(const CDeviceParams& other);
    ~CDeviceParams();

    // Every field to its default; the lock stays.
    void reset();
    // Forgets what belongs to the current connection: letters, mount points,
    // paths of kinds 0, 1 and 2, the type flags, the composite flag and the
    // version. Identity, status, traits, HID domain index and deposit
    // parameters stay.
    void clear();

    const CVersion& version() const { return m_version; }
    void setVersion(const CVersion& version) { m_version = version; }

    const std::wstring& serialNumber() const { return m_serialNumber; }
    // Trailing blanks are removed; null changes nothing.
    void setSerialNumber(const wchar_t* serialNumber);

    const wchar_t* vendorString() const { return m_vendor; }
    const wchar_t* productString() const { return m_product; }
    // At most 8 (vendor) or 16 (product) characters, trailing blanks removed;
    // null changes nothing.
    void setVendor(const wchar_t* vendor);
    void setProduct(const wchar_t* product);

    int usbVendorId() const { return m_usbVendorId; }
    void setUsbVendorId(int id) { m_usbVendorId = id; }
    int usbProductId() const { return m_usbProductId; }
    void setUsbProductId(int id) { m_usbProductId = id; }

    // Bit n set for letter 'A' + n.
    unsigned int driveLetters() const { return m_driveLetters; }
    void setDriveLetters(unsigned int mask) { m_driveLetters = mask; }

    STATUS status() const { return m_status; }
    void setStatus(STATUS status) { m_status = status; }

    bool composite() const { return m_composite; }
    // Logs the change at DEBUG.
    void composite(bool composite);

    unsigned char hidDomainIndex() const { return m_hidDomainIndex; }
    void setHidDomainIndex(unsigned char index) { m_hidDomainIndex = index; }

    CVendorDeviceTraits* traits() const { return m_traits; }
    void setTraits(CVendorDeviceTraits* traits) { m_traits = traits; }

    unsigned int typeFlags() const { return m_typeFlags; }
    void setTypeFlags(unsigned int flags) { m_typeFlags = flags; }

    // Path of a kind: 0 the drive's main path (the device path buffer for an
    // administrator, else the interface path buffer), 1 and 2 the volume paths
    // (the device path buffer, emptied before every read so that they are
    // resolved anew), 4 the HID interface path (the interface path buffer). Any
    // other kind has no buffer: null, with an assertion. An empty buffer, or
    // an index other than -1 (a letter index, 0 for 'A'), is first filled by
    // the platform's path resolver of the kind; the buffer is handed out
    // whether that succeeded or not.
    const wchar_t* getPath(int kind, int index = -1);
    // Stores at most PATH_LEN - 1 characters in the kind's buffer; null, or a
    // kind without a buffer, stores nothing. The index is not used.
    void setPath(const wchar_t* szPath, int kind, int index = -1);

    // Domain index of an upper-case drive letter, NO_DOMAIN when not mapped.
    unsigned char findMountPoint(wchar_t letter) const;
    // Maps the letter unless it is mapped already; true when added.
    bool addMountPoint(wchar_t letter, unsigned char domainIndex);

    void getDepositParams(unsigned int& first, unsigned int& second) const;
    void setDepositParams(unsigned int first, unsigned int second);

    // The traits' serial-number check; false without traits.
    bool checkSerialNumber(const wchar_t* serialNumber) const;

    // The lock shared by this record and its copies.
    CThreadMutex* lock() const { return m_lock.get(); }

private:
    wchar_t* pathBuffer(int kind);

    CVersion m_version;
    std::wstring m_serialNumber;
    wchar_t m_vendor[VENDOR_LEN + 1];
    wchar_t m_product[PRODUCT_LEN + 1];
    int m_usbVendorId;
    int m_usbProductId;
    unsigned int m_driveLetters;
    STATUS m_status;
    bool m_composite;
    unsigned char m_hidDomainIndex;
    CVendorDeviceTraits* m_traits;                   // not owned
    std::map<wchar_t, unsigned char> m_mountPoints;  // guarded by m_lock
    TSharedPtr<CThreadMutex> m_lock;
    unsigned int m_typeFlags;
    wchar_t m_devicePath[PATH_LEN];
    wchar_t m_interfacePath[PATH_LEN];
    unsigned int m_depositParams[2];
};

}  // namespace vorn
