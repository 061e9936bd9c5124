// Device-change notifications of the simulated bus: registered windows get
// arrivals and removals of their interface class in the order the system
// sends them, after the drive's letters exist and after they are gone; volume
// arrivals and resumes go to every top-level window; a window hears only of
// what happened after it registered; a second process hears the same bus.

#include "PnpTestSupport.h"

#include "TestSupport.h"
#include "sim/Text.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace pnptest;

namespace {

// Keeps the order of arrival, so index 0 of the result is the earliest notice of that type. The
// tests below rely on this when they compare sequences.
std::vector<Notice> ofType(const std::vector<Notice>& all, DWORD type) {
    std::vector<Notice> found;
    for (const Notice& n : all)
        if (n.deviceType == type) found.push_back(n);
    return found;
}

class PnpNotifyTest : public simtest::SimTest {
protected:
    // The base class sets up first. The flavour then decides the expected counts: on Windows 98
    // and Me these tests expect no volume interface notices, just the USB or HID interface and the
    // volume broadcasts.
    void SetUp() override {
        simtest::SimTest::SetUp();
        const sim::Flavour f = sim::windowsFlavour();
        m_nineX = f == sim::Flavour::Win98 || f == sim::Flavour::WinMe;
    }
    bool m_nineX = false;
};

// Plugs and unplugs a drive with a disk and a CD letter, and checks the count, order and names of
// the notices both ways.
TEST_F(PnpNotifyTest, RegisteredWindowHearsArrivalsAndRemovalsInOrder) {
    NoticeWindow window;
    ASSERT_NE(window.handle(), nullptr);
    ASSERT_NE(window.listen(kVolume), nullptr);
    ASSERT_NE(window.listen(kUsbDevice), nullptr);
    // This drive is expected to send nothing for the HID class. The exact count below would fail
    // if it did.
    ASSERT_NE(window.listen(kHid), nullptr);
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    sim::setClassicConfiguration(driveDef, 2, 8192);
    plugNew(driveDef);
    const wchar_t disk = m_sim->letter(L"classic", 0), cd = m_sim->letter(L"classic", 1);
    // Bit 0 stands for A, as in dbcv_unitmask: a disk at E and a CD at F give (1 << 4) | (1 << 5)
    // = 0x30.
    const DWORD letters = (1u << (disk - L'A')) | (1u << (cd - L'A'));

    const size_t arrivals = m_nineX ? 3 : 5;  // the USB device, two volumes, and the volume broadcasts
    ASSERT_TRUE(window.waitFor(arrivals));
    // waitFor returns as soon as enough notices are there. Pumping a little longer lets surplus
    // ones come in, so that the exact count below can catch them.
    window.pump(100);
    // A copy is needed, because notices() refers to the live list that clear() empties further
    // down.
    const std::vector<Notice> got = window.notices();
    ASSERT_EQ(got.size(), arrivals);
    for (const Notice& n : got) EXPECT_EQ(n.code, WPARAM(DBT_DEVICEARRIVAL));
    const std::vector<Notice> faces = ofType(got, DBT_DEVTYP_DEVICEINTERFACE);
    ASSERT_EQ(faces.size(), m_nineX ? 1u : 3u);
    EXPECT_EQ(faces[0].classGuid, guidString(kUsbDevice));
    EXPECT_EQ(faces[0].name, interfacePaths(kUsbDevice).at(0));
    if (!m_nineX) {
        EXPECT_EQ(faces[1].classGuid, guidString(kVolume));
        EXPECT_EQ(faces[1].name, interfacePaths(kVolume).at(0));
        EXPECT_EQ(faces[2].name, interfacePaths(kVolume).at(1));
    }
    const std::vector<Notice> volumes = ofType(got, DBT_DEVTYP_VOLUME);
    ASSERT_EQ(volumes.size(), 2u);
    // Each broadcast may carry either letter, so the masks are joined: the order of the two is
    // left open, but a letter missing or sent twice fails.
    EXPECT_EQ(volumes[0].unitMask | volumes[1].unitMask, letters);

    window.clear();
    ASSERT_TRUE(m_sim->unplug(L"classic"));
    ASSERT_TRUE(window.waitFor(arrivals));
    window.pump(100);
    const std::vector<Notice> gone = window.notices();
    ASSERT_EQ(gone.size(), arrivals);
    for (const Notice& n : gone) EXPECT_EQ(n.code, WPARAM(DBT_DEVICEREMOVECOMPLETE));
    // The volumes leave first and the USB device last, after the letters are gone.
    EXPECT_EQ(gone.front().deviceType, DWORD(DBT_DEVTYP_VOLUME));
    EXPECT_EQ(gone.back().classGuid, guidString(kUsbDevice));
    if (!m_nineX) {
        const std::vector<Notice> removed = ofType(gone, DBT_DEVTYP_DEVICEINTERFACE);
        // Interfaces leave in the reverse order of their arrival: the second volume first, then
        // the first, each under the name it arrived with.
        EXPECT_EQ(removed[0].name, faces[2].name);
        EXPECT_EQ(removed[1].name, faces[1].name);
    }
    for (wchar_t letter : {disk, cd}) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        // DRIVE_NO_ROOT_DIR shows that the seam no longer knows the letter by the time the notices
        // have been received.
        EXPECT_EQ(sysdev::GetDriveTypeW(root), UINT(DRIVE_NO_ROOT_DIR));
    }
}

