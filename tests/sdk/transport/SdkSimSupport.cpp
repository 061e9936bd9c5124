/*
 * Prepares drive records for SDK calls and reads back what reached the simulated drive. A test
 * fills a record with describe(), runs SDK code on it, then narrows the drive's log with
 * recordsOf() or commandsOf() and checks request fields with requestWord().
 */
#include "SdkSimSupport.h"

namespace sdktest {

Families& families() {
    static Families f;
    return f;
}

std::wstring volumePath(wchar_t letter) {
    return std::wstring(L"\\\\.\\") + letter + L":";
}

void describe(vorn::CDeviceParams& params, wchar_t letter, vorn::CVendorDeviceTraits* traits, const wchar_t* firmware,
              unsigned int typeFlags) {
    params.setTraits(traits);
    // One bit for each letter, A being bit 0: E gives 0x10. Anything outside A to Z gives an empty
    // mask.
    params.setDriveLetters(letter >= L'A' && letter <= L'Z' ? 1u << (letter - L'A') : 0);
    params.setPath(volumePath(letter).c_str(), 0);
    params.setVersion(vorn::CVersion(firmware));
    params.setTypeFlags(typeFlags);
}

std::vector<sim::LogRecord> recordsOf(const std::vector<sim::LogRecord>& log, const char* op) {
    std::vector<sim::LogRecord> out;
    for (const auto& r : log)
        if (r.op == op) out.push_back(r);
    return out;
}

std::vector<sim::LogRecord> commandsOf(const std::vector<sim::LogRecord>& log, unsigned char opcode) {
    std::vector<sim::LogRecord> out;
    for (const auto& r : log)
        if (r.op == "scsi" && !r.cdb.empty() && r.cdb[0] == opcode) out.push_back(r);
    return out;
}

std::vector<unsigned char> pattern(size_t length, unsigned int seed) {
    std::vector<unsigned char> bytes(length);
    unsigned int x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

unsigned long requestWord(const sim::LogRecord& record, size_t offset) {
    // A request too short for the field yields all ones instead of a read past its end.
    if (record.request.size() < offset + 4) return 0xFFFFFFFFul;
    const unsigned char* p = record.request.data() + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

}  // namespace sdktest
