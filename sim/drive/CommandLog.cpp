/*
 * Keeps a drive's command log as text, one line per record, in commands.log under the drive's
 * folder. Appending turns a record into key=value fields separated by spaces; reading loads the
 * whole file, splits it at newlines and parses each line by the same field names, so the formatter
 * and the parser must change together. The file is opened anew for each call and nothing is
 * cached.
 */
#include "sim/CommandLog.h"

#include "sim/Text.h"

#include <cstdio>

namespace sim {

namespace {

std::string number(uint64_t v) {
    return std::to_string(v);
}

std::string hexNumber(uint64_t v) {
    char text[24];
    // A 64-bit value needs at most 2 + 16 characters and the terminator, 19 in all, so the text is
    // not cut.
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)v);
    return text;
}

}  // namespace

// The op is written as it stands, so it must hold no space or newline: the parser would end the
// field or the record there. Byte fields go out as hex, which has neither.
std::string formatLogRecord(const LogRecord& r) {
    std::string line = "op=" + r.op;
    line += " pid=" + number(r.pid);
    line += " lun=" + number(r.lun);
    line += " ioctl=" + hexNumber(r.ioctl);
    line += " in=" + number(r.inLength);
    line += " out=" + number(r.outLength);
    line += " req=" + toHex(r.request);
    line += " cdb=" + toHex(r.cdb);
    line += " dir=" + number(r.direction);
    line += " len=" + number(r.dataLength);
    line += " dout=" + toHex(r.dataOut);
    line += " din=" + toHex(r.dataIn);
    line += " xfer=" + number(r.transferred);
    line += " ok=" + number(r.delivered ? 1 : 0);
    line += " err=" + number(r.error);
    line += " status=" + hexNumber(r.scsiStatus);
    line += " sense=" + toHex(r.sense);
    return line;
}

bool parseLogRecord(const std::string& line, LogRecord& r) {
    // Fields absent from the line keep their defaults instead of values left from an earlier
    // parse.
    r = LogRecord();
    size_t pos = 0;
    bool any = false;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        std::string field = line.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = field.find('=');
        // Skips words without an equals sign, including the empty one between two adjacent spaces.
        if (eq == std::string::npos) continue;
        // Only the first equals sign splits, so "op=a=b" gives the value "a=b".
        std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        uint64_t v = 0;
        bool isNumber = parseNumber(value, v);
        any = true;
        // Unknown names, and numeric fields whose value is not a number, match no branch and are
        // ignored, so a line with extra fields still parses.
        if (key == "op")
            r.op = value;
        else if (key == "pid" && isNumber)
            r.pid = (uint32_t)v;
        else if (key == "lun" && isNumber)
            r.lun = (uint8_t)v;
        else if (key == "ioctl" && isNumber)
            r.ioctl = (uint32_t)v;
        else if (key == "in" && isNumber)
            r.inLength = (uint32_t)v;
        else if (key == "out" && isNumber)
            r.outLength = (uint32_t)v;
        else if (key == "req")
            fromHex(value, r.request);
        else if (key == "cdb")
            fromHex(value, r.cdb);
        else if (key == "dir" && isNumber)
            r.direction = (uint8_t)v;
        else if (key == "len" && isNumber)
            r.dataLength = (uint32_t)v;
        else if (key == "dout")
            fromHex(value, r.dataOut);
        else if (key == "din")
            fromHex(value, r.dataIn);
        else if (key == "xfer" && isNumber)
            r.transferred = (uint32_t)v;
        else if (key == "ok" && isNumber)
            r.delivered = v != 0;
        else if (key == "err" && isNumber)
            r.error = (uint32_t)v;
        else if (key == "status" && isNumber)
            r.scsiStatus = (uint8_t)v;
        else if (key == "sense")
            fromHex(value, r.sense);
    }
    return any && !r.op.empty();
}

bool appendLog(const std::wstring& folder, const LogRecord& record) {
    std::wstring path = folder + L"\\commands.log";
    // Append access without general write access puts each write at the current end of the file,
    // so processes logging at the same time do not overwrite each other.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string line = formatLogRecord(record) + "\n";
    DWORD written = 0;
    // The record and its newline go out in one call, which keeps lines from different writers from
    // mixing.
    BOOL ok = WriteFile(file, line.data(), (DWORD)line.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size();
}

std::vector<LogRecord> readLog(const std::wstring& folder) {
    std::vector<LogRecord> records;
    std::wstring path = folder + L"\\commands.log";
    // Sharing write and delete lets appendLog and clearLog work while a read is under way.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return records;
    std::string text;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline is still parsed.
        if (end == std::string::npos) end = text.size();
        LogRecord r;
        if (parseLogRecord(text.substr(pos, end - pos), r)) records.push_back(r);
        pos = end + 1;
    }
    return records;
}

bool clearLog(const std::wstring& folder) {
    std::wstring path = folder + L"\\commands.log";
    // A log that does not exist counts as cleared. Deletion fails while appendLog holds the file
    // open, since that handle does not share deletion.
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace sim
