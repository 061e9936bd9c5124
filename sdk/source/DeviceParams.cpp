/*
 * Fills, copies and empties the record of one drive and hands out its paths. Copying duplicates
 * the mount-point map but shares the mutex by pointer, so code that touches the map first takes
 * m_lock through COptionalGuard; the other fields are used without it. A path read picks one of
 * two fixed buffers in pathBuffer and, when that is empty or a letter index is given, has the
 * platform's resolver fill it from this same record, so drive letters must be set before a volume
 * path is read.
 */
#include "DeviceParams.h"

#include "DevicePath.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "SDKUtils.h"
#include "VendorDeviceTraits.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace vorn {

namespace {

// Copies at most capacity characters into a zeroed field of capacity + 1 and
// turns trailing blanks into terminators, never going before the first one.
void setTrimmedField(wchar_t* field, size_t capacity, const wchar_t* text) {
    std::memset(field, 0, (capacity + 1) * sizeof(wchar_t));
    for (size_t i = 0; i < capacity && text[i] != L'\0'; ++i) field[i] = text[i];
    // Walks back over terminators and blanks alike: "AB  " in a field of 8 skips the zeros at 7 to
    // 4, clears 3 and 2 and stops at 'B'. Testing before the decrement keeps the unsigned index
    // from wrapping when the text is all blanks.
    for (size_t i = capacity; i-- > 0;) {
        if (field[i] != L' ' && field[i] != L'\0') break;
        field[i] = L'\0';
    }
}

// Guard over a lock that may be missing (its creation failed).
class COptionalGuard {
public:
    // Remembers whether lock() returned 0, so that the destructor unlocks only what was really
    // taken.
    explicit COptionalGuard(CThreadMutex* mutex) : m_mutex(mutex), m_locked(mutex != nullptr && mutex->lock() == 0) {}
    ~COptionalGuard() {
        if (m_locked) m_mutex->unlock();
    }
    COptionalGuard(const COptionalGuard&) = delete;
    COptionalGuard& operator=(const COptionalGuard&) = delete;

private:
    CThreadMutex* m_mutex;
    bool m_locked;
};

}  // namespace

// The lock is made before reset() runs, because reset() already guards the map with it; a failed
// allocation leaves null, which the guard accepts.
CDeviceParams::CDeviceParams() : m_lock(new (std::nothrow) CThreadMutex) {
    reset();
}

// Arrays and numbers hold nothing defined until the assignment has run, so operator= must copy
// each field. A field added to the class has to be added there and in reset().
CDeviceParams::CDeviceParams(const CDeviceParams& other) {
    *this = other;
}

CDeviceParams& CDeviceParams::operator=(const CDeviceParams& other) {
    if (this == &other) return *this;

    // The source's map is read under its lock and ours replaced under ours;
    // the two locks are never held together.
    std::map<wchar_t, unsigned char> mountPoints;
    {
        COptionalGuard guard(other.m_lock.get());
        mountPoints = other.m_mountPoints;
    }

    m_version = other.m_version;
    m_serialNumber = other.m_serialNumber;
    std::memcpy(m_vendor, other.m_vendor, sizeof(m_vendor));
    std::memcpy(m_product, other.m_product, sizeof(m_product));
    std::memcpy(m_devicePath, other.m_devicePath, sizeof(m_devicePath));
    std::memcpy(m_interfacePath, other.m_interfacePath, sizeof(m_interfacePath));
    m_usbVendorId = other.m_usbVendorId;
    m_usbProductId = other.m_usbProductId;
    m_driveLetters = other.m_driveLetters;
    m_status = other.m_status;
    m_typeFlags = other.m_typeFlags;
    m_depositParams[0] = other.m_depositParams[0];
    m_depositParams[1] = other.m_depositParams[1];
    m_traits = other.m_traits;
    {
        // Locks the mutex this record had before the copy. The old map goes out through the local
        // variable and is destroyed after the lock is released.
        COptionalGuard guard(m_lock.get());
        m_mountPoints.swap(mountPoints);
    }
    m_hidDomainIndex = other.m_hidDomainIndex;
    m_composite = other.m_composite;
    // Replaced only after the guard above has ended, since that guard must unlock the same mutex
    // it locked.
    m_lock = other.m_lock;
    return *this;
}

// The guard ends with the body, before the members are destroyed, so the mutex still exists when
// it is unlocked.
CDeviceParams::~CDeviceParams() {
    COptionalGuard guard(m_lock.get());
    m_mountPoints.clear();
}

void CDeviceParams::reset() {
    m_version = CVersion();
    m_serialNumber.clear();
    std::memset(m_vendor, 0, sizeof(m_vendor));
    std::memset(m_product, 0, sizeof(m_product));
    // USB ids are 16-bit numbers, so -1 cannot equal a real one.
    m_usbVendorId = -1;
    m_usbProductId = -1;
    m_driveLetters = 0;
    m_status = kStatusNotConnected;
    m_composite = false;
    m_hidDomainIndex = 0;
    m_traits = nullptr;
    {
        COptionalGuard guard(m_lock.get());
        m_mountPoints.clear();
    }
    m_typeFlags = 0;
    std::memset(m_devicePath, 0, sizeof(m_devicePath));
    std::memset(m_interfacePath, 0, sizeof(m_interfacePath));
    m_depositParams[0] = 0;
    m_depositParams[1] = 0;
}

