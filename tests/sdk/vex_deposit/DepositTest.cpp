// The deposit services against simulated classic drives R7 ("4.300") and R8
// ("5.000") in configuration types 1 (blocks inside a random-twins session)
// and 2 (blocks in clear), as administrator.

#include "CookieImpl.h"
#include "DepositConfig.h"
#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "LogCapture.h"
#include "PrivateExec.h"
#include "SessionTestSupport.h"
#include "vex/DepositExtImpl.h"
#include "vex/DepositImpl.h"

#include "sim/Engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using sstest::Bytes;

// In bytes this is 262144, so a size of 8 units is 2097152. Sizes passed to the services are in
// bytes, while the configure command carries a count of units.
const unsigned long long kUnitBytes = 512ull * 512;  // the simulator's unit of 512 sectors

// One drive to run every test of the fixture against. The type decides which branch expectCarried
// takes, and the firmware string decides what GenerationFiveRoundsSizesWithTheDrive expects.
struct DriveCase {
    const char* firmware;
    uint32_t type;
};

// Gives the 16-byte form in which a password travels: its characters, then zeros up to the end, so
// "secret" is 6 bytes followed by 10 zeros. The copy takes its length from the string, so a
// password passed here must have at most 16 characters.
Bytes block(const char* password) {
    Bytes b(16, 0);
    std::memcpy(b.data(), password, std::strlen(password));
    return b;
}

// Data too short for the asked range gives an empty result instead of a read past the end. A
// caller therefore has to compare sizes before it compares contents.
Bytes slice(const Bytes& data, size_t offset, size_t length) {
    return data.size() < offset + length ? Bytes() : Bytes(data.begin() + offset, data.begin() + offset + length);
}

// Fixture for one simulated drive per test. A test calls plug() first, because the drive and both
// service pointers are empty until then, and afterwards reaches the drive either through the
// services or directly through the simulator under m_id.
class DepositTest : public sstest::SessionTest, public testing::WithParamInterface<DriveCase> {
protected:
    // Builds the drive for the current parameters and looks up its services. It returns void
    // because the ASSERT_ macros leave a function with a plain return.
    void plug(const wchar_t* id = L"dep") {
        m_id = id;
        m_drive = classicDrive(id, GetParam().firmware, GetParam().type);
        ASSERT_TRUE(m_drive);
        // Connected, as the device manager leaves it: the hint's cookie store opens.
        m_drive->setStatus(vorn::kStatusOk);
        // Registration has to come before the two lookups, which find nothing on a drive without
        // services. Both firmware versions used here are at least 3.00, so the extension service
        // is expected as well as the deposit service.
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        m_deposit = dynamic_cast<vex::CDepositImpl*>(m_drive->getService("Deposit API"));
        m_ext = dynamic_cast<vex::CDepositExtImpl*>(m_drive->getService("Deposit Extension API"));
        ASSERT_NE(m_deposit, nullptr);
        ASSERT_NE(m_ext, nullptr);
    }
    bool encrypted() const { return GetParam().type == 1; }

