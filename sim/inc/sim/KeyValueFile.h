#pragma once
// The simulator's state files: one "key=value" line per entry, '#' starts a
// comment line. Saving writes a new file and moves it over the old one, so a
// reader never sees half a file.

#include <cstdint>
#include <map>
#include <string>

namespace sim {

class KeyValueFile {
public:
    // False when the file does not exist or cannot be read; the entries are
    // then empty.
    bool load(const std::wstring& path);
    bool save(const std::wstring& path) const;

    bool has(const std::string& key) const { return m_entries.count(key) != 0; }
    std::string get(const std::string& key, const std::string& fallback = std::string()) const;
    uint64_t getNumber(const std::string& key, uint64_t fallback = 0) const;
    bool getBool(const std::string& key, bool fallback = false) const { return getNumber(key, fallback) != 0; }

    void set(const std::string& key, const std::string& value) { m_entries[key] = value; }
    void setNumber(const std::string& key, uint64_t value);
    void setHexNumber(const std::string& key, uint64_t value);
    void setBool(const std::string& key, bool value) { setNumber(key, value ? 1 : 0); }
    void erase(const std::string& key) { m_entries.erase(key); }

    const std::map<std::string, std::string>& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    std::map<std::string, std::string> m_entries;
};

}  // namespace sim
