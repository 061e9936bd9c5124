// Which drives are served, by the program's own drive list and by lists
// given as text, and the ASIC type of firmware versions.
#include "DeviceConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "../user_data/XmlDocument.h"
#include "DebugOutputCapture.h"
#include "DeviceParams.h"
#include "UFDImpl.h"

namespace {

using qh::test::GeneralNodeOf;

// The texts go into the XML unescaped, so they must not contain characters such as an ampersand or
// an angle bracket.
std::wstring Entry(const std::wstring& vendor, const std::wstring& product) {
    return L"<MatchingDevice><VendorSCSIName>" + vendor + L"</VendorSCSIName><ProductSCSIName>" + product +
           L"</ProductSCSIName></MatchingDevice>";
}

std::wstring Document(const std::wstring& entries) {
    return L"<UserData><General><MatchingDevices>" + entries + L"</MatchingDevices></General></UserData>";
}

// Asks for one drive by its vendor and product names; the order of the two matters, as both are
// plain strings.
bool Serves(const CDeviceConfig& config, const wchar_t* vendor, const wchar_t* product) {
    return config.IsMatching(MatchingDeviceCriteria(vendor, product));
}

TEST(DeviceConfigEmbedded, TheProgramsListServesEveryDrive) {
    CDeviceConfig* config = CDeviceConfig::Instance();
    ASSERT_NE(nullptr, config);
    EXPECT_EQ(config, CDeviceConfig::Instance());
    // A single entry that serves every pair behaves like the full wildcard in the tables below.
    // The lower-case "generic" is therefore served as any other name would be, not because it
    // equals the wildcard.
    EXPECT_EQ(1u, config->GetCriteriaCount());
    EXPECT_TRUE(Serves(*config, L"Cobalt", L"Secure Drive"));
    EXPECT_TRUE(Serves(*config, L"", L""));
    EXPECT_TRUE(Serves(*config, L"generic", L"x"));
}

TEST(DeviceConfigText, MatchingTables) {
    struct Drive {
        const wchar_t* vendor;
        const wchar_t* product;
        bool served;
    };
    // Each case builds its own list and asks it about several drives. Together the rows fix these
    // rules: names compare exactly and with case, a vendor wildcard covers that vendor only, and
    // an entry listed twice counts as no match at all.
    struct Case {
        std::wstring entries;
        std::vector<Drive> drives;
    } cases[] = {
        // an empty list serves nothing
        {L"", {{L"ACME", L"DISK", false}, {L"Generic", L"Generic", false}}},
        // every drive
        {Entry(L"Generic", L"Generic"), {{L"ACME", L"DISK", true}, {L"x", L"y", true}}},
        // every product of one vendor
        {Entry(L"ACME", L"Generic"),
         {{L"ACME", L"DISK", true},
          {L"ACME", L"USB KEY", true},
          {L"ACMEX", L"DISK", false},
          {L"acme", L"DISK", false}}},
        // one product only
        {Entry(L"ACME", L"DISK"),
         {{L"ACME", L"DISK", true}, {L"ACME", L"DISK2", false}, {L"ACME", L"disk", false}, {L"BOLT", L"DISK", false}}},
        // the same pair twice serves nothing
        {Entry(L"ACME", L"DISK") + Entry(L"ACME", L"DISK"), {{L"ACME", L"DISK", false}}},
        // a vendor wildcard listed twice is no wildcard, and its pair is not the drive's
        {Entry(L"ACME", L"Generic") + Entry(L"ACME", L"Generic"),
         {{L"ACME", L"DISK", false}, {L"ACME", L"Generic", false}}},
        // the full wildcard listed twice neither
        {Entry(L"Generic", L"Generic") + Entry(L"Generic", L"Generic"),
         {{L"ACME", L"DISK", false}, {L"Generic", L"Generic", false}}},
        // "Generic" as vendor beside a product is a plain pair
        {Entry(L"Generic", L"DISK"),
         {{L"ACME", L"DISK", false}, {L"Generic", L"DISK", true}, {L"Generic", L"KEY", false}}},
        // several entries
        {Entry(L"ACME", L"DISK") + Entry(L"BOLT", L"Generic") + Entry(L"CASK", L"ONE"),
         {{L"ACME", L"DISK", true},
          {L"BOLT", L"ANY", true},
          {L"CASK", L"ONE", true},
          {L"CASK", L"TWO", false},
          {L"DART", L"ONE", false}}},
        // an entry without texts
        {L"<MatchingDevice/>", {{L"", L"", true}, {L"ACME", L"", false}}},
    };
    for (const Case& c : cases) {
        // The reader gets the bare pointer, so the owner has to stay in scope while the reader and
        // the configuration are used.
        auto general = GeneralNodeOf(Document(c.entries).c_str());
        // A typing error in a row's XML stops the test here rather than showing up as a drive that
        // is not served.
        ASSERT_TRUE(general);
        CUserDataReader reader(general.Get());
        CDeviceConfig config(reader);
        for (const Drive& d : c.drives)
            EXPECT_EQ(d.served, Serves(config, d.vendor, d.product))
                << c.entries << L" : " << d.vendor << L"/" << d.product;
    }
}

TEST(DeviceConfigText, NoListServesNothing) {
    // A null node stands for a document without the section. The list is then empty, and even the
    // pair that reads like the wildcard is refused.
    CUserDataReader reader(nullptr);
    CDeviceConfig config(reader);
    EXPECT_EQ(0u, config.GetCriteriaCount());
    EXPECT_FALSE(Serves(config, L"Generic", L"Generic"));
}

TEST(DeviceConfigText, LinesOfARefusedOrExactMatch) {
    auto general = GeneralNodeOf(Document(Entry(L"ACME", L"DISK") + Entry(L"BOLT", L"Generic")).c_str());
    CUserDataReader reader(general.Get());
    // Built before the first capture, so whatever reading the list may write stays out of the
    // compared texts.
    CDeviceConfig config(reader);
    {
        // Each block has its own capture, which starts with an empty text. The captures must not
        // overlap, because the class keeps a single active object.
        qh::test::DebugOutputCapture capture;
        // Without an installed handler the text would stay empty, and the last block, which
        // expects no output, would pass for the wrong reason.
        ASSERT_TRUE(capture.Installed());
        EXPECT_FALSE(Serves(config, L"CASK", L"KEY"));
        EXPECT_EQ(L"IsMatching\nCASK\nKEY\n\nm_criteriaSet.count(mdc) = 0\n", capture.Text());
    }
    {
        qh::test::DebugOutputCapture capture;
        // An exact pair is served too but does write its lines, with a count of 1 where the
        // refused drive had 0.
        EXPECT_TRUE(Serves(config, L"ACME", L"DISK"));
        EXPECT_EQ(L"IsMatching\nACME\nDISK\n\nm_criteriaSet.count(mdc) = 1\n", capture.Text());
    }
    {
        qh::test::DebugOutputCapture capture;
        EXPECT_TRUE(Serves(config, L"BOLT", L"KEY"));  // a wildcard match writes nothing
        EXPECT_EQ(L"", capture.Text());
    }
}

TEST(AsicType, VersionTextThresholds) {
    // Versions compare as texts, not as numbers, and the rows surround the steps at 3.000, 4.300,
    // 5.000, 6.000, 6.200 and 6.509. "4.30" is a prefix of "4.300" and sorts before it, so it
    // gives 1 and not 2; "10.000" sorts before "3.000" and gives 0; "A.000" sorts after the digits
    // and gives 6.
    struct Case {
        const wchar_t* version;
        int asic;
    } cases[] = {
        {L"6.509", 6},  {L"6.600", 6}, {L"9.999", 6},  {L"6.508", 5}, {L"6.200", 5}, {L"6.2", 4},   {L"6.199", 4},
        {L"6.000", 4},  {L"6", 3},     {L"5.999", 3},  {L"5.000", 3}, {L"4.999", 2}, {L"4.300", 2}, {L"4.30", 1},
        {L"4.3", 1},    {L"4.299", 1}, {L"3.000", 1},  {L"3.0", 0},   {L"2.99", 0},  {L"2.010", 0}, {L"1.110", 0},
        {L"10.000", 0}, {L"", 0},      {L"4.300E", 2}, {L"A.000", 6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.asic, CDeviceConfig::AsicTypeFromVersion(c.version)) << c.version;
    // A null version is accepted and falls into the lowest type, like the empty text.
    EXPECT_EQ(0, CDeviceConfig::AsicTypeFromVersion(nullptr));
}

// A drive object with a known firmware version and no family behind it.
vorn::CDeviceParams DriveWithVersion(const wchar_t* version) {
    // The fixed serial number is the same for all drives made here; the tests vary the version
    // only.
    vorn::CDeviceParams params;
    params.setSerialNumber(L"AA00112233445566");
    params.setVersion(vorn::CVersion(version));
    return params;
}

TEST(AsicType, ReadFromTheDrive) {
    // Here the version passes through the drive, which answers with three decimals. That is why
    // "6.2" gives 5, through "6.200", while the same text gives 4 when it is compared directly in
    // the table above.
    struct Case {
        const wchar_t* version;
        int asic;
    } cases[] = {
        {L"6.509", 6},  // "6.509"
        {L"6.2", 5},    // the drive answers "6.200"
        {L"4.3", 2},    // "4.300"
        {L"4.29", 1},   // "4.290"
        {L"3.0", 1},    // "3.000"
        {L"2.01", 0},   // "2.010"
        {L"1.11", 0},   // the drive refuses to give this version
        {L"10.5", 0},   // "10.5" sorts before "3.000"
        {L"4.7E", 0},   // "4.700E" does not fit the five characters read
    };
    CDeviceConfig* config = CDeviceConfig::Instance();
    for (const Case& c : cases) {
        // The handle is made from a pointer to this local object, which must outlive the call. A
        // new device per row keeps one version from leaking into the next.
        vorn::CUFDImpl device(DriveWithVersion(c.version));
        EXPECT_EQ(c.asic, config->GetAsicType(vorn::CUFD(&device))) << c.version;
    }
    EXPECT_EQ(0, config->GetAsicType(vorn::CUFD()));  // an empty handle has no version
}

TEST(AsicType, TraceLines) {
    // Made before the capture starts, so the expected text holds only what is written from the
    // query on.
    vorn::CUFDImpl device(DriveWithVersion(L"4.3"));
    qh::test::DebugOutputCapture capture;
    EXPECT_EQ(2, CDeviceConfig::Instance()->GetAsicType(vorn::CUFD(&device)));
    // The compared text is complete, so an added, missing or reordered line fails the test. The
    // version appears as the drive gives it, 4.300 for the 4.3 set above.
    EXPECT_EQ(
        L"\nBegin:\tCDeviceConfig::GetAsicType()\n\nFirmware Version = 4.300\n\nAsic = 2\n"
        L"\nEnd:\tCDeviceConfig::GetAsicType()\n",
        capture.Text());
}

}  // namespace