    // Sets up a deposit of the given size in bytes, or removes it when the size is 0 and the
    // password empty. The service works on a handle opened by its caller, so one is opened here
    // for the length of the call.
    vorn::STATUS configure(unsigned long long size, const wchar_t* password) {
        vorn::CDepositConfigRemovable config;
        config.setSize(size);
        config.setPassword(password);
        vorn::CDeviceHandle handle(m_drive.get());
        if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
        return m_deposit->configureDeposit(handle, config, nullptr);
    }
    // Reads the counter from the simulator's own state, so the check does not depend on the
    // deposit service under test.
    uint32_t failedAttempts() {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(m_id, s));
        return s.classic.failedAttempts;
    }
    // The flag starts as false, so a failing query reports a closed deposit in addition to the
    // failed expectation on its status.
    bool loggedIn() {
        bool open = false;
        EXPECT_EQ(m_deposit->isLoggedIn(open), vorn::kStatusOk);
        return open;
    }
    // Counts how often a vendor opcode stands in the drive's log. Tests clear the log just before
    // the step they measure, or earlier commands would be counted too.
    int count(int opcode) {
        int n = 0;
        for (int op : vendorOpcodes(m_id.c_str())) n += op == opcode;
        return n;
    }
    // The data of the one logged command: the plain block in type 2, something
    // else (encrypted inside a session) in type 1.
    void expectCarried(int opcode, size_t offset, const Bytes& plain) {
        // The log must hold a single command with this opcode, and in type 1 a single session, so
        // the caller clears the log directly before the operation it checks.
        const sim::LogRecord r = vendorRecord(m_id.c_str(), opcode);
        const Bytes sent = slice(r.dataOut, offset, plain.size());
        // This check has to stop the function on a short transfer: slice would then return an
        // empty array, which differs from the plain block and would satisfy the session branch
        // below without proving anything.
        ASSERT_EQ(sent.size(), plain.size());
        if (encrypted()) {
            EXPECT_NE(sent, plain);
            EXPECT_EQ(count(0x352), 1);
            EXPECT_EQ(count(0x109), 1);
        } else {
            EXPECT_EQ(sent, plain);
            // In type 2 the same operation must get by without opening a session at all.
            EXPECT_EQ(count(0x352), 0);
        }
    }

    // The key under which the simulator knows the drive; state, log and fault calls all take it.
    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    // Both service pointers are borrowed from m_drive and nothing here deletes them, so they must
    // not be used after the drive is gone.
    vex::CDepositImpl* m_deposit = nullptr;
    vex::CDepositExtImpl* m_ext = nullptr;
};

// Takes one drive through the whole life of a deposit. Each step starts from the state the
// previous one left, so steps cannot be reordered or removed on their own.
TEST_P(DepositTest, CreateLoginLogoutChangePasswordAndRemove) {
    plug();
    // Starts as true so that the false expected below must have been written by exists.
    bool present = true;
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    EXPECT_FALSE(present);
    unsigned long long publicSize = 0, privateSize = 0;
    ASSERT_EQ(m_deposit->getSizes(publicSize, privateSize), vorn::kStatusOk);
    // Kept for the whole test: creating the deposit only moves space between the two sides, and
    // removing it must give the public side all of this back.
    const unsigned long long total = publicSize + privateSize;
    EXPECT_EQ(privateSize, 0u);
    EXPECT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusWrongState);

    // Create: 8 units.
    m_sim->clearLog(m_id);
    ASSERT_EQ(configure(8 * kUnitBytes, L"secret"), vorn::kStatusOk);
    {
        SCOPED_TRACE("configure");
        // The command's data is the unit count as four bytes, lowest first, followed by the
        // password block: 2097152 / 262144 = 8 gives 8, 0, 0, 0 and then 16 bytes, 20 in all.
        Bytes plain = {8, 0, 0, 0};
        const Bytes b = block("secret");
        plain.insert(plain.end(), b.begin(), b.end());
        expectCarried(0x41, 0, plain);
    }
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    EXPECT_TRUE(present);
    ASSERT_EQ(m_deposit->getSizes(publicSize, privateSize), vorn::kStatusOk);
    EXPECT_EQ(publicSize + privateSize, total);
    // With the sum fixed to the total above, type 1 reports the whole drive as private and a
    // public size of 0, while type 2 reports just the 2097152 bytes asked for.
    EXPECT_EQ(privateSize, encrypted() ? total : 8 * kUnitBytes);
    EXPECT_FALSE(loggedIn());

    // A wrong password: 200, counted, still public.
    m_sim->clearLog(m_id);
    EXPECT_EQ(m_deposit->enterSafePartition(L"wrong", false), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(failedAttempts(), 1u);
    EXPECT_FALSE(loggedIn());

    // Login: the private side is shown, the count is reset.
    m_sim->clearLog(m_id);
    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    {
        SCOPED_TRACE("login");
        expectCarried(0x42, 0, block("secret"));
    }
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(failedAttempts(), 0u);
    sim::LunInfo lun;
    uint32_t generation = 0;
    ASSERT_TRUE(sim::queryLun(m_sim->folder(m_id), 0, generation, lun));
    // The size was read before the login, so this compares what the service promised with what the
    // drive then shows. The 512ull makes the product at least 64 bits wide.
    EXPECT_EQ(lun.blocks * 512ull, privateSize);

    // Login while open sends nothing.
    m_sim->clearLog(m_id);
    EXPECT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    EXPECT_EQ(count(0x42), 0);

    // Logout, twice: the second sends nothing.
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
    EXPECT_FALSE(loggedIn());
    m_sim->clearLog(m_id);
    EXPECT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
    // Login and logout share opcode 0x42, so this count would catch a switch in either direction.
    EXPECT_EQ(count(0x42), 0);

    // Change: a wrong old password is counted; then the new one logs in and
    // the old one no longer does.
    EXPECT_EQ(m_ext->changePassword(L"nope", L"better", L""), vorn::kStatusCommunicationFailure);
    // The login above had reset the counter to 0, so this 1 comes from the refused change alone: a
    // wrong old password counts like a wrong login.
    EXPECT_EQ(failedAttempts(), 1u);
    m_sim->clearLog(m_id);
    ASSERT_EQ(m_ext->changePassword(L"secret", L"better", L"a hint"), vorn::kStatusOk);
    {
        SCOPED_TRACE("change");
        const sim::LogRecord r = vendorRecord(m_id.c_str(), 0x4B);
        // Accepts 48 bytes or more, and shows the real length in the message when there are fewer.
        // The comparison below covers the first 40 bytes.
        EXPECT_EQ(r.dataOut.size() >= 48 ? 48u : r.dataOut.size(), 48u);
        // The layout is a four-byte length of 16, the old block, another length of 16 and the new
        // block, at offsets 0, 4, 20 and 24, which makes 40 bytes.
        Bytes plain = {16, 0, 0, 0};
        const Bytes o = block("secret"), n = block("better");
        plain.insert(plain.end(), o.begin(), o.end());
        plain.insert(plain.end(), {16, 0, 0, 0});
        plain.insert(plain.end(), n.begin(), n.end());
        expectCarried(0x4B, 0, plain);
    }
    EXPECT_EQ(failedAttempts(), 0u);
    EXPECT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusCommunicationFailure);
    EXPECT_FALSE(loggedIn());
    ASSERT_EQ(m_deposit->enterSafePartition(L"better", false), vorn::kStatusOk);
    EXPECT_TRUE(loggedIn());
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);

    // Remove: size 0 with an empty password.
    ASSERT_EQ(configure(0, L""), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    EXPECT_FALSE(present);
    ASSERT_EQ(m_deposit->getSizes(publicSize, privateSize), vorn::kStatusOk);
    EXPECT_EQ(privateSize, 0u);
    EXPECT_EQ(publicSize, total);
}

