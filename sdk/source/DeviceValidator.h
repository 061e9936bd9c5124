#pragma once
// Validators decide whether a drive belongs to a family and fill its record
// with what they learn. Results: 0 accepted (the record is filled), 1 not this
// family, 2 not now (the drive cannot be reached or is not ready).

#include "Noncopyable.h"

namespace vorn {

class CDeviceHandle;
class CDeviceParams;

class CDeviceValidator : public CNoncopyable {
public:
    enum { ACCEPTED = 0, REFUSED = 1, NOT_NOW = 2 };

    CDeviceValidator() = default;
    virtual ~CDeviceValidator() = default;

    // A device handle of the record (read and write, shared; not opened
    // here) for check, closed afterwards.
    virtual int validate(CDeviceParams& params);
    // 2 when the handle is not open, else check.
    virtual int validate(CDeviceHandle& handle, CDeviceParams& params);
    virtual int check(CDeviceHandle& handle, CDeviceParams& params) = 0;
};

}  // namespace vorn
