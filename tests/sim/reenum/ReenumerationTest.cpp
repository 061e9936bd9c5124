// Every trigger of a re-enumeration makes the drive leave the bus (removals
// in Windows' order) and come back after its off-bus time on the letters its
// LUNs held, with the same storage instances, its power state afresh and its
// pending layout current. Opening the CD door takes only the CD-ROM LUN away.

#include "ReenumTestSupport.h"

#include "TestSupport.h"
#include "VendorIdentity.h"
#include "sim/Engine.h"
#include "sim/Letters.h"
#include "sim/SimRoot.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace reenumtest;
using sim::BusEvent;

namespace {

// Sleep in Wine may come back a little before the monotonic clock says.
const DWORD kSlackMs = 20;
// Given to setReattachDelay and then used as the lower limit of the measured time, so both sides
// of the check follow this one value.
const uint32_t kOffBusMs = 250;

enum class Trigger { DetachAttach, StopAndSwap, SmartDetachAttach, CompositeSwitch };

std::string nameOf(const ::testing::TestParamInfo<Trigger>& info) {
    switch (info.param) {
        case Trigger::DetachAttach:
            return "ClassicDetachAttach";
        case Trigger::StopAndSwap:
            return "ClassicStopAndSwap";
        case Trigger::SmartDetachAttach:
            return "SmartDetachAttach";
        case Trigger::CompositeSwitch:
            return "CompositeSwitch";
    }
    return "Unknown";
}

// The parameter picks only how the drive is plugged and what sets off the re-enumeration; the
// checks after the wait are shared, apart from the few that branch on CompositeSwitch.
class WholeDriveTest : public ReenumTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(WholeDriveTest, DriveLeavesAndComesBackOnItsLettersAfterItsOffBusTime) {
    const Trigger trigger = GetParam();
    const bool classic = trigger == Trigger::DetachAttach || trigger == Trigger::StopAndSwap;
    // The composite switch has to start from HID mode 0, so that the HID interface found
    // afterwards is a result of the switch. The other smart case passes -1, which leaves the mode
    // of the default drive as it is.
    if (classic)
        plugClassicWithCd(L"d");
    else
        plugSmart(L"d", trigger == Trigger::CompositeSwitch ? 0 : -1);
    ASSERT_TRUE(m_sim->setReattachDelay(L"d", kOffBusMs));
    const std::vector<wchar_t> before = letters(L"d");
    ASSERT_NE(before[0], 0);
    // Only the classic drive is plugged with a CD-ROM LUN here, so only there must the second
    // letter exist. For a smart drive before[1] may be 0, and the later comparison then expects 0
    // again.
    if (classic) {
        ASSERT_NE(before[1], 0);
    }
    const std::vector<std::wstring> instances = usbstorInstances();
    ASSERT_FALSE(instances.empty());
    const uint32_t generation = m_sim->power(L"d").generation;
    // Clearing the log after the plug means that the vendor command looked up at the end can only
    // be the one this test sends.
    ASSERT_TRUE(m_sim->clearLog(L"d"));

    // The journal position and the start time are both taken before the trigger. Taken later, they
    // could miss the first removals or make the off-bus time look too short.
    JournalFrom journal(m_root);
    const DWORD start = qh::test::monotonicMs();
    simtest::ScsiOutcome o;
    switch (trigger) {
        // The classic detach/attach and the smart one carry 12 data bytes, which is three words,
        // while stop-and-swap carries 8, so sendVendorOut fills in just the two delays.
        case Trigger::DetachAttach:
            o = sendVendorOut(before[0], simtest::classicBlock(0x48), 12);
            break;
        case Trigger::StopAndSwap:
            o = sendVendorOut(before[0], simtest::classicBlock(0x306), 8);
            break;
        case Trigger::SmartDetachAttach:
            o = sendVendorOut(before[0], simtest::smartBlock(0x101), 12);
            break;
        // This trigger is a sequence of string descriptor reads, not a SCSI command. Command 1
        // reads index 4 + 1 = 5 and command 2 reads index 6, so the loop reads 5, 5, 6, 6, 5.
        case Trigger::CompositeSwitch:
            // The two command strings follow the identification text (index 4).
            for (int command : {1, 1, 2, 2, 1})
                sim::noteStringRead(m_root, L"d", uint8_t(4 + command), 0x0409, command);
            // Nothing was sent through a volume on this path, so the outcome is marked as
            // successful by hand to satisfy the shared checks that follow.
            o.ok = TRUE;
            break;
    }
    // The command completes before the drive leaves.
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.status(), 0);
    ASSERT_TRUE(sim::waitReenumerations(20000));
    // The slack is added to the elapsed time, so with 250 ms off the bus a measured 230 ms still
    // passes and 229 ms fails. There is no upper limit except the 20 seconds allowed for the wait.
    EXPECT_GE(qh::test::monotonicMs() - start + kSlackMs, DWORD(kOffBusMs));

