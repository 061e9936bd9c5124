// Simulated volumes get real Wine drive letters backed by folders.

#include "SimTestSupport.h"

#include "sim/Letters.h"
#include "sim/NamedLock.h"
#include "sim/Pnp.h"

#include <errno.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace simtest;

namespace {

class Volumes : public SimTest {};

bool hasLetter(DWORD mask, wchar_t letter) {
    return (mask & (1u << (letter - L'A'))) != 0;
}

TEST_F(Volumes, PluggedVolumeIsARemovableDriveWhoseFilesLandInItsFolder) {
    wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Classic, L"v"));
    ASSERT_NE(letter, 0);
    std::wstring root = rootOf(letter);
    EXPECT_EQ(::GetDriveTypeW(root.c_str()), (UINT)DRIVE_REMOVABLE);
    EXPECT_EQ(sysdev::GetDriveTypeW(root.c_str()), (UINT)DRIVE_REMOVABLE);
    EXPECT_TRUE(hasLetter(sysdev::GetLogicalDrives(), letter));

    std::wstring file = root + L"desktop.ini";
    HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "[.ShellClassInfo]\r\n", 19, &written, nullptr);
    CloseHandle(f);
    std::vector<uint8_t> bytes = readFileBytes(m_sim->volumeFolder(L"v", 0) + L"\\desktop.ini", 0, 19);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[.ShellClassInfo]\r\n");
    EXPECT_EQ(sysdev::_waccess(root.c_str(), 6), 0);
}

TEST_F(Volumes, CdLunIsACdRomDrive) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"cd");
    sim::setClassicConfiguration(driveDef, 2, 4096);
    plugNew(driveDef);
    wchar_t disk = m_sim->letter(L"cd", 0), cd = m_sim->letter(L"cd", 1);
    ASSERT_NE(disk, 0);
    ASSERT_NE(cd, 0);
    EXPECT_NE(disk, cd);
    EXPECT_EQ(::GetDriveTypeW(rootOf(cd).c_str()), (UINT)DRIVE_CDROM);
    EXPECT_EQ(sysdev::GetDriveTypeW(rootOf(cd).c_str()), (UINT)DRIVE_CDROM);
    EXPECT_EQ(sysdev::GetDriveTypeW(rootOf(disk).c_str()), (UINT)DRIVE_REMOVABLE);
}

// Letters go round from D to Y; a drive's units still get increasing letters
// in the order they are presented, also where the round would wrap to D.
TEST_F(Volumes, UnitsOfADriveGetIncreasingLettersWhereTheRoundWraps) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"wrap");
    sim::setClassicConfiguration(driveDef, 2, 4096);
    ASSERT_TRUE(m_sim->create(driveDef));
    {
        // No other program hands out letters meanwhile (the lock is recursive).
        sim::NamedLock letters(sim::lettersLockKey());
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\QhSim", 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, &key, nullptr));
        const DWORD lastGiven = L'X' - L'A';
        RegSetValueExW(key, L"LastLetter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lastGiven), sizeof lastGiven);
        RegCloseKey(key);
        ASSERT_TRUE(m_sim->plug(L"wrap"));
    }
    const wchar_t disk = m_sim->letter(L"wrap", 0), cd = m_sim->letter(L"wrap", 1);
    ASSERT_NE(disk, 0);
    EXPECT_LT(disk, cd);
}

