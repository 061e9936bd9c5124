// The language combo box over the program's string table, with the installed
// locales and default languages given by the test.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <algorithm>
#include <map>
#include <vector>

#include "ComboBoxLanguages.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

// Each language's own name, as the string table has it.
const std::map<LANGID, const wchar_t*> kNames = {
    {1033, L"English"},
    {1031, L"Deutsch"},
    {1036, L"Fran\u00e7ais"},
    {1040, L"Italiano"},
    {3082, L"Espa\u00f1ol"},
    {1046, L"Portugu\u00eas (Brasil)"},
    {1041, L"\u65e5\u672c\u8a9e"},
    {2052, L"\u7b80\u4f53\u4e2d\u6587"},
    {1028, L"\u7e41\u9ad4\u4e2d\u6587"},
};

// Replaces the system's language with a field, so the result of SetprimaryLangID does not depend
// on the machine running the test.
class CTestCombo : public CComboBoxLanguages {
public:
    LANGID systemLanguage = 1033;

protected:
    LANGID GetSystemLanguage() override { return systemLanguage; }
};

class LanguageCombo : public ::testing::Test {
protected:
    void TearDown() override {
        // The combo box goes first: it is a child of the parent window, which would otherwise
        // destroy it along with itself.
        if (m_combo.m_hWnd != nullptr) m_combo.DestroyWindow();
        if (m_hParent != nullptr) ::DestroyWindow(m_hParent);
        // The sources and the language state are static in CUTMLString and outlast the fixture, so
        // both are put back for the next test.
        CUTMLString::SetSystemSources(CUTMLString::SystemSources());
        CUTMLString::ResetLanguages();
    }

    // Languages from the installed locales; user default language as given.
    static void Languages(std::vector<LCID> installed, LANGID user) {
        // Must run before Create, because the combo box fills itself from this state when it is
        // subclassed. The lambdas capture by value since CUTMLString goes on using them after this
        // function has returned.
        CUTMLString::SystemSources sources;
        sources.installedLocales = [installed]() { return installed; };
        sources.userDefaultLanguage = [user]() { return user; };
        sources.systemDefaultLanguage = []() -> LANGID { return 1033; };
        CUTMLString::SetSystemSources(sources);
        CUTMLString::ResetLanguages();
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    }

    // A drop-down list subclassed by the combo box, which fills it.
    void Create() {
        m_hParent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_hParent);
        HWND hCombo =
            ::CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 10, 10,
                              200, 200, m_hParent, reinterpret_cast<HMENU>(1100), ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, hCombo);
        ASSERT_TRUE(m_combo.SubclassWindow(hCombo));
    }

    std::vector<LANGID> Items() {
        std::vector<LANGID> items;
        // Each item carries its language id as item data, which ties it to a language whatever its
        // position or text.
        for (int i = 0; i < m_combo.GetCount(); ++i) items.push_back(static_cast<LANGID>(m_combo.GetItemData(i)));
        return items;
    }

    CString ItemText(int i) {
        CString text;
        m_combo.GetLBText(i, text);
        return text;
    }

    static std::vector<LANGID> Offered() {
        std::vector<LANGID> offered;
        CUTMLString::GetAvailableLanguages(offered);
        return offered;
    }

    HWND m_hParent = nullptr;
    CTestCombo m_combo;
};

TEST_F(LanguageCombo, ListsTheOfferedLanguagesByTheirOwnNames) {
    Languages({1033, 1031, 1036, 1040, 3082, 1046, 1041, 2052, 1028, 1049}, 1031);
    ASSERT_EQ(1031, CUTMLString::GetLanguage());
    Create();
    const std::vector<LANGID> offered = Offered();
    ASSERT_EQ(9u, offered.size());  // 1049 has no strings
    // Comparing the vectors checks the order as well as the contents.
    EXPECT_EQ(offered, Items());
    EXPECT_EQ(9, m_combo.GetLanguageCount());
    for (int i = 0; i < m_combo.GetCount(); ++i) {
        const LANGID language = static_cast<LANGID>(m_combo.GetItemData(i));
        // Stops the test before kNames.at would throw for a language that is not in the table.
        ASSERT_EQ(1u, kNames.count(language)) << language;
        EXPECT_STREQ(kNames.at(language), (LPCWSTR)ItemText(i)) << language;
    }
    // The current language is selected and stays current.
    EXPECT_EQ(1031, m_combo.GetSelLanguage());
    EXPECT_EQ(1031, CUTMLString::GetLanguage());
    // The box needed names in nine languages to fill itself; a German string shows that lookups
    // still use the user's language afterwards.
    EXPECT_STREQ(L"Abbrechen", (LPCWSTR)CUTMLString::GetString(IDS_CANCEL));
}

