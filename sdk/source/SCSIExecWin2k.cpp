/*
 * Sends a command block to the drive through the NT pass-through control codes. Exec picks the
 * request form by data length, fillHeader fills the part common to both, and success needs both
 * the system call and a zero SCSI status. Nothing is kept between calls.
 */
#include "SCSIExecWin2k.h"

#include "sysdev/SysDev.h"

#include <cstddef>
#include <cstring>

namespace vorn {

namespace {

// The system's request followed by the sense bytes: 80 bytes on 32-bit
// Windows, the sense at offset 48.
struct SPTDWithSense {
    SCSI_PASS_THROUGH_DIRECT request;
    // On 32-bit Windows the system structure takes 44 bytes; these 4 move the sense bytes to
    // offset 48, and 48 + 32 makes 80.
    ULONG filler;
    UCHAR sense[CSCSIExec::SENSE_LENGTH];
};

struct SPTWithSense {
    SCSI_PASS_THROUGH request;
    ULONG filler;
    UCHAR sense[CSCSIExec::SENSE_LENGTH];
};

// The sense offset is passed to the system as a plain number, so a layout change must stop the
// build rather than misplace the sense bytes.
static_assert(sizeof(SPTDWithSense) == CSCSIExecWin2k::REQUEST_SIZE, "direct request is 80 bytes");
static_assert(sizeof(SPTWithSense) == CSCSIExecWin2k::REQUEST_SIZE, "buffered request is 80 bytes");
static_assert(offsetof(SPTDWithSense, sense) == CSCSIExecWin2k::SENSE_OFFSET, "sense at 48");
static_assert(offsetof(SPTWithSense, sense) == CSCSIExecWin2k::SENSE_OFFSET, "sense at 48");

template <class Request>
void fillHeader(Request& r, const unsigned char* cdb, unsigned long cdbLength, unsigned char direction) {
    // The Cdb field holds 16 bytes, so the copy below must be bounded: a 20-byte block is sent as
    // its first 16.
    const unsigned long maxLength = CSCSIExec::MAX_CDB_LENGTH;
    const unsigned long length = cdbLength > maxLength ? maxLength : cdbLength;
    // The size of the system structure alone, without the filler and sense bytes that follow it.
    r.Length = sizeof(r);
    r.PathId = 0;
    r.TargetId = CSCSIExecWin2k::TARGET_ID;
    r.Lun = 0;
    r.CdbLength = static_cast<UCHAR>(length);
    r.SenseInfoLength = CSCSIExec::SENSE_LENGTH;
    r.DataIn = direction;
    r.TimeOutValue = CSCSIExecWin2k::TIMEOUT_SECONDS;
    r.SenseInfoOffset = CSCSIExecWin2k::SENSE_OFFSET;
    if (cdb != nullptr) std::memcpy(r.Cdb, cdb, length);
}

}  // namespace

bool CSCSIExecWin2k::Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
                          unsigned long dataLength, unsigned char* sense, unsigned char direction, unsigned char) {
    DWORD returned = 0;
    if (dataLength > 0) {
        if (data == nullptr) return false;
        SPTDWithSense request;
        std::memset(&request, 0, sizeof(request));
        fillHeader(request.request, cdb, cdbLength, direction);
        request.request.DataTransferLength = dataLength;
        request.request.DataBuffer = data;
        if (!sysdev::DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request), &request,
                                     sizeof(request), &returned, nullptr))
            return false;
        // The call can succeed while the drive rejects the command, for example with status 2,
        // CHECK CONDITION.
        return request.request.ScsiStatus == 0;
    }
    SPTWithSense request;
    std::memset(&request, 0, sizeof(request));
    fillHeader(request.request, cdb, cdbLength, direction);
    request.request.DataTransferLength = 0;
    request.request.DataBufferOffset = sizeof(request);
    // Only the header goes in, but the whole 80 bytes may come back, which makes room for the
    // sense bytes.
    const BOOL ok = sysdev::DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH, &request, sizeof(request.request),
                                            &request, sizeof(request), &returned, nullptr);
    // Copied before the result is decided, so a failed CSCSITestUnitReady can still tell why the
    // drive is not ready.
    if (request.request.ScsiStatus != 0 && sense != nullptr) std::memcpy(sense, request.sense, SENSE_LENGTH);
    return ok && request.request.ScsiStatus == 0;
}

}  // namespace vorn