TEST_F(Volumes, UnpluggedVolumeHasNoRoot) {
    wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"v"));
    ASSERT_NE(letter, 0);
    ASSERT_TRUE(m_sim->unplug(L"v"));
    std::wstring root = rootOf(letter);
    EXPECT_EQ(::GetDriveTypeW(root.c_str()), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(sysdev::GetDriveTypeW(root.c_str()), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_FALSE(hasLetter(sysdev::GetLogicalDrives(), letter));
    EXPECT_EQ(m_sim->letter(L"v", 0), 0);
    errno = 0;
    EXPECT_EQ(sysdev::_waccess(root.c_str(), 6), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Volumes, SeveralDrivesGetDistinctLetters) {
    wchar_t a = plugNew(sim::defaultDrive(sim::Model::Disk, L"a"));
    wchar_t b = plugNew(sim::defaultDrive(sim::Model::Smart, L"b"));
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    ASSERT_TRUE(m_sim->unplug(L"a"));
    ASSERT_TRUE(m_sim->plug(L"a"));
    EXPECT_NE(m_sim->letter(L"a", 0), b);
    EXPECT_NE(m_sim->letter(L"a", 0), 0);
}

TEST_F(Volumes, LogicalDriveStringsListTheLetters) {
    wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Disk, L"v"));
    wchar_t buffer[256];
    std::fill(buffer, buffer + 256, L'#');
    DWORD n = sysdev::GetLogicalDriveStringsW(256, buffer);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, 256u);
    ASSERT_EQ(n % 4, 0u);
    EXPECT_EQ(buffer[n], 0);  // the list ends with an empty string
    bool found = false;
    for (DWORD i = 0; i < n; i += 4) {
        EXPECT_TRUE(buffer[i] >= L'A' && buffer[i] <= L'Z');
        EXPECT_EQ(buffer[i + 1], L':');
        EXPECT_EQ(buffer[i + 2], L'\\');
        EXPECT_EQ(buffer[i + 3], 0);
        found = found || buffer[i] == letter;
    }
    EXPECT_TRUE(found);
    EXPECT_GT(sysdev::GetLogicalDriveStringsW(3, buffer), 3u);  // the size it needs
}

