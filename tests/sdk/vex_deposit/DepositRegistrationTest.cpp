// Which deposit services a classic drive gets by its firmware, and the
// deposit service's pure size arithmetic.

#include "DeviceParams.h"
#include "DiskUtils.h"
#include "SdkSimSupport.h"
#include "UFDImpl.h"
#include "vex/DepositExtImpl.h"
#include "vex/DepositImpl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<vorn::CUFDImpl> registeredDrive(const wchar_t* firmware) {
    vorn::CDeviceParams params;
    sdktest::Families& f = sdktest::families();
    sdktest::describe(params, L'Q', &f.vex, firmware);
    std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
    EXPECT_TRUE(f.vex.registerAPIs(drive.get()));
    return drive;
}

TEST(DepositRegistration, ServicesFollowTheFirmwareGates) {
    const struct {
        const wchar_t* firmware;
        bool deposit, extension;
    } cases[] = {{L"1.11", true, false}, {L"1.12", false, false}, {L"2.0", false, false}, {L"2.01", false, false},
                 {L"2.51", true, false}, {L"2.72", true, false},  {L"3.00", true, true},  {L"3.5", true, true},
                 {L"4.200", true, true}, {L"4.300", true, true},  {L"5.000", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "firmware " << std::string(c.firmware, c.firmware + wcslen(c.firmware)));
        auto drive = registeredDrive(c.firmware);
        vorn::CVEXAPI* deposit = drive->getService("Deposit API");
        vorn::CVEXAPI* extension = drive->getService("Deposit Extension API");
        EXPECT_EQ(deposit != nullptr, c.deposit);
        EXPECT_EQ(extension != nullptr, c.extension);
        if (deposit) {
            EXPECT_NE(dynamic_cast<vex::CDepositImpl*>(deposit), nullptr);
            EXPECT_EQ(deposit->getData(), drive.get());
        }
        if (extension) {
            EXPECT_NE(dynamic_cast<vex::CDepositExtImpl*>(extension), nullptr);
        }
    }
}

TEST(DepositRegistration, RegisteringAgainKeepsTheFirstObjects) {
    auto drive = registeredDrive(L"4.300");
    vorn::CVEXAPI* first = drive->getService("Deposit API");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(sdktest::families().vex.registerAPIs(drive.get()));
    EXPECT_EQ(drive->getService("Deposit API"), first);
}

TEST(DepositRegistration, ChsCountsSplitIntoAtMost63HeadsOf1022Cylinders) {
    vex::CDepositImpl deposit;
    const struct {
        unsigned long units;
        unsigned int shift;
        bool valid;
    } cases[] = {{1023, 0, true},       {1022, 0, true},  {1031, 0, false}, {1033, 0, false}, {63 * 1022, 0, true},
                 {63 * 1023, 0, false}, {1031, 1, false}, {1, 31, false},   {1, 32, false},   {512, 1, true}};
    for (const auto& c : cases)
        EXPECT_EQ(deposit.isValidChsCount(c.units, c.shift), c.valid) << c.units << " << " << c.shift;
}

TEST(DepositSplit, GeometryFitsTheSmallestSectorsPerTrack) {
    unsigned int s = 0;
    unsigned long long c = 0;
    ASSERT_TRUE(vorn::CDiskUtils::fitGeometry(9, 512, s, c));
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(c, 40u);
    ASSERT_TRUE(vorn::CDiskUtils::fitGeometry(0, 1, s, c));
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(c, 2u);
    // (1229 + 1) x 2 = 2460 = 3 x 820.
    ASSERT_TRUE(vorn::CDiskUtils::fitGeometry(1229, 2048, s, c));
    EXPECT_EQ(s, 3u);
    EXPECT_EQ(c, 820u);
    // (6144 + 1) x 2 = 2 x 5 x 1229: no divisor up to 63 leaves 1022 or fewer.
    EXPECT_FALSE(vorn::CDiskUtils::fitGeometry(6144, 2048, s, c));
}

TEST(DepositSplit, SplitsByFirmwareTable) {
    const unsigned long long unitBytes = 512ull * 512;
    const struct {
        const wchar_t* firmware;
        unsigned long long requested, total;
        unsigned long unit;
        int direction;
        vorn::STATUS status;
        unsigned long long privateUnits, publicUnits;
    } cases[] = {
        // Below 4.30: fitted as 9 and 245 units, then the private side gets
        // its unit back from the public one.
        {L"3.00", 10 * unitBytes, 131072, 512, 0, vorn::kStatusOk, 10, 244},
        // 4.30 to below 4.40: seven units kept apart on the public side.
        {L"4.300", 10 * unitBytes, 131072, 512, 0, vorn::kStatusOk, 10, 239},
        // From 4.40: one unit apart; the whole drive leaves no public side.
        {L"4.70", 10 * unitBytes, 131072, 512, 0, vorn::kStatusOk, 10, 245},
        {L"4.40", 256 * unitBytes, 131072, 512, 0, vorn::kStatusWrongParameters, 0, 0},
        // More than the drive: 100 with both outputs the total.
        {L"4.300", 300 * unitBytes, 131072, 512, 0, vorn::kStatusWrongParameters, 249, 249},
        // 6144 units of 2048 sectors do not fit (6145 x 2 = 2 x 5 x 1229);
        // growing the private side: 6145 (12292 = 28 x 439), 2040 public units
        // (4082 = 26 x 157) and 6152 (12306 = 42 x 293).
        {L"4.300", 6ull << 30, 16777216, 2048, 0, vorn::kStatusOk, 6145, 2040},
        // 4.51: a public part of at most 3 units leaves no private area.
        {L"4.51", 253 * unitBytes, 131072, 512, 0, vorn::kStatusOk, 0, 2},
        // A unit of 0 cannot divide.
        {L"4.300", 10 * unitBytes, 131072, 0, 0, vorn::kStatusCommunicationFailure, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.firmware, c.firmware + wcslen(c.firmware)) << " "
                                        << c.requested << " of " << c.total);
        unsigned long long p = 0, q = 0;
        EXPECT_EQ(vorn::CDiskUtils::splitDepositSize(c.requested, c.total, c.unit, vorn::CVersion(c.firmware), p, q,
                                                     c.direction),
                  c.status);
        EXPECT_EQ(p, c.privateUnits);
        EXPECT_EQ(q, c.publicUnits);
    }
}

}  // namespace
