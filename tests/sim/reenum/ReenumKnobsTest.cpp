// The knobs of re-enumeration: a drive that never comes back, one that comes
// back late, triggers that fail (nothing leaves the bus), an unplug during the
// off-bus time, simctl's settings, and a second process that triggers while
// this one hears the same bus.

#include "ReenumTestSupport.h"

#include "TestSupport.h"
#include "sim/Text.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

using namespace reenumtest;
using sim::BusEvent;

namespace {

// Puts a fault or an off-bus time on a drive, triggers a re-enumeration and judges the result by
// the bus journal, the drive's letters and its power state. A journal is opened after the drive is
// plugged and right before the trigger, so the events of the setup stay out of the counts.
// sim::waitReenumerations then has to return before a test may conclude that nothing more will
// happen. Where a delay is measured, this slack is added to the elapsed time, so a reading up to
// 20 ms short still passes.
const DWORD kSlackMs = 20;

// Leaves the other fields at their defaults, under which a fault is used up by one match; a test
// that needs a delay or a lasting fault sets the field itself.
sim::Fault faultOf(const char* match, sim::FaultAction action = sim::FaultAction::Check) {
    sim::Fault f;
    f.match = match;
    f.action = action;
    return f;
}

// Waits until the journal holds an event of that kind.
bool waitForKind(JournalFrom& journal, BusEvent::Kind kind, DWORD timeoutMs = 10000) {
    // Reads the journal anew every 10 ms. It lets a test act in the middle of a re-enumeration,
    // where sim::waitReenumerations would return only after the end.
    const DWORD start = qh::test::monotonicMs();
    while (count(journal.events(), kind) == 0) {
        if (qh::test::monotonicMs() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

TEST_F(ReenumTest, ReattachNeverKeepsTheDriveOffTheBusUntilItIsPlugged) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Classic, L"v"));
    ASSERT_TRUE(m_sim->setReattachDelay(L"v", 50));
    ASSERT_TRUE(m_sim->addFault(L"v", faultOf("reattach:never")));
    JournalFrom journal(m_root);
    // The command itself succeeds, since the fault concerns the way back and not the trigger.
    EXPECT_TRUE(sendVendorOut(letter, simtest::classicBlock(0x48), 12).ok);
    // The re-enumeration ends without bringing the drive back.
    ASSERT_TRUE(sim::waitReenumerations(20000));
    // The check is for more than zero because one departure can put several events in the journal.
    EXPECT_GT(count(journal.events(), BusEvent::Removal), 0u);
    EXPECT_EQ(count(journal.events(), BusEvent::Arrival), 0u);
    EXPECT_FALSE(m_sim->power(L"v").plugged);
    EXPECT_EQ(m_sim->letter(L"v", 0), 0);

    // A test plugs it back; the fault was for one re-enumeration only.
    ASSERT_TRUE(m_sim->plug(L"v"));
    EXPECT_GT(count(journal.events(), BusEvent::Arrival), 0u);
    // Zero means that no re-enumeration is marked any more, so the plug has cleared what the
    // failed return left behind.
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"v")).reenumeration, 0u);
    JournalFrom again(m_root);
    // The letter is asked for again, as the drive had none while it was off the bus. The new
    // journal keeps the first round's events out of the check.
    EXPECT_TRUE(sendVendorOut(m_sim->letter(L"v", 0), simtest::classicBlock(0x48), 12).ok);
    ASSERT_TRUE(sim::waitReenumerations(20000));
    expectLeftAndCameBack(again.events());
}

TEST_F(ReenumTest, ReattachLateComesBackAfterTheFaultsDelay) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"l"));
    // The off-bus time is far below the fault's 1200 ms, so only the fault can account for the
    // measured delay.
    ASSERT_TRUE(m_sim->setReattachDelay(L"l", 50));
    sim::Fault late = faultOf("reattach:late");
    late.delayMs = 1200;
    ASSERT_TRUE(m_sim->addFault(L"l", late));
    JournalFrom journal(m_root);
    const DWORD start = qh::test::monotonicMs();
    EXPECT_TRUE(sendVendorOut(letter, simtest::smartBlock(0x101), 12).ok);
    ASSERT_TRUE(sim::waitReenumerations(20000));
    // Just a lower bound is checked, because a slow machine may take longer. The clock started
    // before the command, so the command's own time is included.
    EXPECT_GE(qh::test::monotonicMs() - start + kSlackMs, DWORD(late.delayMs));
    expectLeftAndCameBack(journal.events());
    EXPECT_EQ(m_sim->letter(L"l", 0), letter);
}