TEST_P(DepositTest, AttemptsAtTheMaximumRefuseEvenTheRightPassword) {
    plug();
    ASSERT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusOk);
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(m_id, s));
    // The limit is set directly instead of by sending wrong passwords, so the test does not depend
    // on its value. The state is read first and written back whole, which keeps the deposit just
    // created.
    s.classic.failedAttempts = s.classic.maxAttempts;
    ASSERT_TRUE(m_sim->setState(m_id, s));
    EXPECT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusCommunicationFailure);
    EXPECT_FALSE(loggedIn());
}

TEST_P(DepositTest, BadArgumentsAreRefusedBeforeAnyBlockIsSent) {
    plug();
    ASSERT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusOk);
    // Cleared after the setup, whose own 0x41 would otherwise break the count of 0 expected
    // further down.
    m_sim->clearLog(m_id);
    // These sit on both sides of the limit: 33 characters are the longest hint accepted, 34 are
    // refused.
    const std::wstring hint33(33, L'h'), hint34(34, L'h');
    const struct {
        const wchar_t *oldPassword, *newPassword, *hint;
        vorn::STATUS status;
    } cases[] = {
        {L"secret", L"12345678901234567", L"", vorn::kStatusWrongParameters},  // 17 characters
        {L"12345678901234567", L"better", L"", vorn::kStatusWrongParameters},
        {L"secret", L"better", hint34.c_str(), vorn::kStatusWrongParameters},
        {nullptr, L"better", L"", vorn::kStatusWrongParameters},
        {L"secret", nullptr, L"", vorn::kStatusWrongParameters},
        {L"secret", L"better", nullptr, vorn::kStatusWrongParameters},
        // A new password the ANSI code page cannot hold exactly.
        {L"secret", L"\x4E2D\x6587", L"", vorn::kStatusWrongParameters},
    };
    for (const auto& c : cases) EXPECT_EQ(m_ext->changePassword(c.oldPassword, c.newPassword, c.hint), c.status);
    EXPECT_EQ(count(0x4B), 0);
    EXPECT_EQ(m_deposit->enterSafePartition(nullptr, false), vorn::kStatusWrongParameters);
    // New passwords for the configure command use the same strict block.
    EXPECT_EQ(configure(4 * kUnitBytes, L"\x4E2D\x6587"), vorn::kStatusWrongParameters);
    EXPECT_EQ(count(0x41), 0);
    // A 33-character hint proceeds.
    EXPECT_EQ(m_ext->changePassword(L"secret", L"better", hint33.c_str()), vorn::kStatusOk);
}

