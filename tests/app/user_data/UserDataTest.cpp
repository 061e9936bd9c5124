// Settings of the application read from the embedded customisation document
// and from documents given as text.
#include "UserDataReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../device_config/DebugOutputCapture.h"
#include "GUIFontInfo.h"
#include "XmlDocument.h"

namespace {

using qh::test::GeneralNodeOf;

// The fragment goes in unescaped, so it must be well-formed markup by itself. Controls is placed
// beside General, so every parsed document also has an element outside the node that the reader is
// given. Callers use c_str() on the returned temporary inside the same full expression as the
// GeneralNodeOf call, which keeps the text alive until parsing is done.
std::wstring Document(const std::wstring& general) {
    return L"<?xml version=\"1.0\"?><UserData><General>" + general + L"</General><Controls/></UserData>";
}

// A copy of one entry's two texts that outlives the entry itself. The equality is exact and
// case-sensitive, so ACME and acme count as different, and it lets whole vectors be compared in
// one expectation.
struct Pair {
    std::wstring vendor;
    std::wstring product;
    bool operator==(const Pair& other) const { return vendor == other.vendor && product == other.product; }
};

// Walks a fresh iterator until GetNextMatchingDevice returns null and keeps the entries in the
// order they come, duplicates included. A reader without entries gives an empty vector.
std::vector<Pair> AllEntries(const CUserDataReader& reader) {
    std::vector<Pair> entries;
    CMatchingDevicesIterator it = reader.GetMatchingDevices();
    while (MatchingDeviceCriteria* entry = reader.GetNextMatchingDevice(it)) {
        // The caller owns each returned entry. Taking it over at once frees it at the end of the
        // pass, even when the loop is left early.
        std::unique_ptr<MatchingDeviceCriteria> owned(entry);
        // Both texts are copied into the pair here, because the pointers they are read through die
        // with the entry when the pass ends.
        entries.push_back({(LPCWSTR)owned->m_strVendor, (LPCWSTR)owned->m_strProduct});
        // An iterator that never reached its end would otherwise hang the run. The loop stops at
        // 101 entries, and the comparison in the calling test then fails.
        if (entries.size() > 100) break;
    }
    return entries;
}

TEST(UserDataEmbedded, EveryKeyOfTheProgramsDocument) {
    CUserDataReader* reader = CUserDataReader::Instance();
    ASSERT_NE(nullptr, reader);
    // A second call must hand back the same object, so the tests of the embedded document all
    // share one reader.
    EXPECT_EQ(reader, CUserDataReader::Instance());
    EXPECT_EQ(16, reader->GetPasswordMaxLength());
    EXPECT_EQ(1, reader->GetPasswordMinLength());
    EXPECT_EQ(3, reader->GetPasswordMaxNOANotify());
    EXPECT_TRUE(reader->GetPasswordIsAlpha());
    EXPECT_EQ(0, reader->GetPasswordVerifyType());
    EXPECT_EQ(32, reader->GetHintMaxLength());
    EXPECT_STREQ(L"Quillhaven", reader->GetInstallFolderName());
    // The program's own document leaves the device wait out.
    EXPECT_EQ(25000, reader->GetDeviceWaitTime());
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ((std::vector<Pair>{{L"Generic", L"Generic"}}), AllEntries(*reader));
}

TEST(UserDataEmbedded, LoadingSetsTheDefaultFont) {
    // Called only for its effect: the document has to be loaded before the default font is read,
    // and this makes the test independent of whether another one ran first.
    CUserDataReader::Instance();
    LOGFONTW font = CGUIFontInfo::GetDefault();
    EXPECT_STREQ(L"Tahoma", font.lfFaceName);
    // A negative lfHeight asks for a character height, while a positive one would ask for a cell
    // height, so the sign matters as much as the number.
    EXPECT_EQ(-11, font.lfHeight);
    EXPECT_EQ(0, font.lfWidth);
    EXPECT_EQ(400, font.lfWeight);
    EXPECT_EQ(0, font.lfItalic);
    EXPECT_EQ(0, font.lfUnderline);
    EXPECT_EQ(0, font.lfStrikeOut);
    EXPECT_EQ(0, font.lfCharSet);
    EXPECT_EQ(1, font.lfOutPrecision);
    EXPECT_EQ(2, font.lfClipPrecision);
    EXPECT_EQ(3, font.lfQuality);
    EXPECT_EQ(0x22, font.lfPitchAndFamily);
}

TEST(UserDataEmbedded, SectionsAreFoundBelowGeneral) {
    CUserDataReader* reader = CUserDataReader::Instance();
    EXPECT_TRUE(reader->GetSection(L"PasswordConfiguration"));
    EXPECT_TRUE(reader->GetSection(L"MatchingDevice"));  // a descendant search, not only children
    EXPECT_FALSE(reader->GetSection(L"Controls"));       // beside General, not below it
    EXPECT_FALSE(reader->GetSection(L"NoSuchSection"));
}

// FromString must take the whole text or nothing. Blanks, tabs and line ends around the number are
// allowed, but "12abc" and "1 2" fail although they begin with digits. The largest int,
// 2147483647, is still read, and one more is refused rather than wrapped.
TEST(FromString, IntegerTexts) {
    struct Case {
        const wchar_t* text;
        bool read;
        int value;
    } cases[] = {
        {L"16", true, 16},          {L"0", true, 0},       {L"-3", true, -3},
        {L"+7", true, 7},           {L"  42", true, 42},   {L"42  ", true, 42},
        {L"\t5\r\n", true, 5},      {L"", false, 99},      {L"   ", false, 99},
        {L"abc", false, 99},        {L"12abc", false, 99}, {L"1 2", false, 99},
        {L"0x10", false, 99},       {L"3.5", false, 99},   {L"2147483647", true, 2147483647},
        {L"2147483648", false, 99},
    };
    for (const Case& c : cases) {
        // Set again for each case, so a failed read can be seen to leave the target alone: for
        // "12abc" the value must still be 99, not a half-read 12.
        int value = 99;
        EXPECT_EQ(c.read, FromString<int>(c.text, value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
}

// Every value here differs from the one in the program's embedded document, for example 24 against
// 16 for the longest password, so a reader that looked at the wrong document would fail.
TEST(UserDataText, EveryKeyOfAGivenDocument) {
    auto general = GeneralNodeOf(
        Document(
            L"<PasswordConfiguration><PasswordMaxLength>24</PasswordMaxLength><PasswordMinLength>4</PasswordMinLength>"
            L"<PasswordMaxNOANotify>5</PasswordMaxNOANotify><PasswordIsAlpha>0</PasswordIsAlpha>"
            L"<PasswordVerifyType>2</PasswordVerifyType><HintMaxLength>20</HintMaxLength></PasswordConfiguration>"
            L"<CustomizationSettings><InstallFolderName>Cobalt Vault</InstallFolderName></CustomizationSettings>"
            L"<MatchingDevices><MatchingDevice><VendorSCSIName>ACME</VendorSCSIName>"
            L"<ProductSCSIName>DISK</ProductSCSIName></MatchingDevice>"
            L"<MatchingDevice><VendorSCSIName>Bolt</VendorSCSIName><ProductSCSIName>Generic</ProductSCSIName>"
            L"</MatchingDevice></MatchingDevices>")
            .c_str());
    // Stops here when parsing failed. A reader built on a null node is legal and returns defaults,
    // which would look like wrong settings instead of a bad document.
    ASSERT_TRUE(general);
    // The node is held by a local declared before the reader, so it is released only after the
    // reader is gone.
    CUserDataReader reader(general.Get());
    EXPECT_EQ(24, reader.GetPasswordMaxLength());
    EXPECT_EQ(4, reader.GetPasswordMinLength());
    EXPECT_EQ(5, reader.GetPasswordMaxNOANotify());
    EXPECT_FALSE(reader.GetPasswordIsAlpha());
    EXPECT_EQ(2, reader.GetPasswordVerifyType());
    EXPECT_EQ(20, reader.GetHintMaxLength());
    EXPECT_STREQ(L"Cobalt Vault", reader.GetInstallFolderName());
    // The entries must come in document order, since the vectors are compared position by
    // position.
    EXPECT_EQ((std::vector<Pair>{{L"ACME", L"DISK"}, {L"Bolt", L"Generic"}}), AllEntries(reader));
}

// Each row gives the General content and the three results that vary. A number that can't be read
// counts as 0, so "1x" gives false for the alpha flag, while "-1" is read and gives true.
TEST(UserDataText, MissingAndOddValuesGiveTheDefaults) {
    struct Case {
        const wchar_t* general;
        int maxLength;
        bool isAlpha;
        const wchar_t* folder;
    } cases[] = {
        // no sections at all
        {L"", 0, false, L"Brimsel"},
        // empty elements
        {L"<PasswordConfiguration><PasswordMaxLength/><PasswordIsAlpha></PasswordIsAlpha></PasswordConfiguration>"
         L"<CustomizationSettings><InstallFolderName/></CustomizationSettings>",
         0, false, L"Brimsel"},
        // texts that are not numbers; a section without the folder name
        {L"<PasswordConfiguration><PasswordMaxLength>sixteen</PasswordMaxLength>"
         L"<PasswordIsAlpha>1x</PasswordIsAlpha></PasswordConfiguration><CustomizationSettings/>",
         0, false, L"Brimsel"},
        // white space around numbers; any non-zero number is true
        {L"<PasswordConfiguration><PasswordMaxLength> 12 </PasswordMaxLength>"
         L"<PasswordIsAlpha>-1</PasswordIsAlpha></PasswordConfiguration>"
         L"<CustomizationSettings><InstallFolderName>Vault \x00C9t\x00E9 \x4FDD\x9669</InstallFolderName>"
         L"</CustomizationSettings>",
         12, true, L"Vault \x00C9t\x00E9 \x4FDD\x9669"},
        // keys outside their sections are not read
        {L"<PasswordMaxLength>8</PasswordMaxLength><InstallFolderName>Loose</InstallFolderName>", 0, false, L"Brimsel"},
    };
    for (const Case& c : cases) {
        auto general = GeneralNodeOf(Document(c.general).c_str());
        ASSERT_TRUE(general) << c.general;
        CUserDataReader reader(general.Get());
        EXPECT_EQ(c.maxLength, reader.GetPasswordMaxLength()) << c.general;
        // No row sets the minimum length or the hint length, so both must stay 0 even where their
        // section exists and holds other keys.
        EXPECT_EQ(0, reader.GetPasswordMinLength()) << c.general;
        EXPECT_EQ(0, reader.GetHintMaxLength()) << c.general;
        EXPECT_EQ(c.isAlpha, reader.GetPasswordIsAlpha()) << c.general;
        EXPECT_STREQ(c.folder, reader.GetInstallFolderName()) << c.general;
    }
}

// Two different paths lead to the 25000 default. "0" and "-5000" are valid numbers but not
// positive, while "5s", "soon" and 99999999999, which is too large for an int, are not read at
// all. The smallest accepted wait is 1.
TEST(UserDataText, DeviceWaitTimeInMillisecondsOnlyWhenPositive) {
    struct Case {
        const wchar_t* general;
        int wait;
    } cases[] = {
        {L"<CustomizationSettings><DeviceWaitTime>3000</DeviceWaitTime></CustomizationSettings>", 3000},
        {L"<CustomizationSettings><DeviceWaitTime> 1 </DeviceWaitTime></CustomizationSettings>", 1},
        {L"<CustomizationSettings><DeviceWaitTime>2147483647</DeviceWaitTime></CustomizationSettings>", 2147483647},
        {L"", 25000},
        {L"<CustomizationSettings><InstallFolderName>X</InstallFolderName></CustomizationSettings>", 25000},
        {L"<CustomizationSettings><DeviceWaitTime/></CustomizationSettings>", 25000},
        {L"<CustomizationSettings><DeviceWaitTime>0</DeviceWaitTime></CustomizationSettings>", 25000},
        {L"<CustomizationSettings><DeviceWaitTime>-5000</DeviceWaitTime></CustomizationSettings>", 25000},
        {L"<CustomizationSettings><DeviceWaitTime>5s</DeviceWaitTime></CustomizationSettings>", 25000},
        {L"<CustomizationSettings><DeviceWaitTime>soon</DeviceWaitTime></CustomizationSettings>", 25000},
        {L"<CustomizationSettings><DeviceWaitTime>99999999999</DeviceWaitTime></CustomizationSettings>", 25000},
        // outside its section it is not read
        {L"<DeviceWaitTime>3000</DeviceWaitTime>", 25000},
    };
    for (const Case& c : cases) {
        auto general = GeneralNodeOf(Document(c.general).c_str());
        ASSERT_TRUE(general) << c.general;
        CUserDataReader reader(general.Get());
        EXPECT_EQ(c.wait, reader.GetDeviceWaitTime()) << c.general;
    }
    // Without a General node the wait falls back to the same default as a document that leaves the
    // key out.
    EXPECT_EQ(25000, CUserDataReader(nullptr).GetDeviceWaitTime());
}

TEST(UserDataText, FallbacksAreTraced) {
    CUserDataReader reader(nullptr);
    // Started after the reader is built, so only output from the calls below is captured.
    qh::test::DebugOutputCapture capture;
    ASSERT_TRUE(capture.Installed());
    EXPECT_STREQ(L"Brimsel", reader.GetInstallFolderName());
    CMatchingDevicesIterator it = reader.GetMatchingDevices();
    EXPECT_EQ(nullptr, reader.GetNextMatchingDevice(it));
    // The whole text is compared, so the order of the calls above matters and one more trace line
    // would fail the test. The folder name gives the first message, and the two device calls
    // together add just one.
    EXPECT_EQ(L"\ncan't find installation folder name in pack file, return Brimsel\n\nm_pCollection not valid\n",
              capture.Text());
}

TEST(UserDataText, NoGeneralNodeReadsNothing) {
    CUserDataReader reader(nullptr);
    EXPECT_FALSE(reader.GetSection(L"PasswordConfiguration"));
    EXPECT_EQ(0, reader.GetPasswordMaxLength());
    EXPECT_STREQ(L"Brimsel", reader.GetInstallFolderName());
    CMatchingDevicesIterator it = reader.GetMatchingDevices();
    // Without a node the iterator is still returned, but it is invalid. Asking it for entries must
    // give null each time, not fail.
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(nullptr, reader.GetNextMatchingDevice(it));
    EXPECT_EQ(nullptr, reader.GetNextMatchingDevice(it));
}

// An absent list and an empty one both give no entries, but an empty MatchingDevice element still
// counts as an entry with two empty texts. A missing vendor or product leaves only its own text
// empty.
TEST(UserDataText, MatchingDeviceEntries) {
    struct Case {
        const wchar_t* list;
        std::vector<Pair> entries;
    } cases[] = {
        {L"", {}},
        {L"<MatchingDevices/>", {}},
        {L"<MatchingDevices><MatchingDevice/></MatchingDevices>", {{L"", L""}}},
        {L"<MatchingDevices><MatchingDevice><VendorSCSIName>ACME</VendorSCSIName></MatchingDevice>"
         L"<MatchingDevice><ProductSCSIName>DISK</ProductSCSIName></MatchingDevice></MatchingDevices>",
         {{L"ACME", L""}, {L"", L"DISK"}}},
        // repeated entries stay repeated; texts are taken as they stand
        {L"<MatchingDevices><MatchingDevice><VendorSCSIName>ACME</VendorSCSIName><ProductSCSIName>DISK"
         L"</ProductSCSIName></MatchingDevice><MatchingDevice><VendorSCSIName>ACME</VendorSCSIName>"
         L"<ProductSCSIName>DISK</ProductSCSIName></MatchingDevice><MatchingDevice><VendorSCSIName>acme"
         L"</VendorSCSIName><ProductSCSIName>Disk 2</ProductSCSIName></MatchingDevice></MatchingDevices>",
         {{L"ACME", L"DISK"}, {L"ACME", L"DISK"}, {L"acme", L"Disk 2"}}},
        // only the first list counts
        {L"<MatchingDevices><MatchingDevice><VendorSCSIName>One</VendorSCSIName></MatchingDevice>"
         L"</MatchingDevices><MatchingDevices><MatchingDevice><VendorSCSIName>Two</VendorSCSIName>"
         L"</MatchingDevice></MatchingDevices>",
         {{L"One", L""}}},
    };
    for (const Case& c : cases) {
        auto general = GeneralNodeOf(Document(c.list).c_str());
        ASSERT_TRUE(general) << c.list;
        CUserDataReader reader(general.Get());
        EXPECT_EQ(c.entries, AllEntries(reader)) << c.list;
    }
}

TEST(UserDataText, TheIteratorStaysAtTheEnd) {
    auto general = GeneralNodeOf(Document(L"<MatchingDevices><MatchingDevice><VendorSCSIName>A</VendorSCSIName>"
                                          L"</MatchingDevice></MatchingDevices>")
                                     .c_str());
    CUserDataReader reader(general.Get());
    CMatchingDevicesIterator it = reader.GetMatchingDevices();
    std::unique_ptr<MatchingDeviceCriteria> first(reader.GetNextMatchingDevice(it));
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ(L"A", first->m_strVendor);
    // Asked twice, because the first null must not reset the iterator: a third call that returned
    // A again would make a caller's loop endless.
    EXPECT_EQ(nullptr, reader.GetNextMatchingDevice(it));
    EXPECT_EQ(nullptr, reader.GetNextMatchingDevice(it));
    // A new iterator starts again at the first entry.
    CMatchingDevicesIterator again = reader.GetMatchingDevices();
    // The first entry is still owned at this point, so each call has to create an object of its
    // own. A shared one would be deleted twice at the end of the test.
    std::unique_ptr<MatchingDeviceCriteria> restarted(reader.GetNextMatchingDevice(again));
    ASSERT_NE(nullptr, restarted);
    EXPECT_STREQ(L"A", restarted->m_strVendor);
}

TEST(MatchingDeviceCriteriaOrder, VendorThenProductByCodeUnits) {
    using C = MatchingDeviceCriteria;
    // The vendor decides alone when it differs: ACME comes before Bolt even though product Z comes
    // after A.
    EXPECT_TRUE(C(L"ACME", L"Z") < C(L"Bolt", L"A"));
    EXPECT_TRUE(C(L"ACME", L"A") < C(L"ACME", L"B"));
    // Code units are compared without folding case: A is 0x41 and a is 0x61.
    EXPECT_TRUE(C(L"ACME", L"DISK") < C(L"acme", L"DISK"));  // upper case sorts first
    // When one product is the beginning of the other, the shorter sorts first.
    EXPECT_TRUE(C(L"ACME", L"DISK") < C(L"ACME", L"DISK2"));
    // Equal entries must not be less than each other, as the ordered standard containers require
    // of a strict ordering.
    EXPECT_FALSE(C(L"ACME", L"DISK") < C(L"ACME", L"DISK"));
    EXPECT_TRUE(C(L"", L"") < C(L"A", L""));
}

}  // namespace
