// Several Wine processes use one simulated drive and see one consistent drive.

#include "SimTestSupport.h"
#include "TestSupport.h"
#include "sim/Letters.h"
#include "sim/NamedLock.h"

#include <cstring>
#include <memory>
#include <set>

using namespace simtest;

namespace {

class MultiProcess : public SimTest {
protected:
    wchar_t plugClassic() {
        wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Classic, L"shared"));
        HANDLE h = openVolume(letter);
        uint8_t sense[18];
        sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);  // the power-on attention
        sysdev::CloseHandle(h);
        m_sim->clearLog(L"shared");
        return letter;
    }
    std::wstring child(const std::wstring& args) {
        return L"\"" + qh::test::besideProgram(L"SimChild.exe") + L"\" " + args;
    }
};

std::wstring letterText(wchar_t letter) {
    return std::wstring(1, letter);
}

TEST_F(MultiProcess, ASecondProcessSeesWhatTheFirstWrote) {
    wchar_t letter = plugClassic();
    std::wstring l = letterText(letter);
    EXPECT_EQ(qh::test::runProcess(child(L"write " + l + L" 100 64 1 17")), 0u);
    EXPECT_EQ(qh::test::runProcess(child(L"check " + l + L" 100 64 1 17")), 0u);
    EXPECT_EQ(qh::test::runProcess(child(L"check " + l + L" 100 64 1 18")), 1u);  // another tag differs
    // And this process, through the image the drive keeps.
    std::vector<uint8_t> sector = readFileBytes(m_sim->imagePath(L"shared"), 163 * 512, 512);
    ASSERT_EQ(sector.size(), 512u);
    EXPECT_EQ(sector[0], 17);
    EXPECT_EQ(sector[4], 163);
}

TEST_F(MultiProcess, ConcurrentWritersInterleave) {
    wchar_t letter = plugClassic();
    std::wstring l = letterText(letter);
    qh::test::ChildProcess even(child(L"write " + l + L" 0 150 2 1"));
    qh::test::ChildProcess odd(child(L"write " + l + L" 1 150 2 2"));
    ASSERT_TRUE(even.started());
    ASSERT_TRUE(odd.started());
    EXPECT_EQ(even.wait(120000), 0u);
    EXPECT_EQ(odd.wait(120000), 0u);
    EXPECT_EQ(qh::test::runProcess(child(L"check " + l + L" 0 150 2 1")), 0u);
    EXPECT_EQ(qh::test::runProcess(child(L"check " + l + L" 1 150 2 2")), 0u);
    std::vector<sim::LogRecord> log = m_sim->log(L"shared");
    EXPECT_EQ(log.size(), 300u + 300u);
}

// Every command holds the drive's lock, so a counter in the drive's state
// (here an injected fault for the next 60 commands) is never lost between
// processes.
TEST_F(MultiProcess, StateChangesOfConcurrentCommandsAreNotLost) {
    wchar_t letter = plugClassic();
    sim::Fault f;
    f.match = "scsi:0x00";
    f.action = sim::FaultAction::Check;
    f.remaining = 60;
    ASSERT_TRUE(m_sim->addFault(L"shared", f));
    std::wstring l = letterText(letter);
    qh::test::ChildProcess a(child(L"tur " + l + L" 100"));
    qh::test::ChildProcess b(child(L"tur " + l + L" 100"));
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    DWORD failedA = a.wait(120000), failedB = b.wait(120000);
    ASSERT_LE(failedA, 100u);
    ASSERT_LE(failedB, 100u);
    EXPECT_EQ(failedA + failedB, 60u);
    EXPECT_EQ(m_sim->faults(L"shared")[0].remaining, 0);
    std::vector<sim::LogRecord> log = m_sim->log(L"shared");
    ASSERT_EQ(log.size(), 200u);
    std::set<uint32_t> pids;
    size_t checks = 0;
    for (const auto& r : log) {
        pids.insert(r.pid);
        checks += r.scsiStatus == 2;
    }
    EXPECT_EQ(pids.size(), 2u);
    EXPECT_EQ(checks, 60u);
}

TEST_F(MultiProcess, APulseOfOneProcessReachesAnother) {
    wchar_t letter = plugClassic();
    EXPECT_EQ(qh::test::runProcess(child(L"pulse " + letterText(letter))), 0u);
    HANDLE h = openVolume(letter);
    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.senseKey(), 2);
    sysdev::CloseHandle(h);
    // Two not-ready answers in all, then the attention: the child sees them too.
    EXPECT_EQ(qh::test::runProcess(child(L"tur " + letterText(letter) + L" 3")), 2u);
}

