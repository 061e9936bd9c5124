// The network-share check on the simulator: the root of a letter of one of
// this root's drives is shared while the drive's share switch is on; every
// other device is not shared. The system's own check is never called (Wine's
// ends the process).

#include "sysdev/SysDev.h"

#include "sim/Letters.h"
#include "sim/Share.h"
#include "sim/SimRoot.h"

#include <lmerr.h>
#include <lmshare.h>

namespace {

// "X:", "X:\" or "X:/"; the letter in upper case.
bool rootLetter(LPCWSTR p, wchar_t& letter) {
    if (p == nullptr) return false;
    wchar_t c = (p[0] >= L'a' && p[0] <= L'z') ? wchar_t(p[0] - 32) : p[0];
    if (c < L'A' || c > L'Z' || p[1] != L':') return false;
    if (p[2] != 0 && !((p[2] == L'\\' || p[2] == L'/') && p[3] == 0)) return false;
    letter = c;
    return true;
}

}  // namespace

namespace sysdev {

DWORD NetShareCheck(LPWSTR serverName, LPWSTR device, LPDWORD type) {
    wchar_t letter = 0;
    sim::LetterOwner owner;
    const bool local = serverName == nullptr || serverName[0] == 0;
    if (local && rootLetter(device, letter) && sim::letterOwner(letter, owner) &&
        sim::samePath(owner.root, sim::simRoot()) && sim::isShared(sim::driveFolder(owner.root, owner.drive))) {
        if (type != nullptr) *type = STYPE_DISKTREE;
        return NERR_Success;
    }
    return NERR_DeviceNotShared;
}

}  // namespace sysdev
