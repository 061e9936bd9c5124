#include "sim/PageStore.h"

#include "sim/DriveState.h"
#include "sim/KeyValueFile.h"
#include "sim/ServiceTable.h"
#include "sim/Text.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

const wchar_t kImages[] = L"\\pages.bin";
const wchar_t kSettings[] = L"\\pages.ini";
const uint16_t kCookieService = 8;

std::string pageKey(uint16_t page, const char* field) {
    return "page." + std::to_string(page) + "." + field;
}

}  // namespace

uint32_t pageCount(const std::wstring& folder, const DriveState& state) {
    if (state.identity.model == Model::Classic) {
        const double version = std::atof(state.identity.firmware.c_str());
        if (version < 3.0 - 1e-9) return 15;
        if (version >= 4.3 - 1e-9) return 250;
        return 31;
    }
    if (state.identity.model != Model::Smart) return 0;
    ServiceTable table;
    loadServiceTable(folder, table);
    for (const ServiceRecord& r : table.records)
        if (r.type == kCookieService && r.fields.size() >= 2) return r.fields[0] | (r.fields[1] << 8);
    return 0;
}

bool readStoredPage(const std::wstring& folder, uint16_t page, uint8_t* image) {
    std::memset(image, 0, kPageSize);
    const std::wstring path = folder + kImages;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(page) * kPageSize;
    DWORD got = 0;
    const BOOL ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, image, kPageSize, &got, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

bool writeStoredPage(const std::wstring& folder, uint16_t page, const uint8_t* image) {
    const std::wstring path = folder + kImages;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(page) * kPageSize;
    DWORD written = 0;
    const BOOL ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                    WriteFile(file, image, kPageSize, &written, nullptr) && written == kPageSize;
    CloseHandle(file);
    return ok != FALSE;
}

PageStore loadPageStore(const std::wstring& folder) {
    PageStore store;
    KeyValueFile f;
    if (!f.load(folder + kSettings)) return store;
    store.maxAttempts = uint32_t(f.getNumber("max_attempts", store.maxAttempts));
    for (const auto& entry : f.entries()) {
        const std::string& key = entry.first;
        if (key.compare(0, 5, "page.") != 0) continue;
        const size_t dot = key.find('.', 5);
        uint64_t page = 0;
        if (dot == std::string::npos || !parseNumber(key.substr(5, dot - 5), page) || page > 0xFFFF) continue;
        PageProtection& p = store.pages[uint16_t(page)];
        const std::string field = key.substr(dot + 1);
        if (field == "read")
            fromHex(entry.second, p.readPassword);
        else if (field == "write")
            fromHex(entry.second, p.writePassword);
        else if (field == "attempts") {
            uint64_t attempts = 0;
            if (parseNumber(entry.second, attempts)) p.failedAttempts = uint32_t(attempts);
        }
    }
    return store;
}

bool savePageStore(const std::wstring& folder, const PageStore& store) {
    KeyValueFile f;
    f.setNumber("max_attempts", store.maxAttempts);
    for (const auto& entry : store.pages) {
        const PageProtection& p = entry.second;
        if (!p.readPassword.empty()) f.set(pageKey(entry.first, "read"), toHex(p.readPassword));
        if (!p.writePassword.empty()) f.set(pageKey(entry.first, "write"), toHex(p.writePassword));
        if (p.failedAttempts != 0) f.setNumber(pageKey(entry.first, "attempts"), p.failedAttempts);
    }
    return f.save(folder + kSettings);
}

}  // namespace sim
