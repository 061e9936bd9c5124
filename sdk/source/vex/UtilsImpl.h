#pragma once
// The classic drive's utilities ("Utils API"): write protection in the fixed
// configuration, the detach/attach reconnection, the not-ready/ready pulse,
// the FAT format of the public disk and two identification queries.

#include "Status.h"
#include "VEXAPI.h"

namespace vorn {
class CDeviceHandle;
class CFormatConfigFat;
class CProgressCallback;
class CStatusCallback;
}  // namespace vorn

namespace vex {

// The device-information record: the first field is the caller's, the other
// three come from the drive's information code.
struct CVexDeviceInfo {
    unsigned long field[4];
};

class CUtilsImpl : public vorn::CVEXAPI {
public:
    CUtilsImpl();
    vorn::CVEXAPI* clone() const override;

    // Bit 1 of unit 0's fixed-configuration word. 0; 200; 501 below "3.0".
    virtual vorn::STATUS isWriteProtected(bool& on);
    // Switches the protection and makes the system see it (pulse from "4.3",
    // detach and attach below); one report to the callback at the end. 1 when
    // it already was as asked (onDone(1), nothing written or broadcast); on
    // success update 8 (on) or 7 (off) is broadcast for the drive.
    virtual vorn::STATUS configureWriteProtection(unsigned char on, vorn::CStatusCallback* callback,
                                                  unsigned char unmount);
    // The same on a new thread: 0 when it started, else 104 (nothing runs).
    virtual vorn::STATUS configureWriteProtectionAsync(unsigned char on, vorn::CStatusCallback* callback,
                                                       unsigned char unmount);
    // A detach/attach reconnection of the drive, at once or on a thread.
    virtual bool reconnect(bool synchronous, bool detach, vorn::CStatusCallback* callback);
    // The not-ready/ready pulse, with IOCTL_DISK_UPDATE_PROPERTIES around it
    // on XP SP2 and Vista.
    virtual bool pulse(vorn::CDeviceHandle& handle);
    virtual bool pulse();
    // FAT format of the public disk through the open handle (path 1).
    virtual vorn::STATUS format(vorn::CDeviceHandle& handle, vorn::CFormatConfigFat& options,
                                vorn::CProgressCallback* progress, bool pulseAfter);
    // The format with the drive's volumes locked and dismounted (unmount flag).
    virtual vorn::STATUS formatLocked(vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress, bool unmount);
    // Generation 5 only, else 501.
    virtual vorn::STATUS getDeviceInfoGen5(CVexDeviceInfo& info);
    virtual vorn::STATUS getHwConfigGen5(unsigned long& value);
    virtual bool isAdmin();
    // 0; 105 for a code outside 1 to 8 (record untouched); 200.
    virtual vorn::STATUS getDeviceInfo(CVexDeviceInfo& info);
    // 2 when bit 8 (or else bit 16) of the hardware flags is set, else 1.
    virtual vorn::STATUS getHwConfig(unsigned long& value);

private:
    int generation() const;
    vorn::STATUS applyProtection(bool on, vorn::CStatusCallback* callback, bool unmount);
};

}  // namespace vex