void CDeviceParams::clear() {
    m_driveLetters = 0;
    {
        COptionalGuard guard(m_lock.get());
        m_mountPoints.clear();
    }
    // Kind 0 empties the device path for an administrator and the interface path for other users;
    // the next two calls both empty the device path. An administrator's interface path therefore
    // survives.
    setPath(L"", 0);
    setPath(L"", TYPE_REMOVABLE);
    setPath(L"", TYPE_CDROM);
    m_typeFlags &= ~static_cast<unsigned int>(TYPE_REMOVABLE | TYPE_CDROM | TYPE_HID);
    composite(false);
    m_version = CVersion();
}

void CDeviceParams::setSerialNumber(const wchar_t* serialNumber) {
    if (serialNumber == nullptr) return;
    std::wstring text(serialNumber);
    const size_t end = text.find_last_not_of(L' ');
    // With "AB  " the last non-blank is at 1 and the erase starts at 2; a text of blanks only
    // gives npos and becomes empty.
    text.erase(end == std::wstring::npos ? 0 : end + 1);
    m_serialNumber.swap(text);
}

void CDeviceParams::setVendor(const wchar_t* vendor) {
    if (vendor != nullptr) setTrimmedField(m_vendor, VENDOR_LEN, vendor);
}

void CDeviceParams::setProduct(const wchar_t* product) {
    if (product != nullptr) setTrimmedField(m_product, PRODUCT_LEN, product);
}

void CDeviceParams::composite(bool composite) {
    VEX_LOG_DEBUG("CDeviceParams::composite Was %s Now is %s", m_composite ? L"True" : L"False",
                  composite ? L"True" : L"False");
    m_composite = composite;
}

// The rights are asked for at each call, and kinds share buffers: for an administrator, reading
// kind 1 or 2 overwrites the main path. A caller that needs a path beyond the next path call must
// copy it.
wchar_t* CDeviceParams::pathBuffer(int kind) {
    switch (kind) {
        case 0:
            return CSDKUtils::isAdmin() ? m_devicePath : m_interfacePath;
        case TYPE_REMOVABLE:
        case TYPE_CDROM:
            m_devicePath[0] = L'\0';
            return m_devicePath;
        case TYPE_HID:
            return m_interfacePath;
        default:
            vex_assert(false);
            return nullptr;
    }
}

const wchar_t* CDeviceParams::getPath(int kind, int index) {
    wchar_t* buffer = pathBuffer(kind);
    if (buffer == nullptr) return nullptr;
    // An index bypasses the stored text: index 3 asks the resolver for 'D' even when the buffer is
    // already filled.
    if (buffer[0] == L'\0' || index != -1) {
        // The resolver's status is not needed: a failed resolution leaves
        // the path empty.
        CDevicePath* resolver = PlatformFactorySingleton::Instance()->getDevicePath(kind);
        if (resolver != nullptr) resolver->resolve(*this, buffer, PATH_LEN, index);
    }
    return buffer;
}

void CDeviceParams::setPath(const wchar_t* szPath, int kind, int index) {
    if (szPath == nullptr) return;
    vex_assert(wcslen(szPath) < PATH_LEN);
    wchar_t* buffer = pathBuffer(kind);
    if (buffer == nullptr) return;
    std::memset(buffer, 0, PATH_LEN * sizeof(wchar_t));
    // wcsncpy adds no terminator when the text fills its count, so the zeroed last element is what
    // ends a text cut at 255 characters.
    wcsncpy(buffer, szPath, PATH_LEN - 1);
}

unsigned char CDeviceParams::findMountPoint(wchar_t letter) const {
    COptionalGuard guard(m_lock.get());
    // The letter is compared as it stands: one mapped as 'E' is not found as 'e'.
    auto found = m_mountPoints.find(letter);
    return found == m_mountPoints.end() ? static_cast<unsigned char>(NO_DOMAIN) : found->second;
}

bool CDeviceParams::addMountPoint(wchar_t letter, unsigned char domainIndex) {
    COptionalGuard guard(m_lock.get());
    try {
        // emplace keeps the first mapping of a letter. False therefore means either a duplicate
        // or, through the handler below, a failed allocation.
        return m_mountPoints.emplace(letter, domainIndex).second;
    } catch (...) {
        return false;
    }
}

void CDeviceParams::getDepositParams(unsigned int& first, unsigned int& second) const {
    first = m_depositParams[0];
    second = m_depositParams[1];
}

void CDeviceParams::setDepositParams(unsigned int first, unsigned int second) {
    m_depositParams[0] = first;
    m_depositParams[1] = second;
}

bool CDeviceParams::checkSerialNumber(const wchar_t* serialNumber) const {
    return m_traits != nullptr && m_traits->checkSerialNumber(serialNumber);
}

}  // namespace vorn
