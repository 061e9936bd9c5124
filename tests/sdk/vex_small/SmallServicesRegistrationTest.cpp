// Which services a classic drive gets by its firmware and a plain disk
// always, and what the copies of the configuration, direct-communication and
// cookie services keep.

#include "DeviceParams.h"
#include "SdkSimSupport.h"
#include "UFDImpl.h"
#include "any/UtilsImpl.h"
#include "vex/CDImpl.h"
#include "vex/ConfigImpl.h"
#include "vex/CookieImplVex.h"
#include "vex/CryptoImpl.h"
#include "vex/DepositExtImpl.h"
#include "vex/DepositImpl.h"
#include "vex/DirectCommunicationImpl.h"
#include "vex/TwinImpl.h"
#include "vex/UtilsImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// The same traits describe the drive and register its services, so both belong to one family. A
// failed registration is noted, but the drive is still returned. Keep it alive while its services
// are used, as their getData() points back to it.
std::unique_ptr<vorn::CUFDImpl> registeredDrive(const wchar_t* firmware,
                                                vorn::CVendorDeviceTraits* traits = &sdktest::families().vex) {
    vorn::CDeviceParams params;
    sdktest::describe(params, L'Q', traits, firmware);
    std::unique_ptr<vorn::CUFDImpl> drive(new vorn::CUFDImpl(params));
    EXPECT_TRUE(traits->registerAPIs(drive.get()));
    return drive;
}

// type_info cannot be copied, so its address is kept; the object lives until the program ends.
struct Service {
    const char* name;
    const std::type_info* cls;
};

const Service kUtils{"Utils API", &typeid(vex::CUtilsImpl)};
const Service kConfig{"Config API", &typeid(vex::CConfigImpl)};
const Service kTwin{"Twin API", &typeid(vex::CTwinImpl)};
const Service kCD{"CD API", &typeid(vex::CCDImpl)};
const Service kDeposit{"Deposit API", &typeid(vex::CDepositImpl)};
const Service kDirect{"Direct Communication API", &typeid(vex::CDirectCommunicationImpl)};
const Service kCookie{"Cookie API", &typeid(vex::CCookieImplVex)};
const Service kCrypto{"Crypto API", &typeid(vex::CCryptoImpl)};
const Service kExtension{"Deposit Extension API", &typeid(vex::CDepositExtImpl)};
// Asked of each drive, so that services that should be missing are looked for too. It copies the
// constants above, so it has to stay below them.
const Service kAll[] = {kUtils, kConfig, kTwin, kCD, kDeposit, kDirect, kCookie, kCrypto, kExtension};

TEST(ServiceRegistration, EachFamilyAndFirmwareGetsExactlyItsServices) {
    // Each list grows from the one before: 5 services from "2.51", 7 from "3.00" and 9 from
    // "4.300", which is the whole of kAll.
    const std::vector<Service> from251 = {kUtils, kConfig, kDirect, kCookie, kDeposit};
    std::vector<Service> from30 = from251;
    from30.push_back(kCrypto);
    from30.push_back(kExtension);
    std::vector<Service> from43 = from30;
    from43.push_back(kCD);
    from43.push_back(kTwin);
    // The sets do not simply grow with the version: "1.11" has the deposit, CD and twin services,
    // "2.0" has none of them, the deposit service is back at "2.51" and the other two at "4.300".
    const struct {
        const wchar_t* firmware;
        bool plainDisk;
        std::vector<Service> services;
    } cases[] = {
        {L"1.11", false, {kUtils, kConfig, kTwin, kCD, kDeposit}},
        {L"2.0", false, {kUtils, kConfig, kDirect}},
        {L"2.01", false, {kUtils, kConfig, kDirect, kCookie}},
        {L"2.51", false, from251},
        {L"2.72", false, from251},
        {L"3.00", false, from30},
        {L"3.5", false, from30},
        {L"4.200", false, from30},
        {L"4.300", false, from43},
        {L"5.000", false, from43},
        // A plain disk reads "0.00": the plain-disk utilities and direct
        // communication whatever the firmware gates say.
        {L"0.00", true, {{"Utils API", &typeid(any::CUtilsImpl)}, kDirect}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.plainDisk ? "plain disk " : "firmware ")
                                        << std::string(c.firmware, c.firmware + wcslen(c.firmware)));
        auto drive =
            registeredDrive(c.firmware, c.plainDisk ? static_cast<vorn::CVendorDeviceTraits*>(&sdktest::families().any)
                                                    : &sdktest::families().vex);
        // The size check catches an extra service whose name is not in kAll; the loop below
        // catches a wrong name or class.
        EXPECT_EQ(drive->apis().size(), c.services.size());
        for (const Service& known : kAll) {
            // Names are compared as text, and the expected class is taken from the case rather
            // than from kAll: a plain disk answers to "Utils API" with any::CUtilsImpl, not
            // vex::CUtilsImpl.
            const Service* expected = nullptr;
            for (const Service& s : c.services)
                if (std::string(s.name) == known.name) expected = &s;
            SCOPED_TRACE(known.name);
            vorn::CVEXAPI* api = drive->getService(known.name);
            if (expected == nullptr) {
                EXPECT_EQ(api, nullptr);
                continue;
            }
            ASSERT_NE(api, nullptr);
            // typeid of the dereferenced pointer gives the object's run-time class, so a derived
            // class would fail here, where a dynamic_cast would let it pass. A null pointer would
            // throw, hence the ASSERT before it.
            EXPECT_EQ(typeid(*api), *expected->cls);
            EXPECT_EQ(api->getData(), drive.get());
        }
    }
}

