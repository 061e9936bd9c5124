// Which deposit services a classic drive gets by its firmware, and the
// deposit service's pure size arithmetic.

#include "DeviceParams.h"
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

}  // namespace
