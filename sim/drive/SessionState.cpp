/*
 * Carries a drive's secure-session state between memory and session.ini in the folder it is given.
 * Saving turns byte strings into hex text and loading turns them back, so each field needs the
 * same key name in both directions. closeSession changes memory alone: an ended session stays in
 * the stored copy until the state is saved again.
 */
#include "sim/SessionState.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <windows.h>

namespace sim {

namespace {

const wchar_t kFile[] = L"\\session.ini";

// The result of fromHex is not checked, so a damaged entry does not make the load fail.
std::vector<uint8_t> bytesOf(const KeyValueFile& f, const std::string& key) {
    std::vector<uint8_t> bytes;
    fromHex(f.get(key), bytes);
    return bytes;
}

// The bytes are zeroed before clear(), which drops the size but leaves the old contents in the
// heap block.
void wipe(std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace

// Ends the session but keeps what outlives it: the RSA key pair, the vendor key, the generation,
// the service switch and the count of refused hosts.
void SessionState::closeSession() {
    stage = kStageNone;
    wipe(hostModulus);
    wipe(hostExponent);
    wipe(hostChallengeAnswer);
    wipe(deviceChallenge);
    wipe(hostSecret);
    wipe(deviceSecret);
    wipe(sessionKey);
    access = 0;
    // 255 stands for no domain, because 0 is a usable domain index; loading falls back to the same
    // value.
    accessDomain = 255;
}

bool loadSessionState(const std::wstring& folder, SessionState& s) {
    // Resetting first means a failed load hands back defaults and nothing left over from the
    // caller's earlier state.
    s = SessionState();
    KeyValueFile f;
    if (!f.load(folder + kFile)) return false;
    s.serviceEnabled = f.getBool("service", true);
    s.keys.modulus = bytesOf(f, "key.n");
    s.keys.exponent = bytesOf(f, "key.e");
    s.keys.p = bytesOf(f, "key.p");
    s.keys.q = bytesOf(f, "key.q");
    s.keys.dp = bytesOf(f, "key.dp");
    s.keys.dq = bytesOf(f, "key.dq");
    s.keys.qinv = bytesOf(f, "key.qinv");
    s.generation = (uint32_t)f.getNumber("generation");
    s.stage = (int)f.getNumber("stage");
    s.hostModulus = bytesOf(f, "host.n");
    s.hostExponent = bytesOf(f, "host.e");
    s.hostChallengeAnswer = bytesOf(f, "proof");
    s.deviceChallenge = bytesOf(f, "challenge");
    s.hostSecret = bytesOf(f, "secret.host");
    s.deviceSecret = bytesOf(f, "secret.drive");
    s.sessionKey = bytesOf(f, "session.key");
    s.access = (uint32_t)f.getNumber("access");
    s.accessDomain = (uint8_t)f.getNumber("access.domain", 255);
    s.refusedHosts = (uint32_t)f.getNumber("refused");
    s.vendorKey = bytesOf(f, "vendor.key");
    return true;
}

bool saveSessionState(const std::wstring& folder, const SessionState& s) {
    KeyValueFile f;
    f.setBool("service", s.serviceEnabled);
    f.set("key.n", toHex(s.keys.modulus));
    f.set("key.e", toHex(s.keys.exponent));
    f.set("key.p", toHex(s.keys.p));
    f.set("key.q", toHex(s.keys.q));
    f.set("key.dp", toHex(s.keys.dp));
    f.set("key.dq", toHex(s.keys.dq));
    f.set("key.qinv", toHex(s.keys.qinv));
    f.setNumber("generation", s.generation);
    f.setNumber("stage", (uint64_t)s.stage);
    f.set("host.n", toHex(s.hostModulus));
    f.set("host.e", toHex(s.hostExponent));
    f.set("proof", toHex(s.hostChallengeAnswer));
    f.set("challenge", toHex(s.deviceChallenge));
    f.set("secret.host", toHex(s.hostSecret));
    f.set("secret.drive", toHex(s.deviceSecret));
    f.set("session.key", toHex(s.sessionKey));
    f.setNumber("access", s.access);
    f.setNumber("access.domain", s.accessDomain);
    f.setNumber("refused", s.refusedHosts);
    f.set("vendor.key", toHex(s.vendorKey));
    return f.save(folder + kFile);
}

}  // namespace sim
