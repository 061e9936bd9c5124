// simctl drives the simulator from a command line; the library reads back
// what it did.

#include "SimTestSupport.h"
#include "TestSupport.h"

using namespace simtest;

namespace {

// Each test starts the control program as a separate process on the fixture's root directory, then
// checks what it left behind through m_sim or the sysdev calls, so the command line and the
// library must agree on one stored state. run() returns the exit code: zero is success, and a
// refused command need only give something else. Commands build on each other, since a drive is
// created before it is plugged and its letters are looked up after that.
class SimCtl : public SimTest {
protected:
    DWORD run(const std::wstring& args) {
        // The variable holds the program's path in Unix form. Program and root are quoted because
        // they may contain spaces; args goes in as it is, so a caller quotes its own.
        std::wstring exe = qh::test::unixToDos(qh::test::env(L"QH_SIMCTL"));
        return qh::test::runProcess(L"\"" + exe + L"\" --root \"" + m_root + L"\" " + args);
    }
};

TEST_F(SimCtl, CreatesDrivesOfEachModel) {
    EXPECT_EQ(run(L"create plain --model disk --sectors 2048 --serial PLAIN1"), 0u);
    EXPECT_EQ(run(L"create vex --model classic --firmware 5.02 --config 2 --cd 4096 --private 1024"), 0u);
    EXPECT_EQ(run(L"create q7 --model smart --firmware 3.40"), 0u);
    EXPECT_NE(run(L"create q7 --model smart"), 0u);    // exists already
    EXPECT_NE(run(L"create bad --model floppy"), 0u);  // no such model

    // One DriveState is filled for drive after drive, so each read is asserted: after a failed one
    // the checks would look at the wrong drive.
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(L"plain", s));
    EXPECT_EQ(s.identity.model, sim::Model::Disk);
    EXPECT_EQ(s.identity.serial, "PLAIN1");
    EXPECT_EQ(s.domains[0].sectors, 2048u);
    ASSERT_TRUE(m_sim->state(L"vex", s));
    EXPECT_EQ(s.identity.model, sim::Model::Classic);
    EXPECT_EQ(s.identity.firmware, "5.02");
    // No serial was given for this drive, so it got one of 16 characters.
    EXPECT_EQ(s.identity.serial.size(), 16u);
    EXPECT_EQ(s.classic.type, 2u);
    ASSERT_EQ(s.domains.size(), 2u);
    EXPECT_EQ(s.domains[0].privateSectors, 1024u);
    EXPECT_EQ(s.domains[1].type, sim::kDomainCdRom);
    EXPECT_EQ(s.domains[1].sectors, 4096u);
    ASSERT_TRUE(m_sim->state(L"q7", s));
    EXPECT_EQ(s.identity.model, sim::Model::Smart);
    EXPECT_EQ(s.identity.firmware, "3.40");
    // The two refused creates left no drive behind.
    EXPECT_EQ(m_sim->drives().size(), 3u);
}

TEST_F(SimCtl, PlugsUnplugsAndSetsSwitchesAndFaults) {
    ASSERT_EQ(run(L"create vex --model classic --config 2 --cd 2048"), 0u);
    ASSERT_EQ(run(L"plug vex"), 0u);
    wchar_t disk = m_sim->letter(L"vex", 0), cd = m_sim->letter(L"vex", 1);
    EXPECT_NE(disk, 0);
    EXPECT_NE(cd, 0);
    EXPECT_EQ(sysdev::GetDriveTypeW(rootOf(cd).c_str()), (UINT)DRIVE_CDROM);

    ASSERT_EQ(run(L"fault vex --match vendor:0x360 --action transport --error 31 --count forever"), 0u);
    std::vector<sim::Fault> faults = m_sim->faults(L"vex");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].match, "vendor:0x360");
    EXPECT_EQ(faults[0].action, sim::FaultAction::Transport);
    EXPECT_EQ(faults[0].error, 31u);
    // "--count forever" is stored as -1, where a limited fault holds the number of commands still
    // to fail.
    EXPECT_EQ(faults[0].remaining, -1);
    // The fault was stored by another process but must hit a command sent from this one.
    HANDLE h = openVolume(disk);
    uint8_t data[32];
    ScsiOutcome o = sendDirect(h, classicBlock(0x360), 1, data, sizeof data);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, 31u);
    sysdev::CloseHandle(h);
    EXPECT_EQ(run(L"clear-faults vex"), 0u);
    EXPECT_TRUE(m_sim->faults(L"vex").empty());

    EXPECT_EQ(run(L"admin no"), 0u);
    EXPECT_FALSE(m_sim->administrator());
    EXPECT_EQ(run(L"admin yes"), 0u);
    EXPECT_TRUE(m_sim->administrator());

    EXPECT_EQ(run(L"unplug vex"), 0u);
    EXPECT_FALSE(m_sim->power(L"vex").plugged);
    EXPECT_EQ(sysdev::GetDriveTypeW(rootOf(disk).c_str()), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(run(L"remove vex"), 0u);
    EXPECT_TRUE(m_sim->drives().empty());
    EXPECT_NE(run(L"plug vex"), 0u);
}