TEST_F(PnpNotifyTest, OnlyWhatHappensAfterRegisteringAndOnlyTheRegisteredClass) {
    // Plugged before the window exists, so this arrival must not show up in it.
    plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    NoticeWindow window;
    ASSERT_NE(window.listen(kHid), nullptr);
    window.pump(200);
    EXPECT_TRUE(window.notices().empty());
    ASSERT_TRUE(m_sim->unplug(L"smart"));
    // A lower bound, not an exact count: volume broadcasts reach the window without registration
    // and are counted too. The pump collects the rest, and ofType then leaves just the interfaces.
    ASSERT_TRUE(window.waitFor(m_nineX ? 1 : 2));
    window.pump(100);
    const std::vector<Notice> faces = ofType(window.notices(), DBT_DEVTYP_DEVICEINTERFACE);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].classGuid, guidString(kHid));
    EXPECT_EQ(faces[0].code, WPARAM(DBT_DEVICEREMOVECOMPLETE));

    // An unregistered window hears no more interfaces.
    window.clear();
    // Gives back the tokens but keeps the window alive. It still receives volume broadcasts, which
    // is why the check below looks at interface notices alone.
    window.stop();
    NoticeWindow other;
    ASSERT_NE(other.listen(kUsbDevice), nullptr);
    ASSERT_TRUE(m_sim->plug(L"smart"));
    // Two notices are the USB interface and a volume broadcast. The second window also proves that
    // the plug was announced, so silence in the first one means something.
    ASSERT_TRUE(other.waitFor(2));
    window.pump(200);
    EXPECT_EQ(ofType(other.notices(), DBT_DEVTYP_DEVICEINTERFACE).size(), 1u);
    EXPECT_TRUE(ofType(window.notices(), DBT_DEVTYP_DEVICEINTERFACE).empty());

    // A token already given back is refused, not handed to the system.
    HDEVNOTIFY token = window.listen(kVolume);
    ASSERT_NE(token, nullptr);
    // The window still keeps this token in its own list, so its destructor hands it back once more
    // and meets the same refusal.
    EXPECT_TRUE(sysdev::UnregisterDeviceNotification(token));
    EXPECT_FALSE(sysdev::UnregisterDeviceNotification(token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// One window is registered for a class and one for nothing; both must hear the resume, since it is
// a broadcast.
TEST_F(PnpNotifyTest, ResumeReachesEveryTopLevelWindow) {
    NoticeWindow registered;
    ASSERT_NE(registered.listen(kVolume), nullptr);
    NoticeWindow plain;
    ASSERT_TRUE(sim::simulateResume(m_root));
    ASSERT_TRUE(plain.waitFor(1));
    ASSERT_TRUE(registered.waitFor(1));
    EXPECT_EQ(plain.notices()[0].message, UINT(WM_POWERBROADCAST));
    EXPECT_EQ(plain.notices()[0].code, WPARAM(PBT_APMRESUMESUSPEND));
}

// Runs PnpChild.exe next to this program and compares its report with what this process lists
// itself.
TEST_F(PnpNotifyTest, SecondProcessHearsTheSameBus) {
    const std::wstring ready = m_root + L"\\child.ready", report = m_root + L"\\child.txt";
    qh::test::ChildProcess child(L"\"" + qh::test::besideProgram(L"PnpChild.exe") + L"\" \"" + ready + L"\" \"" +
                                 report + L"\"");
    ASSERT_TRUE(child.started());
    // The child creates the ready file after it has registered, so plugging earlier could lose the
    // arrival. 400 rounds of 25 ms give it about ten seconds.
    for (int i = 0; i < 400 && !qh::test::fileExists(ready); ++i) Sleep(25);
    ASSERT_TRUE(qh::test::fileExists(ready));
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"disk");
    plugNew(driveDef);
    // Longer than the 20 seconds the child waits for its notice, so a missed arrival comes back as
    // exit code 5 and not as a timeout here. Code 0 means the report has been written and closed.
    EXPECT_EQ(child.wait(30000), 0u);
    std::vector<std::wstring> lines;
    FILE* in = _wfopen(report.c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, in)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(sim::fromUtf8(line));
    }
    std::fclose(in);
    // The child heard the USB device's arrival and lists the same interfaces.
    std::vector<std::wstring> expected = interfacePaths(kUsbDevice);
    const std::vector<std::wstring> volumes = m_nineX ? std::vector<std::wstring>() : interfacePaths(kVolume);
    // One arrival line, one listed USB device and one line for each volume. The child leaves out
    // volumes on Windows 98 and Me, so two lines remain there.
    ASSERT_EQ(lines.size(), 2 + volumes.size());
    EXPECT_EQ(lines[0], L"arrival " + expected.at(0));
    EXPECT_EQ(lines[1], L"listed " + expected.at(0));
    if (!volumes.empty()) {
        EXPECT_EQ(lines[2], L"listed " + volumes[0]);
    }
}

}  // namespace