// Here 2^32 units of 2^18 bytes are 2^50 bytes, which a 64-bit size holds easily. The unit count
// is what overflows: cut to 32 bits it would reach the drive as 0.
TEST_P(DepositTest, SizesTheDriveCannotCarryOrDivideAreRefused) {
    plug();
    m_sim->clearLog(m_id);
    // 2^32 units of 512 sectors do not fit the command's 32-bit field.
    EXPECT_EQ(configure((1ull << 32) * kUnitBytes, L"secret"), vorn::kStatusWrongParameters);
    EXPECT_EQ(count(0x41), 0);
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(m_id, s));
    s.classic.allocationUnit = 0;
    ASSERT_TRUE(m_sim->setState(m_id, s));
    EXPECT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusCommunicationFailure);
    // The log was not cleared between the two attempts, so this covers both: the zero unit is
    // noticed before anything is sent.
    EXPECT_EQ(count(0x41), 0);
}

TEST_P(DepositTest, GenerationFiveRoundsSizesWithTheDrive) {
    plug();
    unsigned long long size = 0, minimum = 0, maximum = 0;
    // Firmware 4.300 cannot answer these queries, and the two calls report that with different
    // statuses. The rest of the test applies to 5.000 only.
    if (std::string(GetParam().firmware) != "5.000") {
        EXPECT_EQ(m_deposit->getMaxSize(size), vorn::kStatusNotSupported);
        EXPECT_EQ(m_deposit->getClosestSizeByCommand(kUnitBytes * 10, size), vorn::kStatusCommunicationFailure);
        return;
    }
    ASSERT_EQ(m_deposit->getMaxSize(maximum), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->getGeometryMinSize(minimum), vorn::kStatusOk);
    EXPECT_EQ(minimum, 4 * kUnitBytes);
    EXPECT_GT(maximum, minimum);
    // One sector more than 10 units, 2621952 bytes, must round up to 11 units, 2883584 bytes, and
    // not down to the nearer 10.
    ASSERT_EQ(m_deposit->getClosestSizeByCommand(10 * kUnitBytes + 512, size), vorn::kStatusOk);
    EXPECT_EQ(size, 11 * kUnitBytes);
    // Rounding up alone would give one unit; the result is raised to the minimum of 4 units.
    ASSERT_EQ(m_deposit->getClosestSizeByCommand(512, size), vorn::kStatusOk);
    EXPECT_EQ(size, minimum);
    // A size above the maximum is refused, not lowered to it.
    EXPECT_EQ(m_deposit->getClosestSizeByCommand(maximum + 512, size), vorn::kStatusWrongParameters);
}

TEST_P(DepositTest, SessionDrivesRefuseAPlainBlockAndAFailedSessionSendsNone) {
    if (!encrypted()) GTEST_SKIP() << "blocks travel in clear in configuration type 2";
    plug();
    ASSERT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusOk);
    const Bytes b = block("secret");
    {
        vorn::CDeviceHandle handle(m_drive.get());
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        // Sends the right password in clear, bypassing the service and its session. The drive must
        // refuse it without logging in and without counting an attempt.
        vorn::CVEXDepositSwitchCommand plain(b.data());
        EXPECT_FALSE(vorn::executePrivateCommand(handle, plain));
    }
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(failedAttempts(), 0u);

    sim::Fault fault;
    // Makes the login fail while its session is being set up. The service must then give up with
    // the session status and not fall back to sending the block in clear, hence no 0x42 in the
    // log.
    fault.match = "vendor:0x101";
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    m_sim->clearLog(m_id);
    EXPECT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusSecureSessionFailed);
    EXPECT_EQ(count(0x42), 0);
    EXPECT_FALSE(loggedIn());
}