    const std::vector<BusEvent> events = journal.events();
    // After the composite switch one more interface arrives than was removed, so the two lists
    // cannot match; the order of events is still checked.
    expectLeftAndCameBack(events, trigger != Trigger::CompositeSwitch);
    EXPECT_EQ(letters(L"d"), before);
    EXPECT_EQ(usbstorInstances(), instances);
    sim::PowerState power = m_sim->power(L"d");
    EXPECT_TRUE(power.plugged);
    // Exactly one step up: the trigger must cause a single power cycle, so a drive that left the
    // bus twice would fail here.
    EXPECT_EQ(power.generation, generation + 1);
    ASSERT_FALSE(power.luns.empty());
    EXPECT_TRUE(power.luns[0].attention);  // power on
    if (trigger == Trigger::CompositeSwitch) {
        EXPECT_EQ(pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c").size(), 1u);
        EXPECT_EQ(count(events, BusEvent::Arrival), count(events, BusEvent::Removal) + 1);  // the HID interface
    } else {
        // Each matching record overwrites the flag, so the last vendor command in the log decides.
        // The size test comes before cdb[0] is read and keeps short command blocks out.
        bool logged = false;
        for (const sim::LogRecord& r : m_sim->log(L"d"))
            if (r.op == "scsi" && r.cdb.size() > 2 && r.cdb[0] == 0xFF) logged = r.delivered && r.scsiStatus == 0;
        EXPECT_TRUE(logged);
    }
}

INSTANTIATE_TEST_SUITE_P(Triggers, WholeDriveTest,
                         ::testing::Values(Trigger::DetachAttach, Trigger::StopAndSwap, Trigger::SmartDetachAttach,
                                           Trigger::CompositeSwitch),
                         nameOf);

TEST_F(ReenumTest, OpeningTheCdDoorTakesOnlyTheCdLunOffTheBusAndBack) {
    plugClassicWithCd(L"c");
    ASSERT_TRUE(m_sim->setReattachDelay(L"c", kOffBusMs));
    const std::vector<wchar_t> before = letters(L"c");
    const wchar_t disk = before[0], cd = before[1];
    ASSERT_NE(cd, 0);
    const uint32_t generation = m_sim->power(L"c").generation;
    HANDLE diskVolume = simtest::openVolume(disk);
    ASSERT_NE(diskVolume, INVALID_HANDLE_VALUE);

    // CDAudio opens on the CD-ROM's root only.
    const std::wstring diskRoot = simtest::rootOf(disk), cdRoot = simtest::rootOf(cd);
    MCI_OPEN_PARMSW open = {};
    open.lpstrDeviceType = L"CDAudio";
    open.lpstrElementName = diskRoot.c_str();
    const DWORD_PTR openFlags = MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT;
    // The same flags and device type are used for both opens; only the element name differs. That
    // ties the refusal to the disk's root and not to the form of the request.
    EXPECT_EQ(sysdev::mciSendCommandW(0, MCI_OPEN, openFlags, DWORD_PTR(&open)), MCIERROR(MCIERR_INVALID_DEVICE_NAME));
    open.lpstrElementName = cdRoot.c_str();
    ASSERT_EQ(sysdev::mciSendCommandW(0, MCI_OPEN, openFlags, DWORD_PTR(&open)), 0u);
    // A request the simulated device does not serve.
    MCI_STATUS_PARMS status = {};
    status.dwItem = MCI_STATUS_MODE;
    EXPECT_EQ(sysdev::mciSendCommandW(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, DWORD_PTR(&status)),
              MCIERROR(MCIERR_UNSUPPORTED_FUNCTION));

    // Started after the MCI device is open, so the journal and the clock cover only what the door
    // command sets off.
    JournalFrom journal(m_root);
    const DWORD start = qh::test::monotonicMs();
    MCI_SET_PARMS set = {};
    EXPECT_EQ(sysdev::mciSendCommandW(open.wDeviceID, MCI_SET, MCI_SET_DOOR_OPEN | MCI_WAIT, DWORD_PTR(&set)), 0u);
    MCI_GENERIC_PARMS close = {};
    // Closing right after the door command, before the wait, shows that the MCI device can still
    // be closed while the LUN's re-enumeration may be under way.
    EXPECT_EQ(sysdev::mciSendCommandW(open.wDeviceID, MCI_CLOSE, MCI_WAIT, DWORD_PTR(&close)), 0u);
    ASSERT_TRUE(sim::waitReenumerations(20000));
    EXPECT_GE(qh::test::monotonicMs() - start + kSlackMs, DWORD(kOffBusMs));

    const std::vector<BusEvent> events = journal.events();
    expectLeftAndCameBack(events);
    for (const BusEvent& e : events) {
        if (e.deviceType == DBT_DEVTYP_VOLUME) {
            // A volume event carries one bit per letter, with bit 0 for A. For a CD-ROM on E the
            // shift is 4 and the mask must be 16; the disk's bit in the mask would fail the test.
            EXPECT_EQ(e.unitMask, 1u << (cd - L'A'));
        } else {
            EXPECT_NE(pnptest::lowerText(e.name).find(L"cdrom"), std::wstring::npos) << e.name;
        }
    }
    EXPECT_EQ(letters(L"c"), before);
    sim::PowerState power = m_sim->power(L"c");
    // The generation counts power cycles of the whole drive, as the whole-drive test shows with
    // its step of one. Here it must not move, because only LUN 1 went away.
    EXPECT_EQ(power.generation, generation);
    ASSERT_NE(power.lun(1), nullptr);
    EXPECT_TRUE(power.lun(1)->attention);
    EXPECT_EQ(power.lun(1)->attentionAsc, 0x28);  // medium may have changed
    // The disk stayed on the bus: its handle still reaches the drive.
    const simtest::ScsiOutcome ready =
        simtest::sendDirect(diskVolume, simtest::cdb({0x12, 0, 0, 0, 36, 0}), 1, std::vector<uint8_t>(36).data(), 36);
    // The 36-byte buffer is a temporary that lives until the end of the statement with the
    // sendDirect call, so only the outcome can be checked here and not the INQUIRY data.
    EXPECT_TRUE(ready.ok) << ready.error;
    sysdev::CloseHandle(diskVolume);

    std::vector<uint32_t> requests;
    for (const sim::LogRecord& r : m_sim->log(L"c"))
        if (r.op == "mci") requests.push_back(r.ioctl);
    // The list is exact and in order. The refused MCI_STATUS is in it, but MCI_OPEN appears once
    // although two opens were made, so the open refused on the disk's root must leave no record.
    EXPECT_EQ(requests, (std::vector<uint32_t>{MCI_OPEN, MCI_STATUS, MCI_SET, MCI_CLOSE}));
}

TEST_F(ReenumTest, MciRequestsOfOtherDevicesGoToTheSystem) {
    plugClassicWithCd(L"c");
    // An id the simulator never gave: the system's winmm answers.
    MCI_GENERIC_PARMS close = {};
    EXPECT_EQ(sysdev::mciSendCommandW(0x77, MCI_CLOSE, MCI_WAIT, DWORD_PTR(&close)),
              ::mciSendCommandW(0x77, MCI_CLOSE, MCI_WAIT, DWORD_PTR(&close)));
    // The empty() test has to come first, since back() on an empty log is undefined.
    EXPECT_TRUE(m_sim->log(L"c").empty() || m_sim->log(L"c").back().op != "mci");
}

TEST_F(ReenumTest, EnablingADisabledDeviceNodeBringsTheDriveBackOnItsLetters) {
    plugClassicWithCd(L"n");
    const std::vector<wchar_t> before = letters(L"n");
    // Made before the disable, so that events() returns the removals of disableDrive and the
    // arrivals of enableDrive as one departure and return.
    JournalFrom journal(m_root);
    ASSERT_TRUE(sim::disableDrive(m_root, L"n"));
    EXPECT_EQ(letters(L"n"), (std::vector<wchar_t>{0, 0}));
    // Meanwhile the letters stay the drive's, also past a sweep: nobody gets them.
    sim::Simulator::sweepLetters();
    for (wchar_t letter : before) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        EXPECT_EQ(::GetDriveTypeW(root), UINT(DRIVE_NO_ROOT_DIR));
        // Windows reports no root for the letter, so it looks free, yet ReservedLetter must come
        // back with 0. The drive's claim has to hold while it has no volume there.
        EXPECT_EQ(sim::ReservedLetter(letter).letter(), 0) << char(letter);
    }
    ASSERT_TRUE(sim::enableDrive(m_root, L"n"));
    expectLeftAndCameBack(journal.events());
    EXPECT_EQ(letters(L"n"), before);
}

