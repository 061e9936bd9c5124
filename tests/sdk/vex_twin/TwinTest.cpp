// The classic twin service against simulated classic drives R7 ("4.300") and
// R8 ("5.000") in configuration types 1 and 2, and "1.11": the device id
// made for a host with the password, a trusted login and logout with it, the
// refusals counted by the drive, the counters and the layout switch.

#include "DepositConfig.h"
#include "DeviceHandle.h"
#include "LogCapture.h"
#include "SessionTestSupport.h"
#include "StatusCallback.h"
#include "vex/DepositImpl.h"
#include "vex/TwinImpl.h"

#include "sim/KeyValueFile.h"
#include "sim/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using sstest::Bytes;

struct DriveCase {
    const char* firmware;
    uint32_t type;
};

// The status starts at -1 and both counters at 0, so a call that never reports is told from one
// that reports success. The counters are plain ints: read them once no other thread can still
// report.
class Reports : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS value) override {
        status = value;
        ++done;
    }
    void onError(vorn::STATUS value, const wchar_t*) override {
        status = value;
        ++errors;
    }
    int done = 0, errors = 0;
    vorn::STATUS status = -1;
};

// The 14 bytes are 112 bits, cut into 16 groups of 7. Each group fills the upper seven bits of an
// output byte and bit 0 stays clear, which is why 0xFF bytes become 0xFE.
TEST(TwinPcId, ExpandsSevenBitsPerByte) {
    vex::CTwinImpl twin;
    const struct {
        Bytes pcId, expanded;
    } cases[] = {
        {Bytes(14, 0xFF), Bytes(16, 0xFE)},
        {Bytes(14, 0x00), Bytes(16, 0x00)},
        {[] {
             Bytes b(14, 0);
             b[0] = 0x80;
             return b;
         }(),
         [] {
             Bytes b(16, 0);
             b[0] = 0x80;
             return b;
         }()},
        // 0x01 0x80: bits 7 and 8 open the second group (1100000).
        {[] {
             Bytes b(14, 0);
             b[0] = 0x01;
             b[1] = 0x80;
             return b;
         }(),
         [] {
             Bytes b(16, 0);
             // 1100000 moved up by one bit is 11000000, or 0xC0.
             b[1] = 0xC0;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        // The 0x55 filling occurs in no expected result, so a byte left unwritten shows.
        Bytes out(16, 0x55);
        EXPECT_EQ(twin.expandPCID(c.pcId.data(), out.data()), vorn::kStatusOk);
        EXPECT_EQ(out, c.expanded);
    }
    EXPECT_EQ(twin.expandPCID(nullptr, nullptr), vorn::kStatusWrongParameters);
}

// plug() has to come first: it sets the drive and both service pointers, which createArea() and
// loggedIn() use. failedAttempts() and storedTwinId() read what the simulator keeps, so the SDK's
// answers are checked against the drive.
class TwinTest : public sstest::SessionTest, public testing::WithParamInterface<DriveCase> {
protected:
    void plug() {
        m_drive = classicDrive(m_id.c_str(), GetParam().firmware, GetParam().type);
        ASSERT_TRUE(m_drive);
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        m_twin = dynamic_cast<vex::CTwinImpl*>(m_drive->getService("Twin API"));
        m_deposit = dynamic_cast<vex::CDepositImpl*>(m_drive->getService("Deposit API"));
        ASSERT_NE(m_twin, nullptr);
        ASSERT_NE(m_deposit, nullptr);
    }
    void createArea() {
        vorn::CDepositConfigRemovable config;
        config.setSize(4ull << 20);
        config.setPassword(L"secret");
        vorn::CDeviceHandle handle(m_drive.get());
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        ASSERT_EQ(m_deposit->configureDeposit(handle, config, nullptr), vorn::kStatusOk);
    }
    bool loggedIn() {
        bool open = false;
        EXPECT_EQ(m_deposit->isLoggedIn(open), vorn::kStatusOk);
        return open;
    }
    uint32_t failedAttempts() {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(m_id, s));
        return s.classic.failedAttempts;
    }
    // The device id the drive keeps for the host.
    Bytes storedTwinId(const Bytes& pcId) {
        Bytes expanded(16, 0);
        m_twin->expandPCID(pcId.data(), expanded.data());
        sim::KeyValueFile f;
        std::vector<uint8_t> id;
        EXPECT_TRUE(f.load(m_sim->folder(m_id) + L"\\twins.ini"));
        // The drive's file names the host by the first 14 of the 16 expanded bytes, so the key is
        // "twin." and 28 hex digits.
        EXPECT_TRUE(sim::fromHex(f.get("twin." + sim::toHex(expanded.data(), 14)), id));
        return Bytes(id.begin(), id.end());
    }
    // Counts since the log was last cleared, so a test clears it just before the step it measures.
    int count(int opcode) {
        int n = 0;
        for (int op : vendorOpcodes(m_id.c_str())) n += op == opcode;
        return n;
    }

    std::wstring m_id = L"tw";
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    vex::CTwinImpl* m_twin = nullptr;
    vex::CDepositImpl* m_deposit = nullptr;
};

// The steps build on each other. One wrong password counts 1 and the right one resets it to 0; a
// wrong id and a wrong host count 1 and 2, and the good login resets the counter again.
TEST_P(TwinTest, TrustIsCreatedWithThePasswordAndOpensWithoutIt) {
    plug();
    const Bytes pcId = sdktest::pattern(14, 9);
    // No lengths are passed, so the caller supplies 14 bytes of host id and room for 64 bytes of
    // twin id.
    Bytes twinId(64, 0);
    EXPECT_EQ(m_twin->trustLogin(pcId.data(), twinId.data()), vorn::kStatusWrongState) << "no private area";
    createArea();

    // A wrong password is counted and gives no id.
    EXPECT_EQ(m_twin->setUserPassword(L"wrong", pcId.data(), twinId.data()), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(failedAttempts(), 1u);
    m_sim->clearLog(m_id);
    ASSERT_EQ(m_twin->setUserPassword(L"secret", pcId.data(), twinId.data()), vorn::kStatusOk);
    EXPECT_EQ(failedAttempts(), 0u);
    EXPECT_EQ(twinId, storedTwinId(pcId));
    // The password block and the id travel encrypted.
    Bytes block(16, 0);
    // This is the plain block: the password padded with zeros to 16 bytes. The second half of the
    // 32 bytes sent must differ from it.
    std::memcpy(block.data(), "secret", 6);
    const sim::LogRecord set = vendorRecord(m_id.c_str(), 0x300);
    ASSERT_EQ(set.dataOut.size(), 32u);
    EXPECT_NE(Bytes(set.dataOut.begin() + 16, set.dataOut.end()), block);
    EXPECT_NE(vendorRecord(m_id.c_str(), 0x303).dataIn, twinId);
    EXPECT_EQ(count(0x352), 1);

    // A wrong device id is counted and leaves the drive public.
    Bytes wrong = twinId;
    wrong[10] ^= 1;
    EXPECT_EQ(m_twin->trustLogin(pcId.data(), wrong.data()), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(failedAttempts(), 1u);
    EXPECT_FALSE(loggedIn());
    // The right id from another host is refused as well, so an id is bound to the host it was made
    // for.
    const Bytes otherPc = sdktest::pattern(14, 10);
    EXPECT_EQ(m_twin->trustLogin(otherPc.data(), twinId.data()), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(failedAttempts(), 2u);

    ASSERT_EQ(m_twin->trustLogin(pcId.data(), twinId.data()), vorn::kStatusOk);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(failedAttempts(), 0u);
    m_sim->clearLog(m_id);
    // Logging in twice is kStatusOk, not kStatusAlreadyInState, and the same holds for logging out
    // twice below.
    EXPECT_EQ(m_twin->trustLogin(pcId.data(), twinId.data()), vorn::kStatusOk);
    EXPECT_EQ(count(0x304), 0) << "already open: nothing sent";

    ASSERT_EQ(m_twin->trustLogout(), vorn::kStatusOk);
    EXPECT_FALSE(loggedIn());
    m_sim->clearLog(m_id);
    EXPECT_EQ(m_twin->trustLogout(), vorn::kStatusOk);
    EXPECT_EQ(count(0x304), 0);
    // The password still opens it.
    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
}

TEST_P(TwinTest, CountersAndDelayAreTheDrives) {
    plug();
    createArea();
    EXPECT_EQ(m_deposit->enterSafePartition(L"nope", false), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(m_deposit->enterSafePartition(L"nope", false), vorn::kStatusCommunicationFailure);
    // The two wrong passwords give a current count of 2 out of 10; the 99 shows that the delay of
    // 4 was written by the call.
    unsigned long current = 0, maximum = 0, delay = 99;
    ASSERT_EQ(m_twin->getNOA(current, maximum), vorn::kStatusOk);
    EXPECT_EQ(current, 2u);
    EXPECT_EQ(maximum, 10u);
    ASSERT_EQ(m_twin->getNextNoaDelay(delay), vorn::kStatusOk);
    EXPECT_EQ(delay, 4u);
    const bool gen5 = std::string(GetParam().firmware) == "5.000";
    EXPECT_EQ(m_twin->getNextNoaDelayGen5(delay), gen5 ? vorn::kStatusOk : vorn::kStatusNotSupported);
}

TEST_P(TwinTest, TheLayoutAlreadyAsAskedIsOneWithNothingWritten) {
    if (GetParam().type == 3) GTEST_SKIP() << "no layout to switch";
    plug();
    Reports reports;
    m_sim->clearLog(m_id);
    // The first argument is 1 for type 1 and 0 for type 2, which asks for the layout the drive
    // already has. kStatusAlreadyInState counts as done, not as an error.
    EXPECT_EQ(m_twin->configureSecure(GetParam().type == 1 ? 1 : 0, 0, &reports), vorn::kStatusAlreadyInState);
    EXPECT_EQ(reports.done, 1);
    EXPECT_EQ(reports.errors, 0);
    EXPECT_EQ(reports.status, vorn::kStatusAlreadyInState);
    EXPECT_EQ(count(0x361), 0);
    // Without a callback the asynchronous form could not report its result, so it is refused at
    // once.
    EXPECT_EQ(m_twin->configureSecureAsync(1, 0, nullptr), vorn::kStatusWrongParameters);
}

TEST_P(TwinTest, NoTwinIdOrPasswordReachesTheLog) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    // The capture is one shared instance and may hold lines of earlier tests.
    log.clear();
    plug();
    createArea();
    const Bytes pcId = sdktest::pattern(14, 9);
    Bytes twinId(64, 0);
    ASSERT_EQ(m_twin->setUserPassword(L"secret", pcId.data(), twinId.data()), vorn::kStatusOk);
    ASSERT_EQ(m_twin->trustLogin(pcId.data(), twinId.data()), vorn::kStatusOk);
    ASSERT_EQ(m_twin->trustLogout(), vorn::kStatusOk);
    // A search for the first 8 bytes as 16 hex digits also finds a longer dump in that format.
    const std::string hex = sim::toHex(twinId.data(), 8);
    for (const std::wstring& secret : {std::wstring(L"secret"), std::wstring(hex.begin(), hex.end())})
        EXPECT_FALSE(log.contains(secret.c_str())) << std::string(secret.begin(), secret.end());
}

INSTANTIATE_TEST_SUITE_P(ClassicDrives, TwinTest,
                         testing::Values(DriveCase{"4.300", 1}, DriveCase{"4.300", 2}, DriveCase{"5.000", 1},
                                         DriveCase{"5.000", 2}, DriveCase{"1.11", 3}),
                         [](const testing::TestParamInfo<DriveCase>& info) {
                             const std::string f = info.param.firmware;
                             // Test names may not hold dots, so the drives become V111, R7 and R8,
                             // as in "R7Type2". The std::string in the first branch makes the
                             // whole conditional a std::string, which the + needs.
                             return (f == "1.11"   ? std::string("V111")
                                     : f[0] == '4' ? "R7"
                                                   : "R8") +
                                    "Type" + std::to_string(info.param.type);
                         });

}  // namespace