TEST_F(SimCtl, SwitchesTheNetworkShareOfADrive) {
    ASSERT_EQ(run(L"create q7 --model smart"), 0u);
    ASSERT_EQ(run(L"plug q7"), 0u);
    std::wstring root = rootOf(m_sim->letter(L"q7", 0));
    DWORD type = 0;
    EXPECT_EQ(run(L"share q7 on"), 0u);
    EXPECT_TRUE(m_sim->shared(L"q7"));
    EXPECT_EQ(sysdev::NetShareCheck(nullptr, &root[0], &type), 0u);
    EXPECT_EQ(run(L"share q7 off"), 0u);
    EXPECT_FALSE(m_sim->shared(L"q7"));
    EXPECT_EQ(sysdev::NetShareCheck(nullptr, &root[0], &type), 2311u);  // not shared
    EXPECT_NE(run(L"share q7 maybe"), 0u);
    EXPECT_NE(run(L"share q7"), 0u);
    EXPECT_NE(run(L"share nosuchdrive on"), 0u);
    // The three refused commands must not have switched the share on.
    EXPECT_FALSE(m_sim->shared(L"q7"));
}

TEST_F(SimCtl, PrintsAHiddenAreaPage) {
    ASSERT_EQ(run(L"create vex --model classic --firmware 2.72"), 0u);
    ASSERT_EQ(run(L"plug vex"), 0u);
    // Page 3 written through the classic page command.
    std::vector<uint8_t> image(512, 0);
    image[0] = 2;
    image[4] = 0xAB;
    image[511] = 0xCD;
    HANDLE h = openVolume(m_sim->letter(L"vex", 0));
    ScsiOutcome o = sendDirect(h, classicBlock(0x130, {3, 0}), 0, image.data(), 512);
    sysdev::CloseHandle(h);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);

    const std::wstring out = m_root + L"\\page.txt";
    // run() passes no startup data, so the program is started here directly with a file as its
    // standard output. The handle has to be inheritable for the child to write through it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring exe = qh::test::unixToDos(qh::test::env(L"QH_SIMCTL"));
    const DWORD code =
        qh::test::runProcess(L"\"" + exe + L"\" --root \"" + m_root + L"\" page vex 3", 30000, &startup, TRUE);
    CloseHandle(file);
    EXPECT_EQ(code, 0u);
    // Up to 2000 bytes are asked for, more than expected, so that surplus output fails the size
    // check.
    const std::vector<uint8_t> printed = readFileBytes(out, 0, 2000);
    std::string text(printed.begin(), printed.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == 0)) text.pop_back();
    // Two hex digits a byte make 512 * 2 = 1024. Byte 4 lands on digits 8 and 9, byte 511 on
    // digits 1022 and 1023.
    ASSERT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(0, 10), "02000000AB");
    EXPECT_EQ(text.substr(1022), "CD");
    // A blank page prints zeros; a page past the 15 of this firmware is refused.
    EXPECT_EQ(run(L"page vex 14"), 0u);
    // Pages count from 0, so 14 is the last of the 15 and 15 the first one refused.
    EXPECT_NE(run(L"page vex 15"), 0u);
}

}  // namespace