TEST_P(DepositTest, HintLivesInTheCookiesAndFollowsThePasswordChange) {
    plug();
    // Left uninitialized, so the empty string expected after the first getHint shows that the call
    // writes the buffer even when it finds no hint. The longest hint needs 33 characters and a
    // terminator, which fits.
    wchar_t hint[40];
    // The classic "Cookie API" is registered from firmware 2.01 on.
    auto* cookies = dynamic_cast<vorn::CCookieImpl*>(m_drive->getService("Cookie API"));
    ASSERT_NE(cookies, nullptr);
    ASSERT_EQ(cookies->format(true), vorn::kStatusOk);  // a blank hidden area

    EXPECT_EQ(m_deposit->getHint(hint), vorn::kStatusDataNotFound);
    EXPECT_STREQ(hint, L"");
    EXPECT_EQ(m_deposit->getHint(nullptr), vorn::kStatusWrongParameters);
    // With false the hint is refused as long as no deposit exists, and the read that follows shows
    // that nothing was stored. The same flag is accepted once configure has run.
    EXPECT_EQ(m_deposit->setHint(L"h", false), vorn::kStatusWrongState);
    EXPECT_EQ(m_deposit->getHint(hint), vorn::kStatusDataNotFound);
    const std::wstring hint33(33, L'h'), hint34(34, L'h');
    EXPECT_EQ(m_deposit->setHint(hint34.c_str(), true), vorn::kStatusWrongParameters);
    EXPECT_EQ(m_deposit->setHint(nullptr, true), vorn::kStatusWrongParameters);
    ASSERT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->setHint(hint33.c_str(), false), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_EQ(std::wstring(hint), hint33);

    ASSERT_EQ(m_ext->changePassword(L"secret", L"better", L"the new one"), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_STREQ(hint, L"the new one");
    // A refused change puts the old hint back.
    EXPECT_EQ(m_ext->changePassword(L"secret", L"other", L"not kept"), vorn::kStatusCommunicationFailure);
    ASSERT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_STREQ(hint, L"the new one");
    // A hint that cannot be stored changes nothing: no 0x4B, the password stays.
    sim::Fault fault;
    fault.match = "vendor:0x130";
    fault.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    m_sim->clearLog(m_id);
    // The hint is written before the password change is sent. If storing it fails, the call stops
    // there, so hint and password cannot come to belong to different changes.
    EXPECT_EQ(m_ext->changePassword(L"better", L"other", L"lost"), vorn::kStatusHintFailure);
    EXPECT_EQ(count(0x4B), 0);
    // The fault has to go before the old hint is read back and the login with the unchanged
    // password is tried.
    ASSERT_TRUE(m_sim->clearFaults(m_id));
    ASSERT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_STREQ(hint, L"the new one");
    ASSERT_EQ(m_deposit->enterSafePartition(L"better", false), vorn::kStatusOk);
    EXPECT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
}

TEST_P(DepositTest, WithTheUnmountFlagTheSwitchRunsOnTheLockedVolume) {
    plug();
    ASSERT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusOk);
    // Login must come first: a logout on a closed deposit sends nothing, and the count of one
    // switch would fail.
    for (bool login : {true, false}) {
        SCOPED_TRACE(login ? "login" : "logout");
        m_sim->clearLog(m_id);
        ASSERT_EQ(login ? m_deposit->enterSafePartition(L"secret", true) : m_deposit->exitSafePartition(true),
                  vorn::kStatusOk);
        EXPECT_EQ(loggedIn(), login);
        int locks = 0, dismounts = 0, unlocks = 0, switches = 0, switchesWhileLocked = 0;
        for (const auto& r : m_sim->log(m_id)) {
            locks += r.op == "lock";
            dismounts += r.op == "dismount";
            unlocks += r.op == "unlock";
            if (sstest::vendorOpcodeOf(r) == 0x42) {
                ++switches;
                // The log is read in order, so more locks than unlocks at this point means the
                // volume is held. Lock, switch, unlock compares 1 with 0 and counts; a switch
                // after the unlock would compare 1 with 1 and not count.
                switchesWhileLocked += locks > unlocks;
            }
        }
        EXPECT_GE(locks, 1);
        // A volume that is not ready (an attention pending) is locked but not dismounted.
        EXPECT_LE(dismounts, locks);
        // Each lock has to be matched by an unlock, or the volume would stay locked after the
        // call.
        EXPECT_EQ(unlocks, locks);
        EXPECT_EQ(switches, 1);
        EXPECT_EQ(switchesWhileLocked, 1);
    }
}

