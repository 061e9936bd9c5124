// The process-wide UI language and texts in exactly that language, with the
// installed locales and default languages given by the test (Wine reports
// almost every locale installed).
#include <gtest/gtest.h>

#include <afxwin.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "UTLog.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

struct StringEntry {
    UINT id;
    LANGID language;
    const wchar_t* text;
};

const StringEntry kStrings[] = {
#include "strings_table.inc"
};

const std::vector<LANGID> kTable = {1028, 1031, 1033, 1036, 1040, 1041, 1046, 2052, 3082};

// Runs first in every process that runs it alone: the language is still 0.
TEST(ZeroLanguage, TextsAreEmptyAndTheErrorIsLogged) {
    if (CUTMLString::GetLanguage() != 0) GTEST_SKIP() << "language already initialised in this process";
    std::vector<std::wstring> lines;
    CUTLog::SetSink([&](const std::wstring& l) { lines.push_back(l); });
    EXPECT_TRUE(CUTMLString::GetString(IDS_OK).IsEmpty());
    EXPECT_TRUE(CUTMLString::GetString(0).IsEmpty());
    CUTLog::SetSink(nullptr);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L") : ERROR Application language is set to zero. \n"));
}

class Languages : public ::testing::Test {
protected:
    void Use(std::vector<LCID> installed, LANGID user, LANGID system) {
        CUTMLString::SystemSources sources;
        sources.installedLocales = [installed]() { return installed; };
        sources.userDefaultLanguage = [user]() { return user; };
        sources.systemDefaultLanguage = [system]() { return system; };
        CUTMLString::SetSystemSources(sources);
        CUTMLString::ResetLanguages();
    }
    void TearDown() override {
        CUTMLString::SetSystemSources(CUTMLString::SystemSources());
        CUTMLString::ResetLanguages();
    }
    static std::vector<LANGID> Offered() {
        std::vector<LANGID> list = {4711};
        CUTMLString::GetAvailableLanguages(list);
        return list;
    }
};

