// The disk utilities' volume side on simulated drives as an administrator:
// lock, dismount and unlock in order per letter, the table's handles, the
// current directory moved off a locked letter and back, and a lock that fails
// on the second letter leaving nothing locked.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DiskUtils.h"
#include "DiskUtilsImpl.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"

#include "sim/DriveState.h"
#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vorn;

namespace {

// The volume operations and the REQUEST SENSE commands of a log, in order,
// as "op lun": "lock 0", "sense 0", "dismount 0", "unlock 0".
std::vector<std::string> volumeSteps(const std::vector<sim::LogRecord>& log) {
    std::vector<std::string> steps;
    for (const auto& r : log) {
        std::string op = r.op;
        if (op == "scsi") {
            // Other SCSI commands are dropped, so a read or write that happens in between does not
            // change the list the tests compare. The empty check comes first because the opcode is
            // read from byte 0.
            if (r.cdb.empty() || r.cdb[0] != 0x03) continue;
            op = "sense";
        } else if (op != "lock" && op != "unlock" && op != "dismount") {
            continue;
        }
        // A step that did not get through is marked before the LUN is added: a refused lock of LUN
        // 1 reads "lock! 1", and the tests build the same text with step("lock!", letter).
        if (!r.delivered) op += "!";
        steps.push_back(op + " " + std::to_string(r.lun));
    }
    return steps;
}

std::wstring currentDirectory() {
    // The buffer is zeroed first, so a call that writes nothing gives an empty string and not
    // stray characters.
    wchar_t buffer[512] = {};
    GetCurrentDirectoryW(512, buffer);
    return buffer;
}

std::wstring windowsDirectory() {
    wchar_t buffer[512] = {};
    GetWindowsDirectoryW(buffer, 512);
    return buffer;
}

bool sameDirectory(const std::wstring& a, const std::wstring& b) {
    // Trailing backslashes go, but a string of three characters or fewer is left alone:
    // "C:\Windows\" becomes "C:\Windows", while the root "E:\" keeps its backslash. Without this a
    // root and a directory reported with a different ending would not compare equal.
    auto trim = [](std::wstring s) {
        while (s.size() > 3 && s.back() == L'\\') s.pop_back();
        return s;
    };
    return _wcsicmp(trim(a).c_str(), trim(b).c_str()) == 0;
}

class DiskUtilsTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        m_savedDirectory = currentDirectory();
    }
    void TearDown() override {
        // The directory goes back before the base class tears down, so that its teardown runs with
        // the process off the drive's letters, even when a test ended early on a failed assertion.
        SetCurrentDirectoryW(m_savedDirectory.c_str());
        SimTest::TearDown();
    }
    // A classic drive in configuration 2: its public disk on LUN 0, its CD on LUN 1.
    void plugClassicWithCd() {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
        driveDef.state.attentionAtAttach = false;
        sim::setClassicConfiguration(driveDef, 2, 8192);
        m_disk = plugNew(driveDef, 0);
        // The CD is a second volume of the same drive, so its letter is asked for by LUN; plugNew
        // returned the letter of LUN 0.
        m_cd = m_sim->letter(L"classic", 1);
        ASSERT_NE(m_disk, 0);
        ASSERT_NE(m_cd, 0);
        sdktest::describe(m_drive, m_disk, &sdktest::families().vex, L"4.70");
        // One bit per letter, bit 0 for A: a disk on E and a CD on F give 0x10 | 0x20 = 0x30. This
        // mask is what tells the utilities which volumes belong to the drive.
        m_drive.setDriveLetters((1u << (m_disk - L'A')) | (1u << (m_cd - L'A')));
        // Plugging in leaves records of its own; the log starts empty here so that the tests see
        // just the steps they cause.
        ASSERT_TRUE(m_sim->clearLog(L"classic"));
    }
    // The LUN of a letter of the drive.
    uint8_t lunOf(wchar_t letter) const { return letter == m_disk ? 0 : 1; }
    std::string step(const char* op, wchar_t letter) const {
        return std::string(op) + " " + std::to_string(lunOf(letter));
    }
    // Both letters in letter order.
    wchar_t first() const { return m_disk < m_cd ? m_disk : m_cd; }
    // The expected lists are built from first() and second() because either LUN may have the lower
    // letter: with the CD on E and the disk on F, the steps begin with LUN 1.
    wchar_t second() const { return m_disk < m_cd ? m_cd : m_disk; }
    // The steps of one letter's unmount: a removable volume is asked whether it is ready first.
    std::vector<std::string> umountSteps(wchar_t letter, bool unlock) const {
        // The full list for the disk is "lock 0", "sense 0", "dismount 0", "unlock 0"; for the CD
        // it is "lock 1", "dismount 1", "unlock 1". The lock must come before the question and the
        // dismount, so that nobody else uses the volume in between.
        std::vector<std::string> s = {step("lock", letter)};
        if (letter == m_disk) s.push_back(step("sense", letter));
        s.push_back(step("dismount", letter));
        if (unlock) s.push_back(step("unlock", letter));
        return s;
    }
    std::string lockOwner(wchar_t letter) {
        sim::PowerState power = m_sim->power(L"classic");
        sim::LunPower* lun = power.lun(lunOf(letter));
        // An empty string means unlocked. A LUN without a power record gives "?" instead, so it
        // cannot pass for an unlocked volume.
        return lun != nullptr ? lun->lockOwner : std::string("?");
    }

    std::wstring m_savedDirectory;
    wchar_t m_disk = 0;
    wchar_t m_cd = 0;
    CDeviceParams m_drive;
};