TEST_F(LanguageCombo, OnlyInstalledLanguagesAreListed) {
    Languages({1036, 1041, 1049}, 1036);
    Create();
    // 1033 always counts as installed.
    std::vector<LANGID> items = Items();
    // The order is not under test here, so the items are sorted to match the ascending expected
    // list.
    std::sort(items.begin(), items.end());
    EXPECT_EQ((std::vector<LANGID>{1033, 1036, 1041}), items);
    EXPECT_EQ(3, m_combo.GetLanguageCount());
    EXPECT_EQ(1036, m_combo.GetSelLanguage());
}

TEST_F(LanguageCombo, CurrentLanguageNotOfferedSelectsNothingAndMakesEnglishCurrent) {
    // The user's language has strings but is not installed here.
    Languages({1033, 1031}, 1041);
    // Confirms that 1041 is current before the box exists, so the change to 1033 checked below
    // comes from creating it.
    ASSERT_EQ(1041, CUTMLString::GetLanguage());
    Create();
    EXPECT_EQ(2, m_combo.GetCount());
    EXPECT_EQ(CB_ERR, m_combo.GetCurSel());
    // With no selection the language id is 0, which is not the id of any listed item.
    EXPECT_EQ(0, m_combo.GetSelLanguage());
    EXPECT_EQ(1033, CUTMLString::GetLanguage());
}

TEST_F(LanguageCombo, SelectLanguageKeepsTheCurrentLanguage) {
    Languages({1033, 1031, 1036, 1041, 2052, 1028}, 1033);
    Create();
    EXPECT_EQ(1033, m_combo.GetSelLanguage());
    struct Case {
        LANGID language;
        bool selected;
        // The selection expected after the call. The rows run in order on one box, so a refused
        // language leaves the selection of the row before: 1036 stays through 3082, 1049 and 0.
        LANGID after;
    } cases[] = {
        {1041, true, 1041},  {1028, true, 1028},  {2052, true, 2052},
        {1036, true, 1036},  {3082, false, 1036},  // has strings, not installed
        {1049, false, 1036},                       // no strings
        {0, false, 1036},    {1033, true, 1033},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(c.selected, m_combo.SelectLanguage(c.language) != FALSE);
        EXPECT_EQ(c.after, m_combo.GetSelLanguage());
        // Choosing an item moves only the selection; the program's current language stays at 1033
        // even when another language is selected.
        EXPECT_EQ(1033, CUTMLString::GetLanguage());
    }
}

TEST_F(LanguageCombo, SystemLanguageChoosesByPrimaryLanguage) {
    Languages({1033, 1031, 1036, 3082, 2052, 1028}, 1033);
    Create();
    // The primary language is the low ten bits of an id: 0x0C07 and 1031 (0x0407) both give 0x07,
    // so they match. Both Chinese items, 2052 (0x0804) and 1028 (0x0404), give 0x04, and the one
    // listed first is chosen.
    struct Case {
        LANGID system;
        LANGID chosen;
    } cases[] = {
        {0x0C07, 1031},               // German (Austria) -> German (Germany)
        {0x080C, 1036},               // French (Belgium)
        {0x040A, 3082},               // Spanish (traditional sort) -> Spanish (modern sort)
        {0x0C04, 2052},               // Chinese (Hong Kong) -> the first Chinese item
        {0x0409, 1033}, {0x0419, 0},  // Russian: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        // Each row starts from 1033, so the outcome does not depend on the row before and an
        // unchanged selection can be recognized.
        m_combo.SelectLanguage(1033);
        m_combo.systemLanguage = c.system;
        EXPECT_EQ(c.chosen, m_combo.SetprimaryLangID());
        // When nothing matches, the call returns 0 and the selection stays at the 1033 set above,
        // as for 0x0419.
        EXPECT_EQ(c.chosen != 0 ? c.chosen : 1033, m_combo.GetSelLanguage());
        EXPECT_EQ(1033, CUTMLString::GetLanguage());
    }
}

}  // namespace
