#pragma once
// Helpers of the cookie tests, their second process and the benchmark: a
// simulated smart drive whose cookie service has a version and a page count,
// its drive object and cookie service, and the page commands of its log.

#include "CookieImpl.h"
#include "UFDImpl.h"

#include "sim/CommandLog.h"
#include "sim/Control.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cookietest {

// One page command as the drive received it.
struct PageCommand {
    int opcode;
    int page;
    uint32_t pid;
    bool isWrite() const { return opcode == 0x60 || opcode == 0x62 || opcode == 0x131; }
    bool isRead() const { return opcode == 0x61 || opcode == 0x63 || opcode == 0x130; }
};

// The page reads and writes of a log, and the pages written.
struct PageTraffic {
    std::vector<PageCommand> commands;
    size_t reads = 0;
    size_t writes = 0;
    std::set<int> written;
};

PageTraffic pageTraffic(const std::vector<sim::LogRecord>& log);

// Creates and plugs a smart drive whose cookie service (type 8) has the
// version and the page count; the letter of its data domain, and its serial.
wchar_t plugSmart(sim::Simulator& simulator, const wchar_t* id, uint16_t version, uint16_t pages, std::wstring& serial);
// Rewrites the cookie record of a plugged drive.
bool setCookieRecord(sim::Simulator& simulator, const wchar_t* id, uint16_t version, uint16_t pages);

// A drive object of the smart drive on its letter: registration runs.
std::unique_ptr<vorn::CUFDImpl> smartDrive(wchar_t letter, const std::wstring& serial);
// The drive's registered cookie service, or null.
vorn::CCookieImpl* cookies(vorn::CUFDImpl& drive);

}  // namespace cookietest
