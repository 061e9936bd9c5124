// The process's settings reader and device criteria over a fixture document
// embedded in place of the program's own.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceConfig.h"
#include "UserDataReader.h"

namespace {

TEST(UserDataFixture, EveryKeyOfTheEmbeddedFixture) {
    CUserDataReader* reader = CUserDataReader::Instance();
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(24, reader->GetPasswordMaxLength());
    EXPECT_EQ(6, reader->GetPasswordMinLength());
    EXPECT_EQ(2, reader->GetPasswordMaxNOANotify());
    EXPECT_FALSE(reader->GetPasswordIsAlpha());
    EXPECT_EQ(2, reader->GetPasswordVerifyType());
    EXPECT_EQ(20, reader->GetHintMaxLength());
    // UTF-8 in the document arrives as UTF-16.
    EXPECT_STREQ(
        L"Coffre s\x00E9"
        L"curis\x00E9 \x4FDD\x9669",
        reader->GetInstallFolderName());
}

TEST(UserDataFixture, TheProcessCriteriaComeFromTheFixture) {
    CDeviceConfig* config = CDeviceConfig::Instance();
    ASSERT_NE(nullptr, config);
    EXPECT_EQ(config, CDeviceConfig::Instance());
    EXPECT_EQ(5u, config->GetCriteriaCount());
    config->Load();  // once per process: nothing is added again
    EXPECT_EQ(5u, config->GetCriteriaCount());

    struct Case {
        const wchar_t* vendor;
        const wchar_t* product;
        bool served;
    } cases[] = {
        {L"ACME", L"DISK", true},           // every product of ACME
        {L"ACME", L"Anything else", true},  //
        {L"ACME", L"", true},               //
        {L"acme", L"DISK", false},          // vendors compare case-sensitively
        {L"Bolt", L"DISK", false},          // listed twice: serves nothing
        {L"Bolt", L"KEY", true},            // listed once
        {L"Bolt", L"key", false},           // products compare case-sensitively
        {L"Bolt", L"KEY2", false},          //
        {L"Generic", L"Flash Disk", true},  // a literal pair, listed once
        {L"Other", L"Flash Disk", false},   // "Generic" as vendor is no wildcard
        {L"Generic", L"Generic", false},    // not listed
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.served, config->IsMatching(MatchingDeviceCriteria(c.vendor, c.product)))
            << c.vendor << L"/" << c.product;
}

}  // namespace
