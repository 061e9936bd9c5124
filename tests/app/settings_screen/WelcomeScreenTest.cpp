// The welcome dialog on the virtual screen against the facade on drives of
// both families: the texts and the title follow the chosen language at once
// (screenshots after each live switch), OK stores the language and the
// welcome setting, Exit stores nothing, the stored language is chosen when
// the dialog opens.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "DialogTestBed.h"
#include "DlgWelcome.h"
#include "ScreenSteps.h"
#include "UTMLString.h"
#include "resource.h"

namespace qh::dlgtest {
namespace {

// Each test plugs a simulated drive, builds the dialog and a Driver holding the user's steps, and
// then blocks in DoModal until those steps close the dialog. The Driver therefore has to exist
// before DoModal is called, and finish() is checked after it returns. Results are looked at in two
// places: the program's current language in CUTMLString, and the values a newly created facade
// reports for the same drive. The last fixture narrows the offered languages to one and needs no
// Driver.
class WelcomeScreen : public DialogTest, public ::testing::WithParamInterface<Family> {
protected:
    CUFDOperations* plug() {
        DriveOptions options;
        options.family = GetParam();
        return plugDrive(options);
    }
    // Replaces the facade with a new one for the same serial, so what a test reads next does not
    // come from members of the old object. A pointer obtained from plug() must not be used after
    // this. The steps use EXPECT because ASSERT cannot return from a function with a result;
    // callers check the pointer for null instead.
    CUFDOperations* freshFacade() {
        EXPECT_TRUE(DeleteUFDOperations());
        EXPECT_TRUE(CreateUFDOperations(serial()));
        return GetUFDOperations();
    }
};

struct Texts {
    // TextsIn fills these by position and all have the same type, so a changed order here would
    // still compile but compare the wrong texts.
    std::wstring title, header, test, box, exit;
};

Texts TextsIn(LANGID language) {
    return {StringIn(language, IDS_WELCOME_TITLE), StringIn(language, IDS_WELCOME_HEADER),
            StringIn(language, IDS_LANGUAGE_TEST), StringIn(language, IDS_DONT_SHOW_AGAIN),
            StringIn(language, IDS_EXIT)};
}

// Waits for the title only; once it matches, the other texts are compared a single time without
// waiting.
void ExpectTexts(Driver& d, HWND dlg, const Texts& t, const char* language) {
    const std::string in = std::string(" in ") + language;
    d.waitUntil([&] { return d.text(dlg) == t.title; }, "the title follows the language");
    d.expect(d.text(d.item(dlg, IDC_STATIC_WELCOME_HEADER)) == t.header, "header" + in);
    d.expect(d.text(d.item(dlg, IDC_STATIC_LANGUAGE_TEST)) == t.test, "language test" + in);
    d.expect(d.text(d.item(dlg, IDC_CHECK_DONT_SHOW_AGAIN)) == t.box, "check box" + in);
    d.expect(d.text(d.item(dlg, IDCANCEL)) == t.exit, "exit button" + in);
    // The buttons keep inside the dialog whatever their new widths.
    RECT client, ok, exit;
    GetClientRect(dlg, &client);
    GetWindowRect(d.item(dlg, IDOK), &ok);
    GetWindowRect(d.item(dlg, IDCANCEL), &exit);
    // A RECT is passed as two points, its top left and bottom right corners, and a null source
    // window means screen coordinates. Afterwards both buttons are in the same coordinates as the
    // client rectangle.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&ok), 2);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&exit), 2);
    // Expects OK to the left of Exit. With a client width of 400, OK ending at 290 and Exit
    // spanning 300 to 390 pass; a wider Exit ending at 405 fails.
    d.expect(exit.right <= client.right && ok.right <= exit.left, "buttons apart and inside" + in);
}

TEST_P(WelcomeScreen, LiveSwitchThenOkStoresLanguageAndSetting) {
    ASSERT_NE(nullptr, plug());
    const Texts english = TextsIn(kEnglish), german = TextsIn(kGerman), japanese = TextsIn(kJapanese);
    CDlgWelcome dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_STATIC_LANGUAGE_TEST);
        ExpectTexts(d, w, english, "English");
        d.screenshot(L"welcome", kEnglish);
        HWND combo = d.item(w, IDC_COMBO_LANGUAGE);
        // The entry is looked up by its language, so the test does not depend on the order of the
        // list.
        d.selectCombo(combo, ComboIndexOf(combo, kGerman));
        ExpectTexts(d, w, german, "German");
        d.screenshot(L"welcome", kGerman);
        d.selectCombo(combo, ComboIndexOf(combo, kJapanese));
        ExpectTexts(d, w, japanese, "Japanese");
        d.click(d.item(w, IDC_CHECK_DONT_SHOW_AGAIN));
        // The tick has to be there before the screenshot is taken and OK is pressed.
        d.waitUntil([&] { return Checked(d.item(w, IDC_CHECK_DONT_SHOW_AGAIN)); }, "the box ticked");
        d.screenshot(L"welcome", kJapanese);
        d.click(d.item(w, IDOK));
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(kJapanese, CUTMLString::GetLanguage());
    CUFDOperations* fresh = freshFacade();
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(kJapanese, fresh->GetLanguage());
    // The setting is the inverse of the box: ticking "don't show again" stores false.
    EXPECT_FALSE(fresh->GetWelcomeConfirm());
}

TEST_P(WelcomeScreen, ExitStoresNothing) {
    ASSERT_NE(nullptr, plug());
    CDlgWelcome dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_STATIC_LANGUAGE_TEST);
        HWND combo = d.item(w, IDC_COMBO_LANGUAGE);
        // Both the language and the box are changed before Exit, so a value stored by either one
        // would show up below.
        d.selectCombo(combo, ComboIndexOf(combo, kGerman));
        d.click(d.item(w, IDC_CHECK_DONT_SHOW_AGAIN));
        d.click(d.item(w, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    CUFDOperations* fresh = freshFacade();
    ASSERT_NE(nullptr, fresh);
    // This test never stored a language, and 0 is what the facade reports then.
    EXPECT_EQ(0, fresh->GetLanguage());
    EXPECT_TRUE(fresh->GetWelcomeConfirm());
}

// The drive's stored language is selected and current when the dialog opens.
TEST_P(WelcomeScreen, OpensInTheStoredLanguage) {
    CUFDOperations* operations = plug();
    ASSERT_NE(nullptr, operations);
    // Stored before the dialog is constructed, so it is there to be read when the dialog opens.
    ASSERT_EQ(0, operations->SetLanguage(kGerman));
    const Texts german = TextsIn(kGerman);
    CDlgWelcome dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_STATIC_LANGUAGE_TEST);
        ExpectTexts(d, w, german, "German");
        HWND combo = d.item(w, IDC_COMBO_LANGUAGE);
        const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        // The item data of each entry is its language id, so this checks the language chosen and
        // not merely a row. CB_ERR would mean that nothing is selected.
        d.expect(selected != CB_ERR && SendMessageW(combo, CB_GETITEMDATA, selected, 0) == kGerman, "German selected");
        d.click(d.item(w, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(kGerman, CUTMLString::GetLanguage());
}

// A stored language that is not offered (British English): the offered
// language of the system's primary language is chosen (the prefix's system
// language is US English), not the language current before.
TEST_P(WelcomeScreen, StoredLanguageNotOfferedTakesTheSystemsPrimaryLanguage) {
    CUFDOperations* operations = plug();
    ASSERT_NE(nullptr, operations);
    // 2057 is 0x0809; its low ten bits give primary language 9, English. US English, 0x0409, has
    // the same primary language but is a different id, so only a match by primary language links
    // them.
    ASSERT_EQ(0, operations->SetLanguage(2057));
    ASSERT_EQ(LANG_ENGLISH, PRIMARYLANGID(GetSystemDefaultLangID())) << "the prefix's system language";
    // Makes German current first, so that English in the dialog cannot simply be left over from
    // the earlier state.
    setLanguage(kGerman);
    const Texts english = TextsIn(kEnglish);
    CDlgWelcome dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_STATIC_LANGUAGE_TEST);
        ExpectTexts(d, w, english, "English");
        HWND combo = d.item(w, IDC_COMBO_LANGUAGE);
        const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        d.expect(selected != CB_ERR && SendMessageW(combo, CB_GETITEMDATA, selected, 0) == kEnglish,
                 "English selected");
        d.click(d.item(w, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(kEnglish, CUTMLString::GetLanguage());
}

// Only English offered: the dialog ends with OK before it shows and stores
// nothing.
class WelcomeOneLanguage : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        CUTMLString::SystemSources sources;
        sources.installedLocales = [] { return std::vector<LCID>{MAKELCID(kEnglish, SORT_DEFAULT)}; };
        sources.userDefaultLanguage = [] { return kEnglish; };
        sources.systemDefaultLanguage = [] { return kEnglish; };
        // The order matters: the replaced sources must be in place before the language list is
        // cleared and built again.
        CUTMLString::SetSystemSources(sources);
        CUTMLString::ResetLanguages();
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    }
    void TearDown() override {
        // The sources and the language list are static state that outlives the fixture. Without
        // putting back the default sources and rebuilding the list, later tests in the process
        // would still be offered English only.
        CUTMLString::SetSystemSources(CUTMLString::SystemSources());
        CUTMLString::ResetLanguages();
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        DialogTest::TearDown();
    }
};

TEST_F(WelcomeOneLanguage, EndsUnseenStoringNothing) {
    DriveOptions options;
    ASSERT_NE(nullptr, plugDrive(options));
    EXPECT_EQ(1, CDlgWelcome::GetLanguageCount());
    CDlgWelcome dlg;
    // No Driver is running to press a button, so DoModal has to return by itself.
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(processDialogs().empty());
    EXPECT_TRUE(DeleteUFDOperations());
    ASSERT_TRUE(CreateUFDOperations(serial()));
    EXPECT_EQ(0, GetUFDOperations()->GetLanguage());
    EXPECT_TRUE(GetUFDOperations()->GetWelcomeConfirm());
}

INSTANTIATE_TEST_SUITE_P(Families, WelcomeScreen, ::testing::Values(Family::Smart, Family::Classic),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             // The returned word becomes the suffix of the test name, so a failure
                             // shows which drive family it belongs to.
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

}  // namespace
}  // namespace qh::dlgtest