TEST_F(DiskUtilsTest, EachLetterIsLockedDismountedAndUnlockedInLetterOrder) {
    plugClassicWithCd();
    CDiskUtils utils;
    // With true as the second argument a letter is finished, unlock included, before the next one
    // is touched. With the disk on the lower letter the log reads lock 0, sense 0, dismount 0,
    // unlock 0, lock 1, dismount 1, unlock 1.
    ASSERT_TRUE(utils.umountAllVolumes(&m_drive, true));

    std::vector<std::string> expected = umountSteps(first(), true);
    for (const std::string& s : umountSteps(second(), true)) expected.push_back(s);
    EXPECT_EQ(expected, volumeSteps(m_sim->log(L"classic")));
    EXPECT_EQ("", lockOwner(m_disk));
    EXPECT_EQ("", lockOwner(m_cd));
    // The reopened handles stay in the table, unlocked.
    EXPECT_FALSE(utils.canUmountAll(&m_drive));
    ASSERT_NE(nullptr, utils.getVolumeByLetter(m_disk));
    EXPECT_TRUE(utils.getVolumeByLetter(m_disk)->isOpen());
}

TEST_F(DiskUtilsTest, VolumesStayLockedInTheTableUntilUnlocked) {
    plugClassicWithCd();
    CDiskUtils utils;
    // No handle has been opened yet, and a drive whose letters are not locked does not count as
    // ready to unmount.
    EXPECT_FALSE(utils.canUmountAll(&m_drive));
    ASSERT_TRUE(utils.umountAllVolumes(&m_drive, false));
    std::vector<std::string> expected = umountSteps(first(), false);
    for (const std::string& s : umountSteps(second(), false)) expected.push_back(s);
    EXPECT_EQ(expected, volumeSteps(m_sim->log(L"classic")));
    EXPECT_NE("", lockOwner(m_disk));
    EXPECT_NE("", lockOwner(m_cd));
    EXPECT_TRUE(utils.canUmountAll(&m_drive));

    // The table's handles: the first in letter order, by letter in either case.
    CDeviceHandle* firstVolume = utils.getVolume();
    ASSERT_NE(nullptr, firstVolume);
    EXPECT_EQ(firstVolume, utils.getVolume(&m_drive));
    EXPECT_EQ(firstVolume, utils.getVolumeByLetter(first()));
    // The same letter in lower case, E becoming e, must lead to the same entry and not to a second
    // handle.
    EXPECT_EQ(firstVolume, utils.getVolumeByLetter(static_cast<wchar_t>(first() - L'A' + L'a')));
    EXPECT_NE(nullptr, utils.getVolumeByLetter(second()));
    EXPECT_EQ(firstVolume, utils.getVolume(&m_drive)) << "the table keeps what it hands out";
    // A drive description without letters owns none of the volumes, although the table holds two
    // handles at this moment.
    CDeviceParams other;
    EXPECT_EQ(nullptr, utils.getVolume(&other));
    EXPECT_EQ(nullptr, utils.getVolumeByLetter(L'1'));

    // A second unmount uses the locked handles: no new lock.
    ASSERT_TRUE(m_sim->clearLog(L"classic"));
    EXPECT_TRUE(utils.umountAllVolumes(&m_drive, false));
    // The search for "lock" also finds "unlock", so this rules out both: the held locks are
    // neither taken again nor given up in between. Sense and dismount steps may still appear.
    for (const std::string& s : volumeSteps(m_sim->log(L"classic"))) EXPECT_EQ(std::string::npos, s.find("lock")) << s;

    ASSERT_TRUE(m_sim->clearLog(L"classic"));
    EXPECT_TRUE(utils.unlockAllVolumes(&m_drive));
    // One unlock per letter, lower letter first, and nothing else: unlocking sends no sense and no
    // dismount.
    EXPECT_EQ((std::vector<std::string>{step("unlock", first()), step("unlock", second())}),
              volumeSteps(m_sim->log(L"classic")));
    EXPECT_EQ("", lockOwner(m_disk));
    EXPECT_EQ("", lockOwner(m_cd));
    EXPECT_FALSE(utils.canUmountAll(&m_drive));
    // Nothing left to unlock.
    EXPECT_FALSE(utils.unlockAllVolumes(&m_drive));
}

