#pragma once
// Counts of the HID handles this process opened on a simulated drive, for
// tests that check every open handle is closed exactly once.

#include <string>

namespace sim {

struct HidHandleCounts {
    unsigned int opened = 0;  // handles opened on the drive's HID interface
    unsigned int closed = 0;  // of those, closed
};

// The counts of the drive (its id) in this process.
HidHandleCounts hidHandleCounts(const std::wstring& driveId);

}  // namespace sim