TEST_F(ReenumTest, ADisabledDriveLeavingItsPortGivesUpItsLetters) {
    plugClassicWithCd(L"n");
    const std::vector<wchar_t> before = letters(L"n");
    ASSERT_TRUE(sim::disableDrive(m_root, L"n"));
    ASSERT_TRUE(m_sim->unplug(L"n"));
    // No record of the drive's keeps them (others may take them at once).
    for (wchar_t letter : before) {
        sim::LetterOwner owner, drive;
        // The order matters: letterOwner fills owner, disabledNodeDrive turns that into drive, and
        // only then are the folders compared. A letter without an owner, or one held by some other
        // drive, passes.
        EXPECT_FALSE(sim::letterOwner(letter, owner) && sim::disabledNodeDrive(owner, drive) &&
                     sim::samePath(sim::driveFolder(drive.root, drive.drive), m_sim->folder(L"n")))
            << char(letter);
    }
}

TEST_F(ReenumTest, PendingLayoutBecomesCurrentAtTheReattach) {
    plugSmart(L"s");
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"s", state));
    ASSERT_FALSE(state.domains[0].flags & sim::kDomainWriteProtected);
    // The pending domains start as a copy of the current ones, so the write-protect flag on domain
    // 0 is the only difference the reattach brings in.
    state.pending.domainsSet = true;
    state.pending.domains = state.domains;
    state.pending.domains[0].flags |= sim::kDomainWriteProtected;
    ASSERT_TRUE(m_sim->setState(L"s", state));
    uint32_t generation = 0;
    sim::LunInfo info;
    ASSERT_TRUE(sim::queryLun(m_sim->folder(L"s"), 0, generation, info));
    EXPECT_FALSE(info.writeProtected);  // pending until the drive comes back

    ASSERT_TRUE(m_sim->reenumerate(L"s"));
    ASSERT_TRUE(sim::waitReenumerations(20000));
    // Read again from the drive, because the local copy still holds the layout from before the
    // reattach with its pending part set.
    ASSERT_TRUE(m_sim->state(L"s", state));
    EXPECT_TRUE(state.domains[0].flags & sim::kDomainWriteProtected);
    EXPECT_TRUE(state.pending.empty());
    ASSERT_TRUE(sim::queryLun(m_sim->folder(L"s"), 0, generation, info));
    EXPECT_TRUE(info.writeProtected);
}