// Neighbouring versions pin the two gates: direct communication is missing at "1.11" and there at
// "1.12", cookies are missing at "2.0" and there at "2.01".
TEST(SmallServicesRegistration, ServicesFollowTheFirmwareGates) {
    const struct {
        const wchar_t* firmware;
        bool direct, cookie;
    } cases[] = {{L"1.11", false, false}, {L"1.12", true, false}, {L"2.0", true, false}, {L"2.01", true, true},
                 {L"2.51", true, true},   {L"2.72", true, true},  {L"3.00", true, true}, {L"3.5", true, true},
                 {L"4.200", true, true},  {L"4.300", true, true}, {L"5.000", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "firmware " << std::string(c.firmware, c.firmware + wcslen(c.firmware)));
        auto drive = registeredDrive(c.firmware);
        vorn::CVEXAPI* config = drive->getService("Config API");
        vorn::CVEXAPI* direct = drive->getService("Direct Communication API");
        vorn::CVEXAPI* cookie = drive->getService("Cookie API");
        ASSERT_NE(config, nullptr);
        EXPECT_NE(dynamic_cast<vex::CConfigImpl*>(config), nullptr);
        EXPECT_EQ(config->getData(), drive.get());
        EXPECT_EQ(direct != nullptr, c.direct);
        EXPECT_EQ(cookie != nullptr, c.cookie);
        if (direct) {
            EXPECT_NE(dynamic_cast<vex::CDirectCommunicationImpl*>(direct), nullptr);
        }
        if (cookie) {
            vex::CCookieImplVex* vexCookie = dynamic_cast<vex::CCookieImplVex*>(cookie);
            ASSERT_NE(vexCookie, nullptr);
            EXPECT_EQ(vexCookie->getLockPrefix(), L"__VEX_SDK_COOKIE_IMPL_LOCK__");
            EXPECT_EQ(vexCookie->getData(), drive.get());
        }
    }
}

// A second registration has to succeed without replacing anything, since callers may hold pointers
// from the first one.
TEST(SmallServicesRegistration, RegisteringAgainKeepsTheFirstObjects) {
    auto drive = registeredDrive(L"4.300");
    vorn::CVEXAPI* config = drive->getService("Config API");
    vorn::CVEXAPI* direct = drive->getService("Direct Communication API");
    vorn::CVEXAPI* cookie = drive->getService("Cookie API");
    EXPECT_TRUE(sdktest::families().vex.registerAPIs(drive.get()));
    EXPECT_EQ(drive->getService("Config API"), config);
    EXPECT_EQ(drive->getService("Direct Communication API"), direct);
    EXPECT_EQ(drive->getService("Cookie API"), cookie);
}

// This firmware has a deposit service but no cookie service, so both hint calls have to end in an
// error status.
TEST(SmallServicesRegistration, Firmware111HasNoCookiesForTheHint) {
    auto drive = registeredDrive(L"1.11");
    vex::CDepositImpl* deposit = dynamic_cast<vex::CDepositImpl*>(drive->getService("Deposit API"));
    ASSERT_NE(deposit, nullptr);
    wchar_t hint[40];
    EXPECT_EQ(deposit->getHint(hint), vorn::kStatusErrorOccured);
    EXPECT_EQ(deposit->setHint(L"h", true), vorn::kStatusErrorOccured);
}

// kStatusOk from openHandle() or getSecureSession() is no proof of an open handle or session:
// without a drive both return it and leave nothing open, so callers have to look at isHandleOpen()
// or request.session. Closing what was not opened is fine too.
TEST(SmallServicesRegistration, DirectCommunicationWithoutADriveOpensNothing) {
    vex::CDirectCommunicationImpl direct;
    EXPECT_EQ(direct.openHandle(0), vorn::kStatusOk);
    EXPECT_FALSE(direct.isHandleOpen());
    vex::CSecureSessionRequest request;
    EXPECT_EQ(direct.getSecureSession(request), vorn::kStatusOk);
    EXPECT_EQ(request.session, nullptr);
    EXPECT_FALSE(direct.isSessionOpen());
    EXPECT_EQ(direct.closeHandle(), vorn::kStatusOk);
    vex::CConfigImpl config;
    // The 7 is a marker: unlike the direct service, the configuration service reports that it has
    // no drive, and it must leave the output as it was.
    unsigned int flags = 7;
    EXPECT_EQ(config.getConfigurationFlags(flags), vorn::kStatusNotConnected);
    EXPECT_EQ(flags, 7u);
}

TEST(SmallServicesRegistration, TheTokenKeyIsMd5OfTheSerialNumbersUtf16Text) {
    // MD5 of the UTF-16LE bytes of "0123456789ABCDEF", pinned: a different
    // derivation would lose every stored token.
    const unsigned char expected[16] = {0xb9, 0x46, 0x87, 0x48, 0x23, 0x7e, 0x8e, 0xcd,
                                        0x1e, 0xd4, 0x00, 0x67, 0x21, 0x82, 0x8a, 0x16};
    unsigned char key[16] = {0};
    // The 16 characters give 32 input bytes, "0" being 30 00 and "A" 41 00. The result fills the
    // 16 bytes that the caller supplies.
    vex::CCookieImplVex::deriveTokenKey(L"0123456789ABCDEF", key);
    EXPECT_EQ(0, memcmp(key, expected, 16));
}

}  // namespace
