// A second process on the simulated bus: sends the classic detach/attach
// command to the drive of a letter and stays until the drive is back, or
// with "leave ID" ends as soon as drive ID is off the bus.

#include "SimTestSupport.h"

#include "sim/Pnp.h"
#include "sim/SimRoot.h"

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || !argv[1][0]) return 2;
    HANDLE volume = simtest::openVolume(argv[1][0]);
    if (volume == INVALID_HANDLE_VALUE) return 3;
    uint8_t words[12] = {40, 0, 0, 0, 0x40, 0x9C, 0, 0, 0, 0, 0, 0};
    const simtest::ScsiOutcome o = simtest::sendDirect(volume, simtest::classicBlock(0x48), 0, words, sizeof words);
    sysdev::CloseHandle(volume);
    if (!o.ok || o.status() != 0) return 4;
    if (argc > 3 && std::wstring(argv[2]) == L"leave") {
        // Once the drive is off the bus for good measure (the re-enumeration
        // marked), while the re-attach still waits out the off-bus time.
        const std::wstring folder = sim::driveFolder(sim::simRoot(), argv[3]);
        for (int i = 0; i < 3000 && sim::loadPnpState(folder).reenumeration == 0; ++i) Sleep(10);
        ExitProcess(sim::loadPnpState(folder).reenumeration != 0 ? 0 : 6);
    }
    return sim::waitReenumerations(30000) ? 0 : 5;
}
