#pragma once
// Helpers of the re-enumeration tests: the bus journal from a point on, the
// drive's detach/attach commands, and what the drive shows the system.

#include "PnpTestSupport.h"

#include "sim/Pnp.h"

#include <string>
#include <vector>

namespace reenumtest {

// The notifications journalled after the moment it was made.
class JournalFrom {
public:
    explicit JournalFrom(const std::wstring& root);
    // Everything journalled since, in order.
    const std::vector<sim::BusEvent>& events();

private:
    std::wstring m_root;
    uint64_t m_offset = 0;
    std::vector<sim::BusEvent> m_events;
};

size_t count(const std::vector<sim::BusEvent>& events, sim::BusEvent::Kind kind);
// "<class guid>|<name>" or "volume|<mask>".
std::wstring describe(const sim::BusEvent& e);

// The removals of what a drive showed and then the arrivals of what it
// shows, in Windows' order: volumes first and the USB device last on the
// way out, the USB device first and the volumes last on the way back.
void expectLeftAndCameBack(const std::vector<sim::BusEvent>& events, bool sameOnReturn = true);

// A vendor command with its data words through a raw volume of the letter.
simtest::ScsiOutcome sendVendorOut(wchar_t letter, const std::vector<uint8_t>& block, size_t dataBytes);

class ReenumTest : public simtest::SimTest {
protected:
    // A classic drive with the CD-ROM LUN beside the disk (two letters).
    void plugClassicWithCd(const wchar_t* id);
    void plugSmart(const wchar_t* id, int hidMode = -1);
    // Letters of LUN 0 and 1 (0 when none).
    std::vector<wchar_t> letters(const wchar_t* id);
    // Instance keys under Enum\USBSTOR (all devices the system has seen).
    std::vector<std::wstring> usbstorInstances();
};

}  // namespace reenumtest
