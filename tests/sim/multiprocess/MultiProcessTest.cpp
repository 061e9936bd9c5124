// Several Wine processes use one simulated drive and see one consistent drive.

#include "SimTestSupport.h"
#include "TestSupport.h"

#include <cstring>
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

}  // namespace