TEST_F(Volumes, SecuredVolumeIsNotReady) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"v");
    sim::setClassicConfiguration(driveDef, 1, 2048);
    driveDef.state.domains[0].privateSectors = driveDef.state.domains[0].sectors;
    wchar_t letter = plugNew(driveDef);
    std::wstring root = rootOf(letter);
    errno = 0;
    EXPECT_EQ(sysdev::_waccess(root.c_str(), 6), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(sysdev::CreateFileW(root.c_str(), GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_READY);
}

TEST_F(Volumes, RootFlushReachesTheDrive) {
    wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"v"));
    m_sim->clearLog(L"v");
    HANDLE root = sysdev::CreateFileW(rootOf(letter).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(root, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(sysdev::FlushFileBuffers(root));
    DWORD returned = 0;
    EXPECT_FALSE(sysdev::DeviceIoControl(root, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_TRUE(sysdev::CloseHandle(root));
    std::vector<sim::LogRecord> log = m_sim->log(L"v");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, "flush");
}

TEST_F(Volumes, AdministratorSwitchDecidesTheRawVolumeProbe) {
    HANDLE c = sysdev::CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);  // administrator by default; Wine grants it
    EXPECT_TRUE(sysdev::CloseHandle(c));

    wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"v"));
    ASSERT_TRUE(m_sim->setAdministrator(false));
    EXPECT_FALSE(m_sim->administrator());
    EXPECT_EQ(sysdev::CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(openVolume(letter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    HANDLE query = openVolume(letter, 0);  // opening without data access stays possible
    EXPECT_NE(query, INVALID_HANDLE_VALUE);
    sysdev::CloseHandle(query);
    // Ordinary files are not affected.
    EXPECT_EQ(sysdev::_waccess(rootOf(letter).c_str(), 6), 0);

    ASSERT_TRUE(m_sim->setAdministrator(true));
    HANDLE again = openVolume(letter);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    sysdev::CloseHandle(again);
}

// A second simulator root (another test running in the same prefix): its
// letters are no drives for processes of the first root.
TEST_F(Volumes, DrivesOfAnotherRootAreInvisible) {
    std::wstring otherRoot = makeTempFolder(L"qhsim-other");
    sim::Simulator other(otherRoot);
    ASSERT_TRUE(other.create(sim::defaultDrive(sim::Model::Disk, L"x")));
    ASSERT_TRUE(other.plug(L"x"));
    wchar_t foreign = other.letter(L"x", 0);
    ASSERT_NE(foreign, 0);
    wchar_t mine = plugNew(sim::defaultDrive(sim::Model::Disk, L"x"));
    ASSERT_NE(mine, foreign);

    EXPECT_EQ(::GetDriveTypeW(rootOf(foreign).c_str()), (UINT)DRIVE_REMOVABLE);  // a drive for Wine
    EXPECT_FALSE(hasLetter(sysdev::GetLogicalDrives(), foreign));
    EXPECT_TRUE(hasLetter(sysdev::GetLogicalDrives(), mine));
    EXPECT_EQ(sysdev::GetDriveTypeW(rootOf(foreign).c_str()), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(openVolume(foreign), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    errno = 0;
    EXPECT_EQ(sysdev::_waccess(rootOf(foreign).c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);

    // Seen from the other root, it is the other way round.
    SetEnvironmentVariableW(L"QH_SIM_ROOT", otherRoot.c_str());
    EXPECT_TRUE(hasLetter(sysdev::GetLogicalDrives(), foreign));
    EXPECT_FALSE(hasLetter(sysdev::GetLogicalDrives(), mine));
    HANDLE h = openVolume(foreign);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    sysdev::CloseHandle(h);
    SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());

    other.unplugAll();
    deleteTree(otherRoot);
}

TEST_F(Volumes, LettersLeftBehindAreSwept) {
    std::wstring otherRoot = makeTempFolder(L"qhsim-gone");
    wchar_t left = 0;
    {
        sim::Simulator gone(otherRoot);
        ASSERT_TRUE(gone.create(sim::defaultDrive(sim::Model::Disk, L"g")));
        ASSERT_TRUE(gone.plug(L"g"));
        left = gone.letter(L"g", 0);
    }
    ASSERT_NE(left, 0);
    EXPECT_EQ(::GetDriveTypeW(rootOf(left).c_str()), (UINT)DRIVE_REMOVABLE);
    deleteTree(otherRoot);  // the owner went away without unplugging
    sim::Simulator::sweepLetters();
    // Tests running beside this one may take the free letter at once: look
    // under the letters' lock.
    sim::NamedLock letters(sim::lettersLockKey());
    sim::LetterOwner owner;
    if (sim::letterOwner(left, owner)) {
        EXPECT_FALSE(sim::samePath(owner.root, otherRoot));
    } else {
        EXPECT_EQ(::GetDriveTypeW(rootOf(left).c_str()), (UINT)DRIVE_NO_ROOT_DIR);
    }
}

// A reserved letter names no drive, no plug takes it and a sweep keeps it
// while it is held; afterwards it is an ordinary free letter again.
TEST_F(Volumes, ReservedLetterIsGivenToNoDriveUntilReleased) {
    wchar_t reserved = 0;
    {
        sim::ReservedLetter reservation;
        reserved = reservation.letter();
        ASSERT_GE(reserved, L'D');
        ASSERT_LE(reserved, L'Y');
        EXPECT_EQ(::GetDriveTypeW(rootOf(reserved).c_str()), (UINT)DRIVE_NO_ROOT_DIR);
        sim::LetterOwner owner;
        ASSERT_TRUE(sim::letterOwner(reserved, owner));
        EXPECT_TRUE(sim::isReservation(owner));
        EXPECT_TRUE(sim::reservationHeld(owner));
        EXPECT_FALSE(hasLetter(sysdev::GetLogicalDrives(), reserved));

        // Every plug sweeps first; the letters it hands out go round all the
        // others before they could come back to this one.
        for (int i = 0; i < 24; ++i) {
            std::wstring id = L"r" + std::to_wstring(i);
            wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Disk, id));
            EXPECT_NE(letter, reserved) << i;
            ASSERT_TRUE(m_sim->unplug(id));
        }
        sim::Simulator::sweepLetters();
        ASSERT_TRUE(sim::letterOwner(reserved, owner));
        EXPECT_TRUE(sim::isReservation(owner));

        sim::ReservedLetter second;
        EXPECT_NE(second.letter(), reserved);
    }
    sim::NamedLock letters(sim::lettersLockKey());
    sim::LetterOwner owner;
    EXPECT_FALSE(sim::letterOwner(reserved, owner) && sim::isReservation(owner) && sim::reservationHeld(owner));
}

// A drive off the bus in a re-enumeration keeps its letter from other drives
// and comes back on it.
TEST_F(Volumes, DriveOffTheBusKeepsItsLetterFromOthers) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Disk, L"away"));
    ASSERT_NE(letter, 0);
    ASSERT_TRUE(m_sim->setReattachDelay(L"away", 1000));
    ASSERT_TRUE(m_sim->reenumerate(L"away"));
    for (int i = 0; i < 2000 && m_sim->power(L"away").plugged; ++i) Sleep(10);
    {
        // Off the bus (or already back, on a slow machine): not to be had.
        sim::ReservedLetter other(letter);
        EXPECT_EQ(other.letter(), 0);
    }
    ASSERT_TRUE(sim::waitReenumerations(20000));
    EXPECT_EQ(m_sim->letter(L"away", 0), letter);
    // A free letter can be had by its name.
    std::unique_ptr<sim::ReservedLetter> any(new sim::ReservedLetter);
    const wchar_t freed = any->letter();
    ASSERT_NE(freed, 0);
    sim::NamedLock letters(sim::lettersLockKey());  // nobody takes it in between
    any.reset();
    sim::ReservedLetter named(freed);
    EXPECT_EQ(named.letter(), freed);
}

