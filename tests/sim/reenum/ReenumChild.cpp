// A second process on the simulated bus: sends the classic detach/attach
// command to the drive of a letter and stays until the drive is back.

#include "SimTestSupport.h"

#include "sim/Pnp.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !argv[1][0]) return 2;
    HANDLE volume = simtest::openVolume(argv[1][0]);
    if (volume == INVALID_HANDLE_VALUE) return 3;
    uint8_t words[12] = {40, 0, 0, 0, 0x40, 0x9C, 0, 0, 0, 0, 0, 0};
    const simtest::ScsiOutcome o = simtest::sendDirect(volume, simtest::classicBlock(0x48), 0, words, sizeof words);
    sysdev::CloseHandle(volume);
    if (!o.ok || o.status() != 0) return 4;
    return sim::waitReenumerations(30000) ? 0 : 5;
}
