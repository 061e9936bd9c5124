#pragma once
// Decides which drive family claims a drive that has just arrived. Owns one
// traits object per family and asks them in the order classic family, smart
// drive, any SCSI disk; the claiming traits are stored in the drive's record.

#include "Noncopyable.h"
#include "Singleton.h"

#include <vector>

namespace vorn {

class CDeviceHandle;
class CDeviceParams;
class CVendorDeviceTraits;

class CVendorIdentifier : private CNoncopyable {
public:
    enum { IDENTIFIED = 0, NOT_IDENTIFIED = 1, NOT_NOW = 2 };

    // The three families; one that cannot be allocated is left out.
    CVendorIdentifier();
    ~CVendorIdentifier();

    // 0 a family claimed the drive (its traits are now the record's), 2 a
    // family cannot decide now (stop and ask again later), any other value
    // (1 with an empty list) no family accepts it.
    int identify(CDeviceHandle& handle, CDeviceParams& params);

    const std::vector<CVendorDeviceTraits*>& traitsList() const { return m_traits; }

protected:
    // With the traits given (owned), for tests of the order.
    explicit CVendorIdentifier(const std::vector<CVendorDeviceTraits*>& traits) : m_traits(traits) {}

private:
    std::vector<CVendorDeviceTraits*> m_traits;  // owned
};

typedef TSimpleSingleton<CVendorIdentifier, 1> VendorIdentifierSingleton;

}  // namespace vorn