// Whether `letter` is still the simulated letter of drive `id` of this root,
// as Wine sees it: looked at under the letters' lock, since tests beside this
// one may take a freed letter at once.
bool letterOfDrive(const std::wstring& root, const std::wstring& id, wchar_t letter) {
    sim::NamedLock letters(sim::lettersLockKey());
    sim::LetterOwner owner;
    const bool recorded =
        sim::letterOwner(letter, owner) && sim::samePath(owner.root, root) && owner.drive == id && owner.lun == 0;
    const bool defined = ::GetDriveTypeW(rootOf(letter).c_str()) == DRIVE_REMOVABLE;
    return recorded && defined;
}

// A drive plugged by a process that ends without unplugging it (a test
// killed on its time-out) is unplugged by the next sweep and its letters are
// free; a live plugging process keeps its drive, and so do plugs that are to
// outlast their program (the control program's) and a re-attach by another
// process of a drive this one plugged.
TEST_F(MultiProcess, SweepUnplugsTheDrivesOfAPluggingProcessThatIsGone) {
    const std::wstring simctl = qh::test::unixToDos(qh::test::env(L"QH_SIMCTL"));
    const std::wstring ctl = L"\"" + simctl + L"\" --root \"" + m_root + L"\" ";
    struct Case {
        const wchar_t* id;
        bool childHolds;  // plugged by a child that waits to be ended
        bool killChild;
        const wchar_t* simctlArgs;  // else plugged by simctl, or re-attached by it after a plug here
        bool kept;
    };
    const Case cases[] = {
        {L"held", true, false, nullptr, true},
        {L"killed", true, true, nullptr, false},
        {L"lasting", false, false, L"plug lasting", true},
        {L"reattached", false, false, L"reattach reattached", true},
    };
    std::vector<std::unique_ptr<qh::test::ChildProcess>> holders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(m_sim->create(sim::defaultDrive(sim::Model::Disk, c.id)));
        if (c.childHolds) {
            holders.emplace_back(new qh::test::ChildProcess(child(L"hold " + std::wstring(c.id))));
            ASSERT_TRUE(holders.back()->started());
            for (int i = 0; i < 6000 && !m_sim->power(c.id).plugged && holders.back()->wait(0) == ~0u; ++i) Sleep(10);
            ASSERT_TRUE(m_sim->power(c.id).plugged);
            EXPECT_FALSE(m_sim->power(c.id).owner.empty());
        } else {
            if (std::wstring(c.simctlArgs).compare(0, 8, L"reattach") == 0) {
                ASSERT_TRUE(m_sim->plug(c.id));
                ASSERT_TRUE(m_sim->unplug(c.id));
            }
            ASSERT_EQ(qh::test::runProcess(ctl + c.simctlArgs), 0u);
            const bool reattached = std::wstring(c.simctlArgs).compare(0, 8, L"reattach") == 0;
            EXPECT_EQ(m_sim->power(c.id).owner, reattached ? sim::processPlugMark() : std::wstring());
        }
        const sim::PowerState power = m_sim->power(c.id);
        ASSERT_TRUE(power.plugged);
        const wchar_t letter = power.luns.at(0).letter;
        ASSERT_NE(letter, 0);
        if (c.killChild) {
            ASSERT_TRUE(TerminateProcess(holders.back()->handle(), 9));
            ASSERT_EQ(holders.back()->wait(60000), 9u);
            // The system closes a killed process's handles as it ends.
            for (int i = 0; i < 6000 && sim::plugMarkHeld(power.owner); ++i) Sleep(10);
            ASSERT_FALSE(sim::plugMarkHeld(power.owner));
        }
        sim::Simulator::sweepLetters();
        EXPECT_EQ(m_sim->power(c.id).plugged, c.kept);
        EXPECT_EQ(letterOfDrive(m_root, c.id, letter), c.kept);
    }
    // This process's own plug is kept by a sweep of another process.
    ASSERT_EQ(qh::test::runProcess(ctl + L"unplug lasting"), 0u);
    ASSERT_TRUE(m_sim->plug(L"lasting"));
    ASSERT_EQ(qh::test::runProcess(ctl + L"sweep"), 0u);
    EXPECT_TRUE(letterOfDrive(m_root, L"lasting", m_sim->letter(L"lasting", 0)));
}

}  // namespace