TEST_F(ReenumTest, UnpluggingDuringTheOffBusTimeEndsTheReenumeration) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Classic, L"p"));
    // 800 ms leave room to unplug the drive between its removal and its return.
    ASSERT_TRUE(m_sim->setReattachDelay(L"p", 800));
    JournalFrom journal(m_root);
    EXPECT_TRUE(sendVendorOut(letter, simtest::classicBlock(0x48), 12).ok);
    // An unplug before the removal would meet a drive still on the bus, which is another case than
    // the one meant here.
    ASSERT_TRUE(waitForKind(journal, BusEvent::Removal));
    ASSERT_TRUE(m_sim->unplug(L"p"));
    ASSERT_TRUE(sim::waitReenumerations(20000));
    EXPECT_FALSE(m_sim->power(L"p").plugged);
    // The pending return must not bring back a drive that was unplugged meanwhile.
    EXPECT_EQ(count(journal.events(), BusEvent::Arrival), 0u);
}

// A trigger that fails leaves the drive where it is; the fault was for one
// trigger, so the next one works.
struct FailingTrigger {
    // Becomes the last part of the test's name, as in
    // Knobs/FailingTriggerTest.NothingLeavesTheBus/Eject, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Serves twice: as the pattern of the fault and as the key by which fire() chooses the
    // trigger.
    const char* match;
    sim::FaultAction action;
};

// googletest finds this by the parameter's type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const FailingTrigger& t, std::ostream* os) {
    *os << t.name;
}

class FailingTriggerTest : public ReenumTest, public ::testing::WithParamInterface<FailingTrigger> {
protected:
    // Runs the trigger; true when it was accepted.
    bool fire(const std::string& match, wchar_t disk, wchar_t cd) {
        if (match == "vendor:0x48" || match == "vendor:0x306") {
            const simtest::ScsiOutcome o =
                sendVendorOut(disk, simtest::classicBlock(match == "vendor:0x48" ? 0x48 : 0x306), 12);
            // A failure can show in either place: in the call itself, or in the status of a
            // command that did get through.
            return o.ok && o.status() == 0;
        }
        if (match == "pnp:disable") return sim::disableDrive(m_root, L"f");
        if (match == "pnp:enable") return sim::enableDrive(m_root, L"f");
        // What is left is "mci:eject", which opens the door of the CD drive through MCI.
        const std::wstring root = simtest::rootOf(cd);
        MCI_OPEN_PARMSW open = {};
        open.lpstrDeviceType = L"CDAudio";
        open.lpstrElementName = root.c_str();
        if (sysdev::mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, DWORD_PTR(&open)) != 0) return false;
        MCI_SET_PARMS set = {};
        const MCIERROR door = sysdev::mciSendCommandW(open.wDeviceID, MCI_SET, MCI_SET_DOOR_OPEN, DWORD_PTR(&set));
        MCI_GENERIC_PARMS close = {};
        // The device is closed before the result is judged, so a refused door leaves no MCI device
        // open for the second try.
        sysdev::mciSendCommandW(open.wDeviceID, MCI_CLOSE, 0, DWORD_PTR(&close));
        // A refusal has to arrive as a hardware error; another code fails the test even where a
        // failure is expected.
        EXPECT_TRUE(door == 0 || door == MCIERR_HARDWARE) << door;
        return door == 0;
    }
};

