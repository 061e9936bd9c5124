/*
 * Keeps a smart drive's state as key/value text in smart.ini inside the drive's folder. Lists are
 * stored as a count followed by numbered key prefixes, so the second host of the first area has
 * its id under area0.host1.id. Byte strings are written as hex text. Loading and saving mirror
 * each other key by key, so a key added or renamed on one side needs the same change on the other.
 */
#include "sim/SmartState.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <windows.h>

namespace sim {

namespace {

const wchar_t kFile[] = L"\\smart.ini";

std::vector<uint8_t> bytesOf(const KeyValueFile& f, const std::string& key) {
    std::vector<uint8_t> bytes;
    fromHex(f.get(key), bytes);
    return bytes;
}

}  // namespace

bool loadSmartState(const std::wstring& folder, SmartState& s) {
    // The reset comes before the file is opened, so a failed load hands back the default state and
    // not the caller's old values.
    s = SmartState();
    KeyValueFile f;
    if (!f.load(folder + kFile)) return false;
    s.lastError = (uint32_t)f.getNumber("error");
    s.generation = (uint32_t)f.getNumber("generation");
    s.cipherResult = bytesOf(f, "cipher.result");
    const size_t areas = (size_t)f.getNumber("areas");
    for (size_t i = 0; i < areas; ++i) {
        const std::string key = "area" + std::to_string(i);
        SmartArea a;
        const uint8_t domain = (uint8_t)f.getNumber(key + ".domain");
        a.digest = bytesOf(f, key + ".digest");
        a.attempts = (uint32_t)f.getNumber(key + ".attempts");
        a.maxAttempts = (uint32_t)f.getNumber(key + ".max", 10);
        const size_t hosts = (size_t)f.getNumber(key + ".hosts");
        for (size_t h = 0; h < hosts; ++h) {
            const std::string hk = key + ".host" + std::to_string(h);
            TrustedHost t;
            t.pcId = bytesOf(f, hk + ".pc");
            t.hostId = bytesOf(f, hk + ".id");
            a.trustedHosts.push_back(t);
        }
        // The map key is the stored domain number, not the index i, so of two records with the
        // same domain the later one stays.
        s.areas[domain] = a;
    }
    const size_t cds = (size_t)f.getNumber("cds");
    for (size_t i = 0; i < cds; ++i) {
        const std::string key = "cd" + std::to_string(i);
        s.cdKeys[(uint8_t)f.getNumber(key + ".domain")] = bytesOf(f, key + ".key");
    }
    return true;
}

bool saveSmartState(const std::wstring& folder, const SmartState& s) {
    KeyValueFile f;
    f.setHexNumber("error", s.lastError);
    f.setNumber("generation", s.generation);
    if (!s.cipherResult.empty()) f.set("cipher.result", toHex(s.cipherResult));
    f.setNumber("areas", s.areas.size());
    size_t i = 0;
    for (const auto& entry : s.areas) {
        const std::string key = "area" + std::to_string(i++);
        const SmartArea& a = entry.second;
        f.setNumber(key + ".domain", entry.first);
        f.set(key + ".digest", toHex(a.digest));
        f.setNumber(key + ".attempts", a.attempts);
        f.setNumber(key + ".max", a.maxAttempts);
        f.setNumber(key + ".hosts", a.trustedHosts.size());
        for (size_t h = 0; h < a.trustedHosts.size(); ++h) {
            const std::string hk = key + ".host" + std::to_string(h);
            f.set(hk + ".pc", toHex(a.trustedHosts[h].pcId));
            f.set(hk + ".id", toHex(a.trustedHosts[h].hostId));
        }
    }
    f.setNumber("cds", s.cdKeys.size());
    // Numbering starts again at 0 because the CD keys have their own prefix and their own count.
    i = 0;
    for (const auto& entry : s.cdKeys) {
        const std::string key = "cd" + std::to_string(i++);
        f.setNumber(key + ".domain", entry.first);
        f.set(key + ".key", toHex(entry.second));
    }
    return f.save(folder + kFile);
}

}  // namespace sim
