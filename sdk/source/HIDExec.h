#pragma once
// One HID exchange with a drive: the command report, the data reports in the
// command's direction, then the drive's status report, all under the drive's
// named HID mutex. The transport (CHIDExecWin) supplies the report I/O.

#include <windows.h>

namespace vorn {

class CDeviceHandle;
class CHIDCommand;

class CHIDExec {
public:
    virtual ~CHIDExec() = default;

    // Called once before the command report is built.
    virtual void prepare(CHIDCommand& command) = 0;
    // Writes one 63-byte report; a count above 0 tells the transport to start
    // collecting that many input reports before the report is written.
    virtual bool writeReport(CDeviceHandle& handle, const unsigned char* report, CHIDCommand& command,
                             unsigned long expected) = 0;
    // The next collected input report (at most length bytes).
    virtual bool readReport(HANDLE handle, unsigned char* buffer, unsigned long length) = 0;
    // The exchange is over (also after a failure): input reports still to come
    // for it are not delivered to the next exchange.
    virtual void endExchange() {}

    // One complete exchange on an open device handle; true when the drive
    // completed the command with status 0.
    bool operator()(CDeviceHandle& handle, CHIDCommand& command);

    // Resets the drive's HID protocol (the USB tree walk with the reset visitor).
    static void resetHID(const wchar_t* serialNumber);

private:
    bool exchange(CDeviceHandle& handle, CHIDCommand& command, const wchar_t* serialNumber);
};

}  // namespace vorn