// A domain the new layout changes comes back blank (sectors zeroed, its
// folder emptied); a domain it keeps keeps its bytes and files.
TEST_F(ReenumTest, PendingDomainsThatChangeComeBackBlank) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"z");
    driveDef.state.domains.clear();
    for (uint8_t lun = 0; lun < 3; ++lun) {
        sim::Domain d;
        d.lun = lun;
        d.sectors = 4096;
        driveDef.state.domains.push_back(d);
    }
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(m_sim->plug(L"z"));
    const std::wstring image = m_sim->imagePath(L"z");
    // 4096 sectors of 512 bytes make 2097152 bytes per domain. The three domains lie one after
    // another in the image, so they start at 0, 2097152 and 4194304.
    const uint64_t domainBytes = 4096 * 512;
    {
        // The whole image is filled with a value other than zero, so that zeros found later prove
        // blanking, and 0x5A found later proves that the bytes were kept. The block ends with the
        // handle closed, before the re-enumeration.
        const std::vector<char> pattern(size_t(3 * domainBytes), char(0x5A));
        HANDLE file = CreateFileW(image.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, pattern.data(), DWORD(pattern.size()), &written, nullptr));
        CloseHandle(file);
    }
    for (uint8_t lun = 0; lun < 3; ++lun) {
        std::wstring root = L"?:\\kept.txt";
        // The question mark only holds the place for the letter, which is looked up per LUN.
        root[0] = m_sim->letter(L"z", lun);
        ASSERT_NE(root[0], 0);
        HANDLE file = CreateFileW(root.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    // Domain 0 turns into a CD in its place, 1 stays, 2 shrinks.
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"z", state));
    state.pending.domainsSet = true;
    state.pending.domains = state.domains;
    state.pending.domains[0].type = sim::kDomainCdRom;
    state.pending.domains[2].sectors = 2048;
    ASSERT_TRUE(m_sim->setState(L"z", state));

    ASSERT_TRUE(m_sim->reenumerate(L"z"));
    ASSERT_TRUE(sim::waitReenumerations(20000));
    ASSERT_TRUE(m_sim->state(L"z", state));
    ASSERT_EQ(state.domains.size(), 3u);
    // How many bytes of the range hold the value.
    auto holding = [&](uint64_t offset, size_t length, uint8_t value) {
        // A short read counts as 0 matches, so a truncated image fails the comparison instead of
        // passing on the bytes it has.
        const std::vector<uint8_t> bytes = simtest::readFileBytes(image, offset, length);
        return bytes.size() == length ? size_t(std::count(bytes.begin(), bytes.end(), value)) : size_t(0);
    };
    EXPECT_EQ(holding(0, size_t(domainBytes), 0), size_t(domainBytes));
    EXPECT_EQ(holding(domainBytes, size_t(domainBytes), 0x5A), size_t(domainBytes));
    // Domain 2 now has 2048 sectors, so only its first 1048576 bytes are checked. It starts at the
    // old offset because the domains before it kept their sizes.
    EXPECT_EQ(holding(2 * domainBytes, 2048 * 512, 0), size_t(2048 * 512));
    const bool kept[] = {false, true, false};
    for (uint8_t lun = 0; lun < 3; ++lun) {
        const std::wstring file = m_sim->volumeFolder(L"z", lun) + L"\\kept.txt";
        EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, kept[lun]) << int(lun);
    }
}

