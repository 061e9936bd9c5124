#pragma once
// The drive's command log (commands.log in its folder): one line per request
// that reached the drive, so that tests can check the bytes on the wire.
// Data phases are kept up to kLoggedDataBytes; their full length is kept too.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

const size_t kLoggedDataBytes = 4096;

struct LogRecord {
    // "scsi" (pass-through), "win98" (the Windows 98 driver request), "lock",
    // "unlock", "dismount", "flush".
    std::string op;
    uint32_t pid = 0;
    uint8_t lun = 0;
    uint32_t ioctl = 0;
    uint32_t inLength = 0;
    uint32_t outLength = 0;
    // The request structure as the caller sent it (pass-through: the whole
    // input buffer up to its first 80 bytes).
    std::vector<uint8_t> request;
    std::vector<uint8_t> cdb;
    uint8_t direction = 2;
    uint32_t dataLength = 0;       // the transfer length the host asked for
    std::vector<uint8_t> dataOut;  // what the host sent (first kLoggedDataBytes)
    std::vector<uint8_t> dataIn;   // what the drive returned (first kLoggedDataBytes)
    uint32_t transferred = 0;
    bool delivered = true;  // false: the call itself failed
    uint32_t error = 0;     // Win32 error of a failed call
    uint8_t scsiStatus = 0;
    std::vector<uint8_t> sense;
};

bool appendLog(const std::wstring& folder, const LogRecord& record);
std::vector<LogRecord> readLog(const std::wstring& folder);
bool clearLog(const std::wstring& folder);

std::string formatLogRecord(const LogRecord& record);
bool parseLogRecord(const std::string& line, LogRecord& record);

}  // namespace sim
