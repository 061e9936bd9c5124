#pragma once
// The drive side of the secure sessions, kept in session.ini of the drive's
// folder: the drive's own RSA key pair (made at the first session and kept
// without power), whether a smart drive offers the secure-session service,
// and the progress of the session under way (power-only: it belongs to one
// plug generation and is dropped when the drive is plugged again).
//
// Numbers are 64-byte little-endian byte strings (primes and CRT parts 32).

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveKeys {
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> exponent;  // one word in 64 bytes
    std::vector<uint8_t> p, q, dp, dq, qinv;
    bool present() const { return modulus.size() == 64 && p.size() == 32; }
};

// Steps of an opening session, in the order the host runs them.
enum SessionStage {
    kStageNone = 0,
    kStageHostKey = 1,        // the host's public key received
    kStageDeviceProof = 2,    // the host's challenge answered
    kStageHostChallenge = 3,  // the drive's challenge issued
    kStageHostProved = 4,     // the host's answer checked
    kStageHostSecret = 5,     // the host's secret received
    kStageOpen = 6,           // the drive's secret sent: the session key holds
};

struct SessionState {
    // Smart drives: the secure-session service (off: its commands are unknown).
    bool serviceEnabled = true;
    DriveKeys keys;

    uint32_t generation = 0;
    int stage = kStageNone;
    std::vector<uint8_t> hostModulus, hostExponent;
    std::vector<uint8_t> hostChallengeAnswer;  // the drive's proof, until read
    std::vector<uint8_t> deviceChallenge;
    std::vector<uint8_t> hostSecret, deviceSecret, sessionKey;
    // Started secure access: the start command (classic) or type 2/3 (smart drive).
    uint32_t access = 0;
    uint8_t accessDomain = 255;
    // Hosts whose answer to the drive's challenge was wrong, for good.
    uint32_t refusedHosts = 0;
    // The vendor key set inside a session (classic), as the drive decrypted it.
    std::vector<uint8_t> vendorKey;

    // Forgets the session under way (keys, switch and counters stay).
    void closeSession();
};

bool loadSessionState(const std::wstring& folder, SessionState& state);
bool saveSessionState(const std::wstring& folder, const SessionState& state);

}  // namespace sim
