#pragma once
// What a smart drive's firmware keeps beside drive.ini, in smart.ini of the
// drive's folder: per data domain the private area's password digest, its
// failed attempts and maximum, and the trusted hosts (PC id and the 64-byte
// id the drive gave out); the last-error register; and, for one plug
// generation only, the 3DES engine's result waiting to be read.
//
// The area's sizes are the domain's (DriveState), its open state power.ini's.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct TrustedHost {
    std::vector<uint8_t> pcId;    // 16 bytes
    std::vector<uint8_t> hostId;  // 64 bytes
};

struct SmartArea {
    std::vector<uint8_t> digest;  // 16 bytes, empty: none set
    uint32_t attempts = 0;
    uint32_t maxAttempts = 10;
    std::vector<TrustedHost> trustedHosts;
};

struct SmartState {
    // (operation << 16) | error bit of the last failing vendor command.
    uint32_t lastError = 0;
    std::map<uint8_t, SmartArea> areas;  // by domain index
    // The owner's public key (modulus, then exponent) of a locked CD domain.
    std::map<uint8_t, std::vector<uint8_t>> cdKeys;  // by domain index

    uint32_t generation = 0;
    std::vector<uint8_t> cipherResult;  // the last 3DES block's result, until read
};

// Absent file: an empty state (false).
bool loadSmartState(const std::wstring& folder, SmartState& state);
bool saveSmartState(const std::wstring& folder, const SmartState& state);

}  // namespace sim
