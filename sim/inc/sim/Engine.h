#pragma once
// The drive side of one request: a command block with its data phase goes to
// one logical unit of a plugged drive and comes back with a status, sense
// bytes and the data the drive moved. Each request holds the drive's lock for
// its whole run and is written to the drive's command log.

#include "sim/CommandLog.h"
#include "sim/DriveState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// SCSI status bytes and sense keys.
const uint8_t kStatusGood = 0x00;
const uint8_t kStatusCheckCondition = 0x02;
const uint8_t kSenseNoSense = 0x0;
const uint8_t kSenseNotReady = 0x2;
const uint8_t kSenseMediumError = 0x3;
const uint8_t kSenseHardwareError = 0x4;
const uint8_t kSenseIllegalRequest = 0x5;
const uint8_t kSenseUnitAttention = 0x6;
const uint8_t kSenseDataProtect = 0x7;
// Fixed-format sense data is 18 bytes.
const uint8_t kSenseLength = 18;

// Data directions as the pass-through structures carry them.
const uint8_t kDataOut = 0;  // to the drive
const uint8_t kDataIn = 1;   // from the drive
const uint8_t kDataNone = 2;

struct ScsiRequest {
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    uint8_t direction = kDataNone;
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
};

struct ScsiResult {
    // False: the request never completed (the call fails with `error`).
    bool delivered = true;
    uint32_t error = 0;
    uint8_t status = kStatusGood;
    uint8_t sense[kSenseLength] = {};
    uint8_t senseLength = 0;
    // Bytes of the data phase the drive moved.
    uint32_t transferred = 0;
    // The command made the drive re-enumerate: the transport that ran it
    // calls `startReenumeration` once the request has returned.
    bool leavesBus = false;
};

// One logical unit of one drive, as a handle sees it.
struct DeviceRef {
    std::wstring folder;
    uint8_t lun = 0;
    // Plug generation the handle was opened in; 0 accepts any.
    uint32_t generation = 0;
};

// What a LUN presents now.
struct LunInfo {
    uint8_t lun = 0;
    uint8_t domain = 0;
    uint8_t peripheralType = 0;  // 0 disk, 5 CD-ROM
    uint32_t blockSize = 512;
    uint64_t offset = 0;  // bytes into the sector image
    uint32_t blocks = 0;
    bool writeProtected = false;
    bool ready = true;  // false: secured or without medium
};

// Runs the request. `log` comes with the transport's fields (op, ioctl,
// lengths, request bytes) and is completed and appended to the log.
ScsiResult executeScsi(const DeviceRef& device, const ScsiRequest& request, LogRecord& log);

enum class VolumeOp { Lock, Unlock, Dismount, Flush };
// Returns 0 or the Win32 error of the operation. `owner` names the handle
// ("pid:handle") for the volume lock.
uint32_t volumeOperation(const DeviceRef& device, VolumeOp op, const std::string& owner);

// A disk control code without buffers that the system answers for a volume
// (IOCTL_DISK_UPDATE_PROPERTIES): logged as op "ioctl" with the code; a fault
// "ioctl:0xNNNNN" (the code in hexadecimal) fails it with its error. Returns
// 0 or the Win32 error.
uint32_t controlOperation(const DeviceRef& device, uint32_t code);

// True while the drive is plugged in the device's generation.
bool isPresent(const DeviceRef& device);

// The plug generation of the drive in `folder` and what one of its LUNs
// presents; false when the drive is unplugged or has no such LUN.
bool queryLun(const std::wstring& folder, uint8_t lun, uint32_t& generation, LunInfo& info);

// The LUNs the drive presents with its current state (also when unplugged);
// a LUN that left the bus alone is not among them.
std::vector<LunInfo> presentedLuns(const DriveState& state, const PowerState& power);

}  // namespace sim