TEST_F(DiskUtilsTest, TheTableClosesItsHandlesAndTheirLocksGoWithThem) {
    plugClassicWithCd();
    {
        // The inner scope ends the table's life before the checks. Windows drops a volume lock
        // when the handle that took it is closed, so no unlock call is needed here.
        CDiskUtils utils;
        ASSERT_TRUE(utils.umountAllVolumes(&m_drive, false));
        EXPECT_NE("", lockOwner(first()));
    }
    EXPECT_EQ("", lockOwner(m_disk));
    EXPECT_EQ("", lockOwner(m_cd));
}

TEST_F(DiskUtilsTest, WithoutReleaseTheCallerTakesTheHandleOver) {
    plugClassicWithCd();
    std::unique_ptr<CDeviceHandle> taken;
    {
        // With false the table gives a handle away for good: getVolume removes the entry, and the
        // caller has to delete the object. With the default, as in the other tests, the table
        // keeps ownership and the caller must not delete it.
        CDiskUtils utils(false);
        ASSERT_TRUE(utils.umountAllVolumes(&m_drive, false));
        // The unique_ptr takes ownership at once, so the handle is closed even if a later
        // assertion ends the test.
        taken.reset(utils.getVolume(&m_drive));
        ASSERT_NE(nullptr, taken);
        EXPECT_EQ(nullptr, utils.getVolumeByLetter(first())) << "the table forgot it";
        EXPECT_FALSE(utils.canUmountAll(&m_drive));
    }
    EXPECT_NE("", lockOwner(first())) << "still locked by the caller's handle";
    // This handle was not taken, so it stayed with the table and was closed with it; giving up
    // ownership applies to what getVolume handed out, not to the rest.
    EXPECT_EQ("", lockOwner(second()));
    taken.reset();
    EXPECT_EQ("", lockOwner(first()));
}

