/*
 * Gives the re-enumeration tests their shared steps: collecting bus events from a chosen moment
 * on, checking that they form a departure followed by a return, and sending a vendor command to a
 * drive by its letter. A test plugs a drive through ReenumTest, makes a JournalFrom, sets off the
 * re-enumeration and, once the drive is back, hands events() to expectLeftAndCameBack. The
 * JournalFrom has to exist before the trigger, because it skips whatever the journal already holds
 * when it is constructed.
 */
#include "ReenumTestSupport.h"

#include <algorithm>

using sim::BusEvent;

namespace reenumtest {

JournalFrom::JournalFrom(const std::wstring& root) : m_root(root) {
    // The result is dropped on purpose: the read is made only to move m_offset past the entries
    // already journalled.
    sim::readBusEvents(m_root, m_offset);
}

const std::vector<BusEvent>& JournalFrom::events() {
    // Appends to what earlier calls collected, so a second call returns the old events plus the
    // new ones.
    for (const BusEvent& e : sim::readBusEvents(m_root, m_offset)) m_events.push_back(e);
    return m_events;
}

size_t count(const std::vector<BusEvent>& events, BusEvent::Kind kind) {
    return size_t(std::count_if(events.begin(), events.end(), [&](const BusEvent& e) { return e.kind == kind; }));
}

std::wstring describe(const BusEvent& e) {
    if (e.deviceType == DBT_DEVTYP_VOLUME) return L"volume|" + std::to_wstring(e.unitMask);
    return e.classGuid + L"|" + pnptest::lowerText(e.name);
}

void expectLeftAndCameBack(const std::vector<BusEvent>& events, bool sameOnReturn) {
    const size_t removals = count(events, BusEvent::Removal);
    ASSERT_GT(removals, 0u);
    // Both bounds are needed below: events[removals - 1] and events[removals] must exist, so there
    // has to be at least one removal and one arrival.
    ASSERT_LT(removals, events.size());
    std::vector<std::wstring> gone, back;
    for (size_t i = 0; i < events.size(); ++i) {
        // The removal count fixes the split: with 3 removals, indexes 0 to 2 must be removals and
        // the rest arrivals, so any interleaving fails.
        const bool removal = i < removals;
        EXPECT_EQ(events[i].kind, removal ? BusEvent::Removal : BusEvent::Arrival) << i;
        (removal ? gone : back).push_back(describe(events[i]));
    }
    const std::wstring usb = pnptest::guidString(pnptest::kUsbDevice);
    // Out: volumes first, the USB device (when it left) last.
    EXPECT_EQ(events.front().deviceType, DWORD(DBT_DEVTYP_VOLUME));
    EXPECT_EQ(events.back().deviceType, DWORD(DBT_DEVTYP_VOLUME));
    const bool deviceLeft =
        std::any_of(events.begin(), events.begin() + removals, [&](const BusEvent& e) { return e.classGuid == usb; });
    if (deviceLeft) {
        EXPECT_EQ(events[removals - 1].classGuid, usb);
        EXPECT_EQ(events[removals].classGuid, usb);
    }
    if (sameOnReturn) {
        std::sort(gone.begin(), gone.end());
        std::sort(back.begin(), back.end());
        EXPECT_EQ(gone, back);
    }
}

simtest::ScsiOutcome sendVendorOut(wchar_t letter, const std::vector<uint8_t>& block, size_t dataBytes) {
    simtest::ScsiOutcome o;
    HANDLE volume = simtest::openVolume(letter);
    EXPECT_NE(volume, INVALID_HANDLE_VALUE);
    if (volume == INVALID_HANDLE_VALUE) return o;
    std::vector<uint8_t> words(dataBytes, 0);
    // The SDK's words: 40, 40000 and a flag.
    if (dataBytes >= 8) {
        // Words are little-endian: 40000 is 0x9C40, stored as 0x40, 0x9C. With 12 bytes the third
        // word stays 0.
        words[0] = 40;
        words[4] = 0x40;
        words[5] = 0x9C;
    }
    o = simtest::sendDirect(volume, block, 0, words.data(), ULONG(words.size()));
    sysdev::CloseHandle(volume);
    return o;
}

void ReenumTest::plugClassicWithCd(const wchar_t* id) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
    sim::setClassicConfiguration(driveDef, 2, 8192);
    plugNew(driveDef);
}

void ReenumTest::plugSmart(const wchar_t* id, int hidMode) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
    ASSERT_TRUE(m_sim->create(driveDef));
    if (hidMode >= 0) {
        ASSERT_TRUE(sim::setHidMode(m_root, id, hidMode));
    }
    ASSERT_TRUE(m_sim->plug(id));
}

std::vector<wchar_t> ReenumTest::letters(const wchar_t* id) {
    return {m_sim->letter(id, 0), m_sim->letter(id, 1)};
}

std::vector<std::wstring> ReenumTest::usbstorInstances() {
    std::vector<std::wstring> instances;
    const std::wstring base = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
    for (const std::wstring& key : pnptest::subKeys(HKEY_LOCAL_MACHINE, base))
        for (const std::wstring& instance : pnptest::subKeys(HKEY_LOCAL_MACHINE, base + L"\\" + key))
            instances.push_back(key + L"\\" + instance);
    std::sort(instances.begin(), instances.end());
    return instances;
}

}  // namespace reenumtest