// Letters recorded and forgotten meanwhile (other processes plugging and
// unplugging) never hide a letter that stays recorded.
TEST_F(Volumes, LettersThatComeAndGoHideNoOtherLetter) {
    // A high letter, so that most of the passing ones sort before it.
    std::unique_ptr<sim::ReservedLetter> steady;
    for (wchar_t c = L'Y'; c >= L'D' && !steady; --c) {
        steady.reset(new sim::ReservedLetter(c));
        if (steady->letter() == 0) steady.reset();
    }
    ASSERT_TRUE(steady);
    const wchar_t kept = steady->letter();
    std::atomic<bool> done{false};
    std::atomic<int> passed{0};
    std::thread churn([&] {
        while (!done) {
            sim::ReservedLetter passing;
            if (passing.letter() != 0) ++passed;
        }
    });
    int missed = 0;
    for (int i = 0; i < 3000; ++i) {
        if (!hasLetter(sim::simulatedLetters(), kept)) ++missed;
    }
    done = true;
    churn.join();
    EXPECT_GT(passed.load(), 0);
    EXPECT_EQ(0, missed) << "of 3000 looks, while " << passed.load() << " letters came and went";
}

// The record of a reservation whose holder has ended is swept.
TEST_F(Volumes, ReservationWhoseHolderEndedIsSwept) {
    sim::ReservedLetter reservation;
    const wchar_t letter = reservation.letter();
    ASSERT_NE(letter, 0);
    const std::wstring ended = L"QhSimReservedLetter-ended-" + std::to_wstring(GetCurrentProcessId());
    {
        // As a process that ended leaves it: the named object is gone.
        sim::NamedLock letters(sim::lettersLockKey());
        ASSERT_TRUE(sim::recordLetter(letter, sim::reservationOwner(ended)));
    }
    sim::Simulator::sweepLetters();
    sim::NamedLock letters(sim::lettersLockKey());
    sim::LetterOwner owner;
    EXPECT_FALSE(sim::letterOwner(letter, owner) && sim::isReservation(owner) && owner.drive == ended);
}

// Paths and handles that are no simulated device go to the system.
TEST_F(Volumes, OtherCallsGoToTheSystem) {
    std::wstring folder = makeTempFolder(L"qhsim-plain");
    std::wstring path = folder + L"\\plain.bin";
    HANDLE f = sysdev::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, "abc", 3, &written, nullptr));
    EXPECT_TRUE(sysdev::FlushFileBuffers(f));
    PassThroughRequest r = {};
    r.sptd.Length = 44;
    r.sptd.CdbLength = 6;
    DWORD returned = 0;
    EXPECT_FALSE(sysdev::DeviceIoControl(f, IOCTL_SCSI_PASS_THROUGH, &r, 44, &r, 80, &returned, nullptr));
    EXPECT_TRUE(sysdev::CloseHandle(f));
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(sysdev::GetDriveTypeW(L"C:\\"), ::GetDriveTypeW(L"C:\\"));
    EXPECT_EQ(sysdev::_waccess(path.c_str(), 0), 0);
    // A letter the simulator never hands out: the same answer as the system's.
    HANDLE seam =
        sysdev::CreateFileW(L"\\\\.\\B:", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD seamError = GetLastError();
    HANDLE system = ::CreateFileW(L"\\\\.\\B:", GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD systemError = GetLastError();
    EXPECT_EQ(seam == INVALID_HANDLE_VALUE, system == INVALID_HANDLE_VALUE);
    if (seam == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(seamError, systemError);
    }
    if (seam != INVALID_HANDLE_VALUE) sysdev::CloseHandle(seam);
    if (system != INVALID_HANDLE_VALUE) ::CloseHandle(system);
    DeleteFileW(path.c_str());
    deleteTree(folder);
}

}  // namespace