TEST_P(DepositTest, TheLogHoldsNoPasswordOrBlock) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    // The capture is a shared instance, so lines left by earlier tests are dropped first. Clearing
    // before plug() keeps the messages of the registration in the search as well.
    log.clear();
    plug();
    ASSERT_EQ(configure(4 * kUnitBytes, L"secret"), vorn::kStatusOk);
    EXPECT_EQ(m_deposit->enterSafePartition(L"wrong1", false), vorn::kStatusCommunicationFailure);
    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
    EXPECT_EQ(m_ext->changePassword(L"wrong1", L"better", L""), vorn::kStatusCommunicationFailure);
    ASSERT_EQ(m_ext->changePassword(L"secret", L"better", L""), vorn::kStatusOk);
    // Full logging reached the capture.
    EXPECT_TRUE(log.contains(L"CDepositExtImpl::changePassword - the drive refused the change"));
    // Each password is searched as text, as joined hex digits and as spaced hex bytes, so a dump
    // of the block is found too: "secret" would appear as 736563726574.
    for (const wchar_t* secret : {L"secret", L"better", L"wrong1", L"736563726574", L"73 65 63 72 65 74",
                                  L"626574746572", L"62 65 74 74 65 72", L"77726F6E6731", L"77 72 6f 6e 67 31"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_P(DepositTest, SplitByGeometryWorksInSixtyFourBits) {
    if (GetParam().type != 2) GTEST_SKIP() << "sizes only: one configuration type suffices";
    plug();
    vorn::CDeviceHandle handle(m_drive.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    unsigned long units = 0, unit = 0;
    ASSERT_EQ(m_deposit->splitByGeometry(handle, 8 * kUnitBytes, units, unit), vorn::kStatusOk);
    EXPECT_EQ(unit, 512u);
    EXPECT_EQ(units, 8u);
    // An 8 GB drive with a unit of 2048 sectors: 6 GiB are 6144 units, which
    // gives no valid geometry (6145 << 2 = 4 x 5 x 1229); 6145 does
    // (6146 << 2 = 28 x 878, and 8192 - 6145 + 1 = 2048 units, 8192 = 32 x 256).
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(m_id, s));
    // Enlarges the data area to 16777216 sectors, 8 GiB, which at 2048 sectors per unit makes 8192
    // units.
    for (auto& d : s.domains)
        if (d.type == sim::kDomainData) d.sectors = 16777216;
    s.classic.allocationUnit = 2048;
    ASSERT_TRUE(m_sim->setState(m_id, s));
    ASSERT_EQ(m_deposit->splitByGeometry(handle, 6ull << 30, units, unit), vorn::kStatusOk);
    EXPECT_EQ(unit, 2048u);
    EXPECT_EQ(units, 6145u);
    // The state read earlier is reused, so the drive keeps its 8 GiB and only the unit changes.
    s.classic.allocationUnit = 0;
    ASSERT_TRUE(m_sim->setState(m_id, s));
    EXPECT_EQ(m_deposit->splitByGeometry(handle, 6ull << 30, units, unit), vorn::kStatusCommunicationFailure);
}

INSTANTIATE_TEST_SUITE_P(ClassicDrives, DepositTest,
                         testing::Values(DriveCase{"4.300", 1}, DriveCase{"4.300", 2}, DriveCase{"5.000", 1},
                                         DriveCase{"5.000", 2}),
                         [](const testing::TestParamInfo<DriveCase>& info) {
                             // Test names may not contain a dot, so the firmware string cannot be
                             // used as it is. The names must also be unique: a second firmware
                             // starting with 4 and having the same type would clash with "R7Type1"
                             // or "R7Type2".
                             return std::string(info.param.firmware[0] == '4' ? "R7" : "R8") + "Type" +
                                    std::to_string(info.param.type);
                         });

}  // namespace
