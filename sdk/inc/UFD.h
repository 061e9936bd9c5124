#pragma once
// The handle by which a caller holds one drive. It points to the SDK's drive
// object, which the SDK owns and keeps after the drive is removed; copying a
// handle never copies the drive. Every query on an empty handle returns 300
// without touching its arguments.

#include "Status.h"

namespace vorn {

class CUFDImpl;

class CUFD {
public:
    CUFD() : m_pImpl(nullptr) {}
    explicit CUFD(CUFDImpl* impl) : m_pImpl(impl) {}
    CUFD(const CUFD& other) = default;
    CUFD& operator=(const CUFD& other) = default;
    ~CUFD() = default;

    // Same drive object; two empty handles are equal.
    bool operator==(const CUFD& other) const { return m_pImpl == other.m_pImpl; }
    bool operator!=(const CUFD& other) const { return m_pImpl != other.m_pImpl; }

    void reset() { m_pImpl = nullptr; }
    void setImpl(CUFDImpl* impl) { m_pImpl = impl; }
    CUFDImpl* getImpl() const { return m_pImpl; }
    bool isEmpty() const { return m_pImpl == nullptr; }

    // 0 while the drive is validated and present, 300 before and after.
    STATUS getStatus() const;

    // The drive's capacity in bytes, read on a device handle of the drive's
    // own; 200 when the handle cannot be opened (out untouched) or the family
    // cannot read it (out 0).
    STATUS getCapacity(unsigned long long& bytes) const;

    // Text queries (lengths in wide characters, terminator included): a null
    // buffer or a length of 0 gives 100 and the length stays; a buffer shorter
    // than the text gives 500 and the required length; otherwise the text is
    // copied, the length written and 0 returned.
    STATUS getDeviceId(wchar_t* buffer, unsigned int& length) const;
    // The firmware version as text, read from the drive when not known yet;
    // 501 for classic firmware "1.11".
    STATUS getVersion(wchar_t* buffer, unsigned int& length) const;
    // The drive roots ("E:\"), each followed by a terminator, and a final
    // terminator. The length is checked first: too short gives 500 with the
    // required length (4 per letter plus 1), even for a null buffer.
    STATUS getDriveLetters(wchar_t* buffer, unsigned int& length) const;
    // Product identification (up to 16 characters) and vendor identification
    // (up to 8), trailing blanks removed.
    STATUS getProductName(wchar_t* buffer, unsigned int& length) const;
    STATUS getVendorName(wchar_t* buffer, unsigned int& length) const;
    // The name of the drive's family ("VEX", "Q7", "ANY Device"); null for an
    // empty handle or a drive without a family.
    const wchar_t* getFamilyName() const;

private:
    CUFDImpl* m_pImpl;  // not owned
};

}  // namespace vorn
