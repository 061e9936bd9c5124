// A second process on a simulated drive, started by the multi-process tests.
//   SimChild write LETTER FIRST COUNT STEP TAG   WRITE(10) of one sector at a time
//   SimChild check LETTER FIRST COUNT STEP TAG   READ(10) and compare; exit 1 on a difference
//   SimChild tur LETTER N                        N TEST UNIT READY; exit code = CHECK CONDITIONs
//   SimChild pulse LETTER                        the classic readiness pulse
//   SimChild hold ID                             plugs the drive for this process and waits to be ended
// Sector i holds the tag in byte 0, the LBA in bytes 1 to 4, then a pattern.

#include "SimTestSupport.h"

#include <cstdlib>
#include <vector>

using namespace simtest;

static std::vector<uint8_t> sectorOf(uint32_t lba, uint8_t tag) {
    std::vector<uint8_t> s(512);
    s[0] = tag;
    s[1] = uint8_t(lba >> 24), s[2] = uint8_t(lba >> 16), s[3] = uint8_t(lba >> 8), s[4] = uint8_t(lba);
    for (size_t i = 5; i < s.size(); ++i) s[i] = uint8_t(i * tag + lba);
    return s;
}

static std::vector<uint8_t> rw(uint8_t op, uint32_t lba) {
    return cdb({op, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 1, 0});
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    std::wstring cmd = argv[1];
    if (cmd == L"hold") {
        if (!sim::Simulator().plug(argv[2])) return 103;
        Sleep(INFINITE);
    }
    HANDLE h = openVolume(argv[2][0]);
    if (h == INVALID_HANDLE_VALUE) return 101;
    int result = 0;
    if ((cmd == L"write" || cmd == L"check") && argc >= 7) {
        uint32_t first = (uint32_t)_wtoi(argv[3]), count = (uint32_t)_wtoi(argv[4]), step = (uint32_t)_wtoi(argv[5]);
        uint8_t tag = (uint8_t)_wtoi(argv[6]);
        for (uint32_t i = 0; i < count && result == 0; ++i) {
            uint32_t lba = first + i * step;
            std::vector<uint8_t> expected = sectorOf(lba, tag);
            if (cmd == L"write") {
                ScsiOutcome o = sendDirect(h, rw(0x2A, lba), 0, expected.data(), 512);
                // A pending unit attention is no failure of the write: repeat it.
                if (o.ok && o.status() == 2 && o.senseKey() == 6)
                    o = sendDirect(h, rw(0x2A, lba), 0, expected.data(), 512);
                if (!o.ok || o.status() != 0) result = 1;
            } else {
                std::vector<uint8_t> got(512);
                ScsiOutcome o = sendDirect(h, rw(0x28, lba), 1, got.data(), 512);
                if (!o.ok || o.status() != 0 || got != expected) result = 1;
            }
        }
    } else if (cmd == L"tur" && argc >= 4) {
        int n = _wtoi(argv[3]);
        for (int i = 0; i < n; ++i) {
            ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
            if (!o.ok) return 102;
            if (o.status() != 0) ++result;
        }
    } else if (cmd == L"pulse") {
        ScsiOutcome o = sendBuffered(h, classicBlock(0x43));
        result = o.ok && o.status() == 0 ? 0 : 1;
    } else {
        result = 100;
    }
    sysdev::CloseHandle(h);
    return result;
}
