#pragma once
// The smart drive's utilities service (service type 20): the administrator
// test, the FAT format of a domain, the ready/not-ready pulse that makes the
// system read a volume again, the detach/attach reconnection, a partition's
// file-system type, write protection through the configuration service, and
// the drive's last error (vendor command 0x102) with the names of the failing
// command and of its error bit.

#include "DomainCfg.h"
#include "ServiceImpl.h"

#include <string>

namespace vorn {
class CDeviceHandle;
class CFormatConfigFat;
class CProgressCallback;
class CStatusCallback;
}  // namespace vorn

namespace q7 {

class CUtilsImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 20 };
    enum { ERROR_DETAILS_SIZE = 508 };
    enum { DATA_DOMAIN = 2 };
    // The bound of waitForReady's sense loop.
    enum { READY_WAIT_LIMIT_MS = 30000 };
    enum : unsigned long { IOCTL_UPDATE_PROPERTIES = 0x70140 };

    CUtilsImpl(unsigned short version, vorn::CUFDImpl* device) : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

    vorn::CVEXAPI* clone() const override;

    virtual bool isAdmin();
    // FAT-formats the domain on the open handle: an administrator's drive
    // must answer ready (else 301); the domain becomes the target of the
    // drive's sector interface; 104 without a formatter for the options'
    // kind; the formatter's failure; else refreshAfterFormat.
    virtual vorn::STATUS format(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle,
                                vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress, bool pulse);
    // The same on a handle of its own from getLockedHandle, opened by the
    // mount point (103), with the pulse; the domain must be a data domain.
    virtual vorn::STATUS format(const vorn::CDomainAddress& address, vorn::CFormatConfigFat& options,
                                vorn::CProgressCallback* progress, bool lock);
    // A detach/attach reconnection of the drive (60 s; 30 s on Windows Me):
    // 0 when the handle opened and the registration was accepted (for a
    // synchronous one: the drive came back); 200 else, also when one is
    // pending for the drive.
    virtual vorn::STATUS reconnect(bool synchronous, unsigned char detach, vorn::CStatusCallback* callback);
    // The domain's ready/not-ready pulse (0x100), framed on Windows XP SP2 and
    // Vista for an administrator by IOCTL_DISK_UPDATE_PROPERTIES before and
    // after; an administrator's drive must then answer ready or secured.
    // 0, or 200 when any step fails.
    virtual vorn::STATUS pulse(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle);
    // The same on a handle of its own; 0 at once on Windows 98 SE.
    virtual vorn::STATUS pulse(const vorn::CDomainAddress& address);
    // The file-system kind of the partition (CMBRServices kinds): 100 for an
    // illegal partition number, 200 when no handle opens.
    virtual vorn::STATUS getFSType(const void* unused, int& type, unsigned int partition);
    // "Command: <command> Error code: <error>" of the drive's last error.
    // 500 with the length needed (characters with the terminator) for a null
    // buffer or a shorter length; the last error's failure; else 0 with the
    // text copied.
    virtual vorn::STATUS getLastErrorText(wchar_t* buffer, unsigned long& length);
    // The drive's error word; the 508 detail bytes go into a buffer of at
    // least 508 bytes (none is copied into a smaller one), and the length is
    // set to 508. 200 when no handle opens or the command fails.
    virtual vorn::STATUS getLastError(unsigned long& code, unsigned long& length, unsigned char* buffer);
    // Sets or clears a data domain's write protection through the
    // configuration service (501 without one), which waits for the drive to
    // come back. The handle belongs to the operation and is freed on every path.
    virtual vorn::STATUS setWriteProtection(vorn::CDeviceHandle* handle, const vorn::CDomainAddress& address, bool on);
    // getLockedHandle, then setWriteProtection; only a lock failure (202)
    // ends it before.
    virtual vorn::STATUS configureWriteProtection(const vorn::CDomainAddress& address, bool on, bool lock);
    // Bit 0 of the data domain's flags.
    virtual vorn::STATUS isWriteProtected(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& on);
    virtual vorn::STATUS isWriteProtected(const vorn::CDomainAddress& address, bool& on);
    // Append "Command: " and the name of the code's command (high 16 bits),
    // " Error code: " and the name of the code's error.
    virtual void getCommandName(unsigned long code, std::wstring& text);
    virtual void getErrorName(unsigned long code, std::wstring& text);

    // A handle for the domain's operation, owned by the caller also on 200.
    // With the lock flag, for an administrator on the NT family: the drive's
    // volumes are locked and dismounted (202, no handle) and the handle is
    // the locked volume of the mount point's letter; otherwise a new owning
    // handle, opened by the mount point's letter (administrator) or on path 0.
    vorn::STATUS getLockedHandle(const vorn::CDomainAddress& address, vorn::CDeviceHandle*& handle, bool lock);
    // A limited user's drive counts as ready, and so does a drive without a
    // private-area service or whose area query fails, or whose domain shows
    // only a closed private area. Otherwise REQUEST SENSE until the drive
    // answers ready (true), a command fails or 30 s pass (false).
    bool waitForReady(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle);
    // After a format: waitForReady (not on Windows Me), then with the pulse
    // flag the pulse on the closed handle; a handle open at entry is open
    // again at the end.
    vorn::STATUS refreshAfterFormat(const vorn::CDomainAddress& address, vorn::CDeviceHandle& handle, bool pulse);
    // A detach/attach reconnection (kind 11) that owns the handle, removes
    // the drive when it fails and reports to the callback; false when the
    // registration is refused (one is pending) or, synchronous, when the
    // drive did not come back.
    static bool registerDetachAttach(vorn::CDeviceHandle* handle, vorn::CUFDImpl* device, int timeoutSeconds,
                                     unsigned char detach, bool synchronous, vorn::CStatusCallback* callback);

    // The names alone: "Unknown" and "UNKNOWN" for codes the tables lack.
    static const wchar_t* commandName(unsigned short opcode);
    static const wchar_t* errorName(unsigned long code);

private:
    // Opens the handle when needed, sends IOCTL_DISK_UPDATE_PROPERTIES,
    // logs the outcome (before or after the pulse) and closes the handle.
    bool updateProperties(vorn::CDeviceHandle& handle, bool afterPulse);
    // The test-unit-ready poll after a pulse, on the pulsed domain's unit.
    int pollPulsedUnit(const vorn::CDomainAddress& domain, vorn::CDeviceHandle& handle);
    // The address with its index resolved.
    vorn::CDomainAddress resolved(const vorn::CDomainAddress& address);
};

}  // namespace q7