TEST_P(FailingTriggerTest, NothingLeavesTheBus) {
    const FailingTrigger& t = GetParam();
    plugClassicWithCd(L"f");
    ASSERT_TRUE(m_sim->setReattachDelay(L"f", 50));
    // Taken while the drive is enabled: the disk's letter first, then the CD's.
    const std::vector<wchar_t> before = letters(L"f");
    const std::string match = t.match;
    if (match == "pnp:enable") {
        // Enabling needs a disabled drive. This happens before the journal is opened, so the
        // removal it causes is not counted.
        ASSERT_TRUE(sim::disableDrive(m_root, L"f"));
    }
    ASSERT_TRUE(m_sim->addFault(L"f", faultOf(t.match, t.action)));

    JournalFrom journal(m_root);
    // This attempt uses up the fault, so the same call further down meets none.
    EXPECT_FALSE(fire(match, before[0], before[1]));
    ASSERT_TRUE(sim::waitReenumerations(20000));
    EXPECT_TRUE(journal.events().empty());
    // A drive that stays disabled has neither letter, hence the two zeros.
    EXPECT_EQ(letters(L"f"), (match == "pnp:enable" ? std::vector<wchar_t>{0, 0} : before));

    EXPECT_TRUE(fire(match, before[0], before[1]));
    ASSERT_TRUE(sim::waitReenumerations(20000));
    if (match == "pnp:disable") {
        // Disabling only takes the drive off the bus, so the test enables it to complete the
        // leaving and returning checked below.
        ASSERT_TRUE(sim::enableDrive(m_root, L"f"));
    }
    if (match == "pnp:enable") {
        // The drive was already off the bus when the journal began, so a removal here would be
        // wrong.
        EXPECT_EQ(count(journal.events(), BusEvent::Removal), 0u);
    } else {
        expectLeftAndCameBack(journal.events());
    }
    EXPECT_EQ(letters(L"f"), before);
}

INSTANTIATE_TEST_SUITE_P(Knobs, FailingTriggerTest,
                         ::testing::Values(FailingTrigger{"DetachAttachCheck", "vendor:0x48", sim::FaultAction::Check},
                                           FailingTrigger{"StopAndSwapTransport", "vendor:0x306",
                                                          sim::FaultAction::Transport},
                                           FailingTrigger{"Disable", "pnp:disable", sim::FaultAction::Check},
                                           FailingTrigger{"Enable", "pnp:enable", sim::FaultAction::Check},
                                           FailingTrigger{"Eject", "mci:eject", sim::FaultAction::Check}),
                         [](const ::testing::TestParamInfo<FailingTrigger>& info) { return info.param.name; });

TEST_F(ReenumTest, SmartDetachAttachFaultFailsTheCommand) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"q"));
    ASSERT_TRUE(m_sim->addFault(L"q", faultOf("vendor:0x101")));
    JournalFrom journal(m_root);
    const simtest::ScsiOutcome o = sendVendorOut(letter, simtest::smartBlock(0x101), 12);
    // The command got through, so the call counts as done and the fault shows in the status alone.
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 0x02);  // CHECK CONDITION
    ASSERT_TRUE(sim::waitReenumerations(20000));
    EXPECT_TRUE(journal.events().empty());
    EXPECT_TRUE(m_sim->power(L"q").plugged);
}

TEST_F(ReenumTest, SimctlSetsTheOffBusTimeAndTheKnobsAndReenumerates) {
    const std::wstring simctl = qh::test::env(L"QH_SIMCTL");
    ASSERT_FALSE(simctl.empty());
    const std::wstring tool = qh::test::quote(simctl) + L" --root " + qh::test::quote(m_root) + L" ";
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Disk, L"t"));
    EXPECT_EQ(qh::test::runProcess(tool + L"reattach-delay t 120"), 0u);
    EXPECT_NE(qh::test::runProcess(tool + L"reattach-delay t soon"), 0u);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"t", state));
    // The refused "soon" must leave the 120 set before it.
    EXPECT_EQ(state.reattachDelayMs, 120u);
    EXPECT_EQ(qh::test::runProcess(tool + L"fault t --match reattach:late --delay 700"), 0u);
    ASSERT_EQ(m_sim->faults(L"t").size(), 1u);
    EXPECT_EQ(m_sim->faults(L"t")[0].match, "reattach:late");

    // simctl brings the drive back before it ends.
    JournalFrom journal(m_root);
    const DWORD start = qh::test::monotonicMs();
    EXPECT_EQ(qh::test::runProcess(tool + L"reenumerate t"), 0u);
    // The bound is the fault's 700 ms, not the 120 ms set above. No wait is needed before the
    // checks, because the tool ends only after the return.
    EXPECT_GE(qh::test::monotonicMs() - start + kSlackMs, 700u);
    expectLeftAndCameBack(journal.events());
    EXPECT_EQ(m_sim->letter(L"t", 0), letter);
    EXPECT_NE(qh::test::runProcess(tool + L"reenumerate gone"), 0u);
}