TEST_F(ReenumTest, PendingClassicConfigurationChangesTheLunsThatComeBack) {
    plugClassicWithCd(L"k");
    const wchar_t disk = m_sim->letter(L"k", 0);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"k", state));
    state.pending.classicSet = true;
    state.pending.classic = state.classic;
    state.pending.classic.type = 3;  // disk only
    ASSERT_TRUE(m_sim->setState(L"k", state));
    // Setting the pending configuration must not take the CD-ROM LUN away yet; without this check
    // the missing letter at the end could come from setState and not from the reattach.
    ASSERT_NE(m_sim->letter(L"k", 1), 0);

    JournalFrom journal(m_root);
    ASSERT_TRUE(m_sim->reenumerate(L"k"));
    ASSERT_TRUE(sim::waitReenumerations(20000));
    EXPECT_EQ(m_sim->letter(L"k", 0), disk);
    EXPECT_EQ(m_sim->letter(L"k", 1), 0);
    const std::vector<BusEvent> events = journal.events();
    expectLeftAndCameBack(events, false);
    EXPECT_LT(count(events, BusEvent::Arrival), count(events, BusEvent::Removal));  // the CD's stayed away
    ASSERT_TRUE(m_sim->state(L"k", state));
    EXPECT_EQ(state.classic.type, 3u);
    EXPECT_FALSE(state.pending.classicSet);
}

