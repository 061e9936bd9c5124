#pragma once
// The utilities ("Utils API") of a plain SCSI disk: the classic utilities,
// with the drive's re-enumeration done by disabling and enabling its device
// node in place of the ready/not-ready pulse, and no classic-only queries.

#include "vex/UtilsImpl.h"

namespace any {

class CUtilsImpl : public vex::CUtilsImpl {
public:
    CUtilsImpl() = default;
    vorn::CVEXAPI* clone() const override;

    // No detach and attach for a plain disk: false, nothing done.
    bool reconnect(bool synchronous, bool detach, vorn::CStatusCallback* callback) override;
    // Closes the handle, then disables and enables the disk's device node on
    // the caller's thread (40 s); true when the disk came back. The drive is
    // dropped from the SDK when it did not.
    bool pulse(vorn::CDeviceHandle& handle) override;
    using vex::CUtilsImpl::pulse;
    // The format with the volumes locked and dismounted (unmount flag); the
    // locks are released before the device node's reconnection, which locks
    // the volumes itself.
    vorn::STATUS formatLocked(vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress,
                              bool unmount) override;
    // Classic generation-5 queries: 501.
    vorn::STATUS getDeviceInfoGen5(vex::CVexDeviceInfo& info) override;
    vorn::STATUS getHwConfigGen5(unsigned long& value) override;
    // A vendor query a plain disk does not have: 501.
    virtual vorn::STATUS vendorQuery(unsigned long code, unsigned long parameter, unsigned char* buffer,
                                     unsigned long length);
};

}  // namespace any
