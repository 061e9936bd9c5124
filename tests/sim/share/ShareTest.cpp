// The seam's share check answers from the drive's share switch for the roots
// of the drive's letters and "not shared" for every other device.

#include "SimTestSupport.h"

#include <lmerr.h>
#include <lmshare.h>

#include <string>

using namespace simtest;

namespace {

class Share : public SimTest {};

// Stands in the type before each call, so a value still there afterwards shows that the check
// wrote nothing.
const DWORD kNoType = 0xDEADBEEF;

// Works on a copy because NetShareCheck takes a writable string; &copy[0] also holds for an empty
// device, where it points at the terminator. A type pointer is passed on every call, so the case
// without one has to call the seam directly.
DWORD check(const std::wstring& device, DWORD* type = nullptr, LPWSTR server = nullptr) {
    std::wstring copy = device;
    DWORD t = kNoType;
    DWORD result = sysdev::NetShareCheck(server, &copy[0], &t);
    if (type != nullptr) *type = t;
    return result;
}

std::wstring withLetter(wchar_t letter, const wchar_t* rest) {
    return std::wstring(1, letter) + rest;
}

TEST_F(Share, SwitchDecidesForTheRootsOfTheDrivesLetters) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"c");
    sim::setClassicConfiguration(driveDef, 2, 4096);
    wchar_t disk = plugNew(driveDef, 0);
    wchar_t cd = m_sim->letter(L"c", 1);
    ASSERT_NE(disk, 0);
    ASSERT_NE(cd, 0);
    // The distance between the cases is 32, so a disk on E (69) gives e (101).
    wchar_t lower = wchar_t(disk + (L'a' - L'A'));

    // A drive starts out unshared, so the successes below come from the switch alone.
    EXPECT_FALSE(m_sim->shared(L"c"));
    EXPECT_EQ(check(withLetter(disk, L":\\")), DWORD(NERR_DeviceNotShared));

    ASSERT_TRUE(m_sim->setShared(L"c", true));
    EXPECT_TRUE(m_sim->shared(L"c"));
    // The root counts with or without its final slash, with either slash and in either case. A
    // folder below the root, a letter without its colon and an empty name do not.
    struct Case {
        std::wstring device;
        DWORD result;
    } cases[] = {
        {withLetter(disk, L":\\"), NERR_Success},
        {withLetter(disk, L":"), NERR_Success},
        {withLetter(lower, L":/"), NERR_Success},
        {withLetter(cd, L":\\"), NERR_Success},
        {withLetter(disk, L":\\folder"), NERR_DeviceNotShared},
        {withLetter(disk, L"\\"), NERR_DeviceNotShared},
        {L"", NERR_DeviceNotShared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        DWORD type = kNoType;
        EXPECT_EQ(check(c.device, &type), c.result);
        // On failure the type must be left as it was, not cleared.
        EXPECT_EQ(type, c.result == NERR_Success ? DWORD(STYPE_DISKTREE) : kNoType);
    }
    // Another computer's shares are not simulated.
    wchar_t server[] = L"\\\\elsewhere";
    // The same root has just succeeded without a server, so only the server name can make the
    // difference.
    EXPECT_EQ(check(withLetter(disk, L":\\"), nullptr, server), DWORD(NERR_DeviceNotShared));
    // No type wanted.
    std::wstring root = withLetter(disk, L":\\");
    EXPECT_EQ(sysdev::NetShareCheck(nullptr, &root[0], nullptr), DWORD(NERR_Success));

    ASSERT_TRUE(m_sim->setShared(L"c", false));
    EXPECT_EQ(check(withLetter(disk, L":\\")), DWORD(NERR_DeviceNotShared));
    // One switch serves both units, so the CD letter has to follow the disk letter back.
    EXPECT_EQ(check(withLetter(cd, L":\\")), DWORD(NERR_DeviceNotShared));
}

TEST_F(Share, SwitchBelongsToOneDriveAndOutlivesAnUnplug) {
    wchar_t first = plugNew(sim::defaultDrive(sim::Model::Smart, L"a"));
    wchar_t second = plugNew(sim::defaultDrive(sim::Model::Smart, L"b"));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    ASSERT_TRUE(m_sim->setShared(L"a", true));
    EXPECT_EQ(check(withLetter(first, L":\\")), DWORD(NERR_Success));
    EXPECT_EQ(check(withLetter(second, L":\\")), DWORD(NERR_DeviceNotShared));

    ASSERT_TRUE(m_sim->unplug(L"a"));
    EXPECT_EQ(check(withLetter(first, L":\\")), DWORD(NERR_DeviceNotShared));  // no letter now
    EXPECT_TRUE(m_sim->shared(L"a"));
    ASSERT_TRUE(m_sim->plug(L"a"));
    // The letter is asked for again, since a new plug need not hand out the one held before.
    wchar_t again = m_sim->letter(L"a", 0);
    ASSERT_NE(again, 0);
    EXPECT_EQ(check(withLetter(again, L":\\")), DWORD(NERR_Success));

    EXPECT_FALSE(m_sim->setShared(L"nosuchdrive", true));
}

// Neither the system's drives nor another simulator's are shared; the system's
// own check (which ends the process under Wine) is never reached.
TEST_F(Share, OtherDevicesAreNotShared) {
    // The other root is set up through its own Simulator while QH_SIM_ROOT still names this test's
    // root, which is the one the seam answers for.
    std::wstring otherRoot = makeTempFolder(L"qhsim-share");
    sim::Simulator other(otherRoot);
    ASSERT_TRUE(other.create(sim::defaultDrive(sim::Model::Disk, L"x")));
    ASSERT_TRUE(other.plug(L"x"));
    ASSERT_TRUE(other.setShared(L"x", true));
    wchar_t foreign = other.letter(L"x", 0);
    ASSERT_NE(foreign, 0);

    EXPECT_EQ(check(withLetter(foreign, L":\\")), DWORD(NERR_DeviceNotShared));
    EXPECT_EQ(check(L"C:\\"), DWORD(NERR_DeviceNotShared));
    EXPECT_EQ(check(L"Z:\\"), DWORD(NERR_DeviceNotShared));
    EXPECT_EQ(check(L"\\\\.\\C:"), DWORD(NERR_DeviceNotShared));
    EXPECT_EQ(sysdev::NetShareCheck(nullptr, nullptr, nullptr), DWORD(NERR_DeviceNotShared));

    // Seen from the other root, its drive is shared.
    SetEnvironmentVariableW(L"QH_SIM_ROOT", otherRoot.c_str());
    EXPECT_EQ(check(withLetter(foreign, L":\\")), DWORD(NERR_Success));
    // Put back before the other root is deleted, so the variable does not name a folder that is
    // gone.
    SetEnvironmentVariableW(L"QH_SIM_ROOT", m_root.c_str());

    // TearDown knows only m_sim, so this second simulator has to be unplugged here, before its
    // folder goes.
    other.unplugAll();
    deleteTree(otherRoot);
}

}  // namespace
