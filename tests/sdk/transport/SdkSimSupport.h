#pragma once
// Drive records for the SDK's tests against simulated drives: a record with
// the family's traits, the drive letter and its volume path as kind 0.

#include "DeviceParams.h"
#include "VendorDeviceTraitsANY.h"
#include "VendorDeviceTraitsQ7.h"
#include "VendorDeviceTraitsVEX.h"

#include "sim/CommandLog.h"

#include <string>
#include <vector>

namespace sdktest {

struct Families {
    vorn::CVendorDeviceTraitsVEX vex;
    vorn::CVendorDeviceTraitsQ7 q7;
    vorn::CVendorDeviceTraitsANY any;
};
Families& families();

// A record of a drive with one letter: traits, letter mask, "\\.\X:" as its
// kind-0 path, the firmware version and the removable-volume type flag.
void describe(vorn::CDeviceParams& params, wchar_t letter, vorn::CVendorDeviceTraits* traits, const wchar_t* firmware,
              unsigned int typeFlags = vorn::CDeviceParams::TYPE_REMOVABLE);

std::wstring volumePath(wchar_t letter);

// The records of one operation in a command log.
std::vector<sim::LogRecord> recordsOf(const std::vector<sim::LogRecord>& log, const char* op);
// The SCSI records whose command block starts with the byte.
std::vector<sim::LogRecord> commandsOf(const std::vector<sim::LogRecord>& log, unsigned char opcode);

// A reproducible byte pattern.
std::vector<unsigned char> pattern(size_t length, unsigned int seed);

// 32-bit little-endian field of a logged request.
unsigned long requestWord(const sim::LogRecord& record, size_t offset);

}  // namespace sdktest
