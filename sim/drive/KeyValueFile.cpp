/*
 * Keeps settings as lines of the form key=value, read whole into m_entries by load() and written
 * whole by save(). The getters and setters touch only that memory, so a change lasts only once
 * saved. Comment lines are dropped on load and are gone after the next save. Nothing is escaped,
 * so keys must hold no equals sign and neither part a line break.
 */
#include "sim/KeyValueFile.h"

#include "sim/Text.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace sim {

// The old entries go even when the file cannot be opened, so a failed open leaves the object
// empty.
bool KeyValueFile::load(const std::wstring& path) {
    m_entries.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Split at the first equals sign: a=b=c gives key a and value b=c. Spaces are kept, and a
        // later duplicate replaces an earlier one.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        m_entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

bool KeyValueFile::save(const std::wstring& path) const {
    std::string text;
    for (const auto& e : m_entries) text += e.first + "=" + e.second + "\n";
    // Written beside the old file and then moved over it, so a failed write leaves the old
    // contents in place.
    std::wstring temp = path + L".new";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) && written == text.size();
    CloseHandle(file);
    // Wine refuses to replace a file that another handle holds open; the
    // simulator's readers hold the drive's lock, others read only briefly.
    for (int attempt = 0; ok; ++attempt) {
        if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        // Only the two errors an open handle can cause are retried, with up to 400 pauses of 5 ms,
        // about 2 seconds.
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 400) break;
        Sleep(5);
    }
    DeleteFileW(temp.c_str());
    return false;
}

std::string KeyValueFile::get(const std::string& key, const std::string& fallback) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? fallback : it->second;
}

// Text that does not parse gives the fallback, just as a missing key does.
uint64_t KeyValueFile::getNumber(const std::string& key, uint64_t fallback) const {
    auto it = m_entries.find(key);
    uint64_t value = 0;
    if (it == m_entries.end() || !parseNumber(it->second, value)) return fallback;
    return value;
}

void KeyValueFile::setNumber(const std::string& key, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu", (unsigned long long)value);
    m_entries[key] = text;
}

void KeyValueFile::setHexNumber(const std::string& key, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    m_entries[key] = text;
}

}  // namespace sim
