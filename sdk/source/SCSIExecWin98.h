#pragma once

#include "SCSIExec.h"

#include <string>

namespace vorn {

// Windows 98 and 98 SE: the maker's storage driver, control code 0x220000.
// A command with a unit byte needs a driver newer than 6.0.1873.0; the
// answer is found once, when the transport is made. Sense bytes are not
// delivered on this transport.
class CSCSIExecWin98 : public CSCSIExec {
public:
    enum { IOCTL_DRIVER_REQUEST = 0x220000 };
    enum { FUNCTION_EXECUTE = 0, FUNCTION_DRIVER_REQUEST = 1, FUNCTION_EXECUTE_UNIT = 2 };

    // Reads the version of the maker's driver for the maker's vendor id.
    CSCSIExecWin98();
    // With the driver's version text given.
    explicit CSCSIExecWin98(const std::wstring& driverVersion);

    bool Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
              unsigned long dataLength, unsigned char* sense, unsigned char direction, unsigned char unitByte) override;
    // The driver request of the readiness wait (function 1, value 6); true
    // when the call succeeds.
    bool driverRequest(HANDLE handle);

    bool supportsUnitNumber() const { return m_supportsUnit; }
    // "a.b.c.d" newer than 6.0.1873.0; fewer than four numbers are too old.
    static bool isDriverNewEnough(const std::wstring& version);

private:
    void checkDriver(const std::wstring& version);

    bool m_supportsUnit;
};

}  // namespace vorn