TEST_F(ReenumTest, ADriveWhoseTriggeringProcessEndsWithinTheOffBusTimeStaysUnplugged) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Classic, L"e"));
    // Three seconds give the child time to see the re-enumeration marked and to end before the
    // drive would return.
    ASSERT_TRUE(m_sim->setReattachDelay(L"e", 3000));
    JournalFrom journal(m_root);
    qh::test::ChildProcess child(qh::test::quote(qh::test::besideProgram(L"ReenumChild.exe")) + L" " +
                                 std::wstring(1, letter) + L" leave e");
    ASSERT_TRUE(child.started());
    // The child ends while its re-attach waits out the off-bus time: nobody
    // brings the drive back.
    ASSERT_EQ(child.wait(60000), 0u);
    EXPECT_GT(count(journal.events(), BusEvent::Removal), 0u);
    EXPECT_FALSE(m_sim->power(L"e").plugged);
    EXPECT_EQ(count(journal.events(), BusEvent::Arrival), 0u);
    ASSERT_TRUE(m_sim->plug(L"e"));
    EXPECT_GT(count(journal.events(), BusEvent::Arrival), 0u);
}

TEST_F(ReenumTest, AKnobForGoodAppliesToEveryReenumeration) {
    plugNew(sim::defaultDrive(sim::Model::Disk, L"g"));
    ASSERT_TRUE(m_sim->setReattachDelay(L"g", 20));
    sim::Fault late = faultOf("reattach:late");
    late.delayMs = 400;
    // -1 keeps the fault from being used up. With the default, the second round would come back
    // after 20 ms and miss the 400 ms bound.
    late.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(L"g", late));
    for (int round = 0; round < 2; ++round) {
        JournalFrom journal(m_root);
        const DWORD start = qh::test::monotonicMs();
        ASSERT_TRUE(m_sim->reenumerate(L"g"));
        ASSERT_TRUE(sim::waitReenumerations(20000));
        EXPECT_GE(qh::test::monotonicMs() - start + kSlackMs, 400u) << round;
        expectLeftAndCameBack(journal.events());
    }
    ASSERT_EQ(m_sim->faults(L"g").size(), 1u);
    EXPECT_EQ(m_sim->faults(L"g")[0].remaining, -1);
}

TEST_F(ReenumTest, AnotherProcessTriggersAndThisOneHearsTheDriveLeaveAndReturn) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Classic, L"m"));
    ASSERT_TRUE(m_sim->setReattachDelay(L"m", 100));
    // The window has to exist and be registered before the child starts, or it would miss the
    // first removal.
    pnptest::NoticeWindow window;
    ASSERT_NE(window.listen(pnptest::kVolume), nullptr);
    ASSERT_NE(window.listen(pnptest::kUsbDevice), nullptr);
    JournalFrom journal(m_root);
    qh::test::ChildProcess child(qh::test::quote(qh::test::besideProgram(L"ReenumChild.exe")) + L" " +
                                 std::wstring(1, letter));
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(60000), 0u);
    expectLeftAndCameBack(journal.events());
    // What the window registered for, and the volume broadcasts.
    std::vector<BusEvent> events;
    const std::wstring volume = pnptest::guidString(pnptest::kVolume), usb = pnptest::guidString(pnptest::kUsbDevice);
    // The journal also holds events of interface classes this window did not ask for. Volume
    // broadcasts reach it without a registration, so they are kept by device type.
    for (const BusEvent& e : journal.events())
        if (e.deviceType == DBT_DEVTYP_VOLUME || e.classGuid == volume || e.classGuid == usb) events.push_back(e);
    ASSERT_TRUE(window.waitFor(events.size()));
    // Pumping a little longer lets a surplus notice arrive, which the size check would otherwise
    // miss.
    window.pump(100);
    const std::vector<pnptest::Notice>& heard = window.notices();
    // The sizes have to match before the loop, which uses one index for both lists and so checks
    // the order too.
    ASSERT_EQ(heard.size(), events.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].code,
                  WPARAM(events[i].kind == BusEvent::Removal ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL))
            << i;
        EXPECT_EQ(heard[i].deviceType, events[i].deviceType) << i;
    }
    EXPECT_EQ(m_sim->letter(L"m", 0), letter);
}

}  // namespace