TEST_F(ReenumTest, ReenumeratingAnUnpluggedDriveIsRefused) {
    ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Disk, L"u")));
    // The drive exists but was never plugged, while the next name was never created. Both must be
    // refused, and so must the re-enumeration of a single LUN.
    EXPECT_FALSE(m_sim->reenumerate(L"u"));
    EXPECT_FALSE(m_sim->reenumerate(L"missing"));
    EXPECT_FALSE(sim::startLunReenumeration(m_root, L"u", 0));
}

TEST_F(ReenumTest, SmartDetachAttachOverHidAnswersBeforeTheDriveLeaves) {
    plugSmart(L"h");  // composite
    ASSERT_TRUE(m_sim->setReattachDelay(L"h", 150));
    const std::vector<std::wstring> paths = pnptest::interfacePaths(pnptest::kHid, L"vid_2f1c");
    ASSERT_EQ(paths.size(), 1u);
    HANDLE hid = sysdev::CreateFileW(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);

    JournalFrom journal(m_root);
    // The command report (0x101, 12 bytes to the drive in one data report), then the data.
    uint8_t command[63] = {};
    // The first byte of a HID report buffer is the report ID, 0 here, so the fields start one byte
    // later. The command code 0x0101 has the same value in both bytes, and the signature begins at
    // header offset 10.
    uint8_t* header = command + 1;
    header[0] = 0x01;
    header[1] = 0x01;
    header[2] = 12;
    header[6] = 1;
    std::memcpy(header + 10, vorn::VEX_PRIVATE_SIGNATURE, vorn::VEX_PRIVATE_SIGNATURE_LEN);
    // After the report ID come the little-endian words: 80 in bytes 1 to 4, 40000 (0x9C40) from
    // byte 5, and a third word left at 0, which makes the 12 bytes announced in the command
    // report.
    uint8_t data[63] = {0, 80, 0, 0, 0, 0x40, 0x9C};
    DWORD done = 0;
    ASSERT_TRUE(sysdev::WriteFile(hid, command, sizeof command, &done, nullptr));
    ASSERT_TRUE(sysdev::WriteFile(hid, data, sizeof data, &done, nullptr));
    uint8_t answer[63] = {};
    ASSERT_TRUE(sysdev::ReadFile(hid, answer, sizeof answer, &done, nullptr));
    // The answer repeats the command code, low byte first: 0x01 | (0x01 << 8) is 0x101. Reading it
    // before the wait shows that the reply arrives while the handle is still usable.
    EXPECT_EQ(answer[3] | (answer[4] << 8), 0x101);
    EXPECT_EQ(answer[7] | (answer[8] << 8), 0);  // done
    sysdev::CloseHandle(hid);

    ASSERT_TRUE(sim::waitReenumerations(20000));
    const std::vector<BusEvent> events = journal.events();
    expectLeftAndCameBack(events);
    const std::wstring hidClass = pnptest::guidString(pnptest::kHid);
    // One removal and one arrival: the HID interface leaves and returns with the rest of the
    // composite drive.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [&](const BusEvent& e) { return e.classGuid == hidClass; }),
              2);
}

}  // namespace
