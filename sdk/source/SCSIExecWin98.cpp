/*
 * Carries commands to the storage driver of Windows 98 in a record of 32-bit fields. The
 * constructors settle once whether the driver version allows unit numbers, and Exec then chooses
 * the short or the long record for each command. The drive's outcome comes back through a status
 * variable whose address travels in the record.
 */
#include "SCSIExecWin98.h"

#include "DriverWin98.h"
#include "LogHandler.h"
#include "VendorIdentity.h"

#include "sysdev/SysDev.h"

#include <cstdio>

namespace vorn {

namespace {

// The driver's request record: 32-bit fields, 32 bytes, or 36 with the unit
// number.
struct DriverRecord {
    DWORD function;
    DWORD cdb;
    DWORD cdbLength;
    DWORD data;
    DWORD dataLength;
    DWORD dataIn;
    DWORD status;
    DWORD reserved;
    DWORD unit;
};

static_assert(sizeof(DriverRecord) == 36, "the driver's record is 36 bytes with the unit number");

DWORD pointerField(const void* pointer) {
    // The record has room for 32-bit addresses only, which loses nothing in a 32-bit process.
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pointer));
}

}  // namespace

CSCSIExecWin98::CSCSIExecWin98() : m_supportsUnit(false) {
    checkDriver(CDriverWin98(VORN_USB_VENDOR_ID).getDriverVersion());
}

CSCSIExecWin98::CSCSIExecWin98(const std::wstring& driverVersion) : m_supportsUnit(false) {
    checkDriver(driverVersion);
}

void CSCSIExecWin98::checkDriver(const std::wstring& version) {
    const bool fResult = isDriverNewEnough(version);
    // An old driver only rules out commands with a unit byte; Exec still sends the others.
    m_supportsUnit = fResult;
    vex_assert(fResult);
}

bool CSCSIExecWin98::isDriverNewEnough(const std::wstring& version) {
    int a = 0, b = 0, c = 0, d = 0;
    if (swscanf(version.c_str(), L"%d.%d.%d.%d", &a, &b, &c, &d) != 4) return false;
    if (a != 6) return a > 6;
    if (b != 0) return true;
    if (c != 1873) return c > 1873;
    return d != 0;
}

bool CSCSIExecWin98::Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
                          unsigned long dataLength, unsigned char*, unsigned char direction, unsigned char unitByte) {
    // Starts as a failure, so a call that succeeds without the driver writing a status is not
    // taken for a completed command.
    DWORD status = 0xFFFFFFFF;
    DriverRecord record = {};
    record.function = FUNCTION_EXECUTE;
    record.cdb = pointerField(cdb);
    record.cdbLength = cdbLength;
    record.data = pointerField(data);
    record.dataLength = dataLength;
    record.dataIn = direction == 1 ? 1 : 0;
    record.status = pointerField(&status);
    // Eight fields of 4 bytes; the unit number stays outside the length unless it is used.
    DWORD length = 32;
    if (unitByte != 0xFF) {
        if (!m_supportsUnit) return false;
        record.function = FUNCTION_EXECUTE_UNIT;
        record.unit = unitByte;
        length = sizeof(record);
    }
    DWORD returned = 0;
    if (!sysdev::DeviceIoControl(handle, IOCTL_DRIVER_REQUEST, &record, length, &record, length, &returned, nullptr))
        return false;
    return status == 0;
}

bool CSCSIExecWin98::driverRequest(HANDLE handle) {
    DriverRecord record = {};
    record.function = FUNCTION_DRIVER_REQUEST;
    record.dataLength = 6;
    DWORD returned = 0;
    // No status address is given here, so the result tells only whether the call itself was
    // accepted.
    return sysdev::DeviceIoControl(handle, IOCTL_DRIVER_REQUEST, &record, 32, &record, 32, &returned, nullptr) != 0;
}

}  // namespace vorn