TEST_F(DiskUtilsTest, TheCurrentDirectoryLeavesALockedLetterAndComesBack) {
    plugClassicWithCd();
    const std::wstring root = simtest::rootOf(m_disk);
    // A process keeps an open handle on its current directory, and a volume with open files cannot
    // be locked. The utilities must therefore move the process away before they lock this letter.
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    CDiskUtils utils;
    ASSERT_TRUE(utils.umountAllVolumes(&m_drive, false));
    // The Windows directory is the place to wait, and the process stays there as long as the lock
    // is held; the unlock below brings it back.
    EXPECT_TRUE(sameDirectory(windowsDirectory(), currentDirectory())) << currentDirectory();
    ASSERT_TRUE(utils.unlockAllVolumes(&m_drive));
    EXPECT_TRUE(sameDirectory(root, currentDirectory())) << currentDirectory();
}

TEST_F(DiskUtilsTest, ANotReadyVolumeIsNotDismounted) {
    plugClassicWithCd();
    sim::Fault notReady;
    notReady.action = sim::FaultAction::NotReady;
    // One failure is enough, because the removable disk is asked once and the CD is not asked at
    // all.
    notReady.remaining = 1;
    ASSERT_TRUE(m_sim->addFault(L"classic", notReady));
    CDiskUtils utils;
    // A volume that is not ready does not make the whole call fail; its dismount is left out and
    // its lock is released.
    ASSERT_TRUE(utils.umountAllVolumes(&m_drive, true));
    std::vector<std::string> steps = volumeSteps(m_sim->log(L"classic"));
    std::vector<std::string> expected;
    // The loop follows letter order, so the shortened steps of the disk stand first or second
    // depending on its letter.
    for (wchar_t letter : {first(), second()}) {
        if (letter == m_disk) {
            for (const char* op : {"lock", "sense", "unlock"}) expected.push_back(step(op, letter));
        } else {
            for (const std::string& s : umountSteps(letter, true)) expected.push_back(s);
        }
    }
    EXPECT_EQ(expected, steps);
}

