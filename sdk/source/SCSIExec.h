#pragma once
// SCSI transports: one per Windows generation, created once by the platform
// factory. A transport carries one command block with its data phase to a
// drive and reports whether the drive completed it.

#include <windows.h>

namespace vorn {

class CDeviceHandle;
class CSCSICommand;

class CSCSIExec {
public:
    // The longest command block the transports carry; longer ones are cut.
    enum { MAX_CDB_LENGTH = 16, SENSE_LENGTH = 32 };

    virtual ~CSCSIExec() = default;
    // The transport call. sense (32 bytes) may receive the drive's sense data.
    virtual bool Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
                      unsigned long dataLength, unsigned char* sense, unsigned char direction,
                      unsigned char unitByte) = 0;

    // The transport call for the command, then its reply check.
    bool executeOnHandle(HANDLE handle, CSCSICommand& command);
    // On an open handle as it is; otherwise the handle is opened (kind 0,
    // default path) for the command and closed again.
    bool execute(CDeviceHandle& handle, CSCSICommand& command);
};

}  // namespace vorn