TEST_F(Languages, OfferedAreInstalledTableLanguagesInInstalledOrderWithEnglishAlways) {
    // Locale ids carry a sort id in their high bits; only the low 16 bits count.
    Use({0x0407, 0x0419, 0x10407, 0x040C, 0x0804}, 0x0407, 0x0407);
    EXPECT_EQ(1031, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
    EXPECT_EQ((std::vector<LANGID>{1031, 1036, 2052, 1033}), Offered());
}

TEST_F(Languages, JapaneseNotInstalledIsNotOffered) {
    std::vector<LCID> all(kTable.begin(), kTable.end());
    all.erase(std::find(all.begin(), all.end(), 1041u));
    Use(all, 1033, 1033);
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    std::vector<LANGID> offered = Offered();
    EXPECT_EQ(8u, offered.size());
    EXPECT_EQ(offered.end(), std::find(offered.begin(), offered.end(), 1041));
    EXPECT_EQ(1033, CUTMLString::SetLanguage(1041));  // refused
}

TEST_F(Languages, DefaultLanguageRules) {
    struct {
        std::vector<LCID> installed;
        LANGID user, system, expected;
    } cases[] = {
        {{1031, 1033}, 1031, 1033, 1031},  // the user's language
        {{1049, 3082}, 1049, 3082, 3082},  // user's not in the table: the system's
        {{1049}, 1049, 1049, 1033},        // neither: English
        {{1033}, 1041, 1033, 1041},        // in the table but not installed: still chosen
        {{1033}, 0x0807, 0x0C0C, 1033},    // regional variants the table lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Use(c.installed, c.user, c.system);
        EXPECT_EQ(c.expected, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
        EXPECT_EQ(c.expected, CUTMLString::GetLanguage());
    }
}

TEST_F(Languages, PreferredLanguageWinsOnlyWhenOffered) {
    Use({1031, 1036, 1033}, 1031, 1031);
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    EXPECT_EQ(1036, CUTMLString::GetDefaultLanguage(1036));
    EXPECT_EQ(1031, CUTMLString::GetDefaultLanguage(1040));  // in the table, not installed
    EXPECT_EQ(1031, CUTMLString::GetDefaultLanguage(1049));  // installed nowhere, not in the table
}

TEST_F(Languages, SetLanguageRefusesWhatIsNotBothInstalledAndInTheTable) {
    Use({1049, 1031, 1036}, 1031, 1031);
    ASSERT_EQ(1031, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
    EXPECT_EQ(1031, CUTMLString::SetLanguage(1049));  // installed, no strings
    EXPECT_EQ(1031, CUTMLString::SetLanguage(1041));  // strings, not installed
    EXPECT_EQ(1036, CUTMLString::SetLanguage(1036));
    EXPECT_EQ(1033, CUTMLString::SetLanguage(1033));  // English counts as installed
    EXPECT_EQ(1033, CUTMLString::GetLanguage());
}

TEST_F(Languages, InitialisationHappensOnceUntilReset) {
    Use({1031}, 1031, 1031);
    ASSERT_EQ(1031, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
    Use({1036}, 1036, 1036);  // resets the lists
    CUTMLString::SetSystemSources(CUTMLString::SystemSources());
    CUTMLString::SystemSources french;
    french.installedLocales = []() { return std::vector<LCID>{1036}; };
    french.userDefaultLanguage = []() -> LANGID { return 1036; };
    french.systemDefaultLanguage = []() -> LANGID { return 1036; };
    CUTMLString::SetSystemSources(french);
    EXPECT_EQ(1036, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
    EXPECT_EQ(1036, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
    CUTMLString::ResetLanguages();
    EXPECT_EQ(1036, CUTMLString::GetLanguage());  // the current language stays
    EXPECT_TRUE(Offered().empty());
}

TEST_F(Languages, TextsComeInExactlyTheCurrentLanguage) {
    std::vector<LCID> all(kTable.begin(), kTable.end());
    Use(all, 1033, 1033);
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    for (const StringEntry& e : kStrings) {
        ASSERT_EQ(e.language, CUTMLString::SetLanguage(e.language));
        EXPECT_STREQ(e.text, CUTMLString::GetString(e.id)) << e.id << " in " << e.language;
    }
    for (LANGID language : kTable) {
        CUTMLString::SetLanguage(language);
        EXPECT_TRUE(CUTMLString::GetString(0).IsEmpty());
        EXPECT_TRUE(CUTMLString::GetString(20).IsEmpty());   // no text in a present block
        EXPECT_TRUE(CUTMLString::GetString(500).IsEmpty());  // a block that does not exist
    }
    CUTMLString::SetLanguage(1031);
    EXPECT_STREQ(L"Willkommen bei Quillhaven!", CUTMLString::GetString(IDS_WELCOME_HEADER));
    CUTMLString::SetLanguage(2052);
    EXPECT_STREQ(L"\x7B80\x4F53\x4E2D\x6587", CUTMLString::GetString(IDS_LANGUAGE_NAME));
}

// Wine's own user language (from LANG) through the system sources.
TEST(SystemLanguage, UserLanguageComesFromTheSystem) {
    const char* expected = std::getenv("QH_EXPECT_USER_LANGID");
    if (expected == nullptr) GTEST_SKIP() << "run with a locale set";
    LANGID user = static_cast<LANGID>(std::atoi(expected));
    EXPECT_EQ(user, GetUserDefaultLangID());
    CUTMLString::ResetLanguages();
    EXPECT_EQ(user, CUTMLString::InitLanguages(IDS_LANGUAGE_NAME));
    std::vector<LANGID> offered;
    CUTMLString::GetAvailableLanguages(offered);
    EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), 1033));
    EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), user));
    EXPECT_STREQ(L"Willkommen bei Quillhaven!", CUTMLString::GetString(IDS_WELCOME_HEADER));
}

}  // namespace