// Another handle holds the second letter: the first is unlocked again, its
// directory is back, and the second stays as the other handle has it.
TEST_F(DiskUtilsTest, ALockFailureOnTheSecondLetterLeavesNothingLocked) {
    plugClassicWithCd();
    HANDLE holder = simtest::openVolume(second());
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    DWORD returned = 0;
    ASSERT_TRUE(sysdev::DeviceIoControl(holder, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    // The owner text is kept to compare later: an equal text shows that the failed attempt neither
    // took over nor released the other handle's lock.
    const std::string holderOwner = lockOwner(second());
    // The holder's own lock is in the log by now and has to go, or the expected list would begin
    // with it.
    ASSERT_TRUE(m_sim->clearLog(L"classic"));

    const std::wstring root = simtest::rootOf(first());
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    {
        CDiskUtils utils;
        EXPECT_FALSE(utils.umountAllVolumes(&m_drive, false));
        // With the disk on the lower letter the list is lock 0, sense 0, dismount 0, lock! 1,
        // unlock 0. The first letter is already dismounted when the second fails, so undoing means
        // releasing its lock and restoring the directory.
        std::vector<std::string> expected = umountSteps(first(), false);
        expected.push_back(step("lock!", second()));
        expected.push_back(step("unlock", first()));
        EXPECT_EQ(expected, volumeSteps(m_sim->log(L"classic")));
        EXPECT_EQ("", lockOwner(first()));
        EXPECT_EQ(holderOwner, lockOwner(second()));
        EXPECT_TRUE(sameDirectory(root, currentDirectory())) << currentDirectory();
        EXPECT_FALSE(utils.canUmountAll(&m_drive));
        EXPECT_EQ(nullptr, utils.getVolumeByLetter(second())) << "no handle of a failed lock";
    }
    // The holder kept its lock through the whole attempt; closing its handle is what frees the
    // second letter.
    sysdev::CloseHandle(holder);
    EXPECT_EQ("", lockOwner(second()));
}

// The failing letter itself holds the current directory: it is back too.
TEST_F(DiskUtilsTest, AFailedLockPutsTheDirectoryBack) {
    plugClassicWithCd();
    sim::Fault refused;
    // The fault is tied to the lock request, so opening the volume still works and the failure
    // comes after the directory was moved away.
    refused.match = "volume:lock";
    refused.action = sim::FaultAction::Transport;
    refused.error = ERROR_ACCESS_DENIED;
    ASSERT_TRUE(m_sim->addFault(L"classic", refused));
    const std::wstring root = simtest::rootOf(first());
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    CDiskUtils utils;
    EXPECT_FALSE(utils.umountAllVolumes(&m_drive, true));
    // One refused lock is the whole log: the first failure ends the call, the second letter is not
    // tried, and there is nothing to unlock.
    EXPECT_EQ((std::vector<std::string>{step("lock!", first())}), volumeSteps(m_sim->log(L"classic")));
    EXPECT_TRUE(sameDirectory(root, currentDirectory())) << currentDirectory();
    EXPECT_EQ(nullptr, utils.getVolume());
    EXPECT_EQ("", lockOwner(first()));
}

// The table's lock of one letter: 202 when the volume is locked elsewhere,
// with no handle and no moved directory left behind.
TEST_F(DiskUtilsTest, ALockThatFailsGives202AndLeavesNoHandle) {
    plugClassicWithCd();
    HANDLE holder = simtest::openVolume(m_disk);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    DWORD returned = 0;
    ASSERT_TRUE(sysdev::DeviceIoControl(holder, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    const std::wstring root = simtest::rootOf(m_disk);
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));

    CDiskUtilsImpl table;
    // The status starts as success, so the failure code checked below must have been written by
    // lockVolume.
    STATUS status = kStatusOk;
    // The table counts letters from zero, A being 0 and E being 4, and returns the handle or null
    // with the reason in status.
    EXPECT_EQ(nullptr, table.lockVolume(status, m_disk - L'A', &m_drive));
    EXPECT_EQ(kStatusDeviceLockFailure, status);
    EXPECT_EQ(nullptr, table.handle(m_disk - L'A'));
    EXPECT_TRUE(sameDirectory(root, currentDirectory())) << currentDirectory();
    EXPECT_FALSE(table.unlockVolume(m_disk - L'A')) << "nothing to unlock";

    sysdev::CloseHandle(holder);
    CDeviceHandle* locked = table.lockVolume(status, m_disk - L'A', &m_drive);
    ASSERT_NE(nullptr, locked);
    // The variable still held the lock failure from the first attempt, so a success has to
    // overwrite it.
    EXPECT_EQ(kStatusOk, status);
    EXPECT_TRUE(table.isLocked(m_disk - L'A'));
    EXPECT_TRUE(sameDirectory(windowsDirectory(), currentDirectory())) << currentDirectory();
    // Locking a letter twice gives the same pointer, and the single unlock that follows is enough:
    // locks are not counted.
    EXPECT_EQ(locked, table.lockVolume(status, m_disk - L'A', &m_drive)) << "an open handle is used as it is";
    EXPECT_TRUE(table.unlockVolume(m_disk - L'A'));
    EXPECT_FALSE(table.isLocked(m_disk - L'A'));
    EXPECT_TRUE(sameDirectory(root, currentDirectory())) << currentDirectory();

    // LENGTH is one past the last index. It is refused as a wrong parameter before any entry is
    // used, and unlocking it simply returns false.
    EXPECT_EQ(nullptr, table.lockVolume(status, CDiskUtilsImpl::LENGTH, &m_drive));
    EXPECT_EQ(kStatusWrongParameters, status);
    EXPECT_FALSE(table.unlockVolume(CDiskUtilsImpl::LENGTH));
}

// The MCI requests of a log as "message flags": open, set, close; "!" when refused.
std::vector<std::string> mciSteps(const std::vector<sim::LogRecord>& log) {
    std::vector<std::string> steps;
    for (const auto& r : log) {
        if (r.op != "mci") continue;
        // In an MCI record the ioctl field holds the message number, so the names come from the
        // MCI constants.
        const char* name = r.ioctl == MCI_OPEN    ? "open"
                           : r.ioctl == MCI_SET   ? "set"
                           : r.ioctl == MCI_CLOSE ? "close"
                                                  : "?";
        const unsigned long flags = sdktest::requestWord(r, 4);
        std::string step = std::string(name) + (r.delivered ? "" : "!");
        // The mark for a refusal is already in place when the flag text is added, which gives
        // "set! door-open" for a door that did not open.
        if (r.ioctl == MCI_SET) step += (flags & MCI_SET_DOOR_OPEN) ? " door-open" : " other";
        steps.push_back(step);
    }
    return steps;
}

TEST_F(DiskUtilsTest, EjectingTheCdTrayOpensTheDoorOfTheCdRomRoot) {
    plugClassicWithCd();
    ASSERT_TRUE(m_sim->setReattachDelay(L"classic", 50));
    EXPECT_FALSE(ejectCDTray(nullptr));
    EXPECT_FALSE(ejectCDTray(L""));
    EXPECT_FALSE(ejectCDTray(simtest::rootOf(m_disk).c_str())) << "not a CD-ROM";
    // The three refused arguments are turned down before the first MCI message, so not even an
    // open is in the log.
    EXPECT_TRUE(mciSteps(m_sim->log(L"classic")).empty());

    const std::wstring cdRoot = simtest::rootOf(m_cd);
    EXPECT_TRUE(ejectCDTray(cdRoot.c_str()));
    // Ejecting makes the drive leave the bus and come back. The letter can be compared only after
    // that has ended, and the same holds for the second eject.
    ASSERT_TRUE(sim::waitReenumerations(20000));
    const std::vector<std::string> opened = {"open", "set door-open", "close"};
    EXPECT_EQ(opened, mciSteps(m_sim->log(L"classic")));
    EXPECT_EQ(m_cd, m_sim->letter(L"classic", 1)) << "the CD came back on its letter";

    // A door that does not open: false, and the device is closed all the same.
    sim::Fault stuck;
    stuck.match = "mci:eject";
    ASSERT_TRUE(m_sim->addFault(L"classic", stuck));
    // The records of the successful eject must go, or the second list would hold both rounds.
    ASSERT_TRUE(m_sim->clearLog(L"classic"));
    EXPECT_FALSE(ejectCDTray(cdRoot.c_str()));
    EXPECT_EQ((std::vector<std::string>{"open", "set! door-open", "close"}), mciSteps(m_sim->log(L"classic")));
}

TEST(DiskUtilsArguments, NoDriveNoLettersAndDriveTypes) {
    CDiskUtils utils;
    EXPECT_FALSE(utils.umountAllVolumes(nullptr, true));
    EXPECT_FALSE(utils.unlockAllVolumes(nullptr));
    EXPECT_FALSE(utils.canUmountAll(nullptr));
    CDeviceParams none;
    // A missing drive is an error, but a drive without letters is a success: the loop over its
    // letters has nothing that could fail.
    EXPECT_TRUE(utils.umountAllVolumes(&none, true)) << "a drive without letters has nothing to unmount";
    EXPECT_EQ(nullptr, utils.getVolume());
    // The value 0 does not tell a missing name from drive C, which gives 0 too in both spellings.
    EXPECT_EQ(0, CDiskUtils::getDriveType(L""));
    EXPECT_EQ(0, CDiskUtils::getDriveType(nullptr));
    EXPECT_EQ(0, CDiskUtils::getDriveType(L"C:\\"));
    EXPECT_EQ(0, CDiskUtils::getDriveType(L"\\\\.\\C:"));
}

}  // namespace
