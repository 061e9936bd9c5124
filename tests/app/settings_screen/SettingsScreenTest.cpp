// The settings dialog on the virtual screen against the facade on drives of
// both families: the boxes and the language that OK stores (read back by a
// fresh facade), nothing stored on Cancel, the preview line, the tool tip of
// the drive picture and the band over it.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "DialogTestBed.h"
#include "DlgSettings.h"
#include "GUIPicture.h"
#include "ScreenSteps.h"
#include "UTMLString.h"
#include "VEXDeviceMap.h"
#include "resource.h"
#include "sim/DriveState.h"

namespace qh::dlgtest {
namespace {

const wchar_t kPassword[] = L"Settings-12";

class SettingsScreen : public DialogTest, public ::testing::WithParamInterface<Family> {
protected:
    // Plugs a drive of the tested family; the password option is set even when zone is false.
    CUFDOperations* plug(bool zone) {
        DriveOptions options;
        options.family = GetParam();
        options.zone = zone;
        options.password = kPassword;
        return plugDrive(options);
    }
    // A facade made afresh for the drive, as the next start of the program has.
    CUFDOperations* freshFacade() {
        // Deleting first makes the new facade take its values from the drive rather than from what
        // the old one held. The pointer plugDrive gave belongs to the deleted facade, so callers
        // go on with the returned one.
        EXPECT_TRUE(DeleteUFDOperations());
        EXPECT_TRUE(CreateUFDOperations(serial()));
        return GetUFDOperations();
    }
};

struct Stored {
    bool welcome, login, logout;
    LANGID language;
};

// The welcome and logout boxes ticked, the login box (shown ticked: the
// drive asks for no login confirmation) cleared, German chosen; then OK or
// Cancel.
void ChangeEverything(Driver& d, UINT button, const std::wstring& germanPreview, const std::wstring& englishLabel) {
    // The clicks below only toggle, so the starting state is checked first. A ticked box stands
    // for no confirmation: SetLoginConfirm(false) before the dialog gives a ticked login box,
    // while welcome and logout are still confirmed and start clear.
    HWND dlg = d.findDialog(IDC_BUTTON_FORMAT);
    d.expect(!Checked(d.item(dlg, IDC_CHECK_WELCOME_CONFIRM)), "welcome box shown clear");
    d.expect(Checked(d.item(dlg, IDC_CHECK_LOGIN_CONFIRM)), "login box shown ticked");
    d.expect(!Checked(d.item(dlg, IDC_CHECK_LOGOUT_CONFIRM)), "logout box shown clear");
    d.expect(!IsWindowVisible(d.item(dlg, IDC_CHECK_ENABLE_AUTORUN)), "autorun box hidden");
    d.click(d.item(dlg, IDC_CHECK_WELCOME_CONFIRM));
    d.click(d.item(dlg, IDC_CHECK_LOGIN_CONFIRM));
    d.click(d.item(dlg, IDC_CHECK_LOGOUT_CONFIRM));
    // The dialog handles clicks in its own time, so all three boxes are polled until they have
    // turned over before the combo box is used.
    d.waitUntil(
        [&] {
            return Checked(d.item(dlg, IDC_CHECK_WELCOME_CONFIRM)) && !Checked(d.item(dlg, IDC_CHECK_LOGIN_CONFIRM)) &&
                   Checked(d.item(dlg, IDC_CHECK_LOGOUT_CONFIRM));
        },
        "the clicks toggled the boxes");
    HWND combo = d.item(dlg, IDC_COMBO_LANGUAGE);
    const int german = ComboIndexOf(combo, kGerman);
    d.check(german >= 0, "German offered");
    d.selectCombo(combo, german);
    // Only the preview line follows the choice.
    d.waitUntil([&] { return d.text(d.item(dlg, IDC_STATIC_WELCOME_HEADER)) == germanPreview; }, "German preview");
    d.expect(d.text(d.item(dlg, IDC_STATIC_LANGUAGE)) == englishLabel, "the language label stays English");
    d.click(d.item(dlg, button));
    d.waitGone(dlg);
}

TEST_P(SettingsScreen, OkStoresBoxesAndLanguageForAFreshFacade) {
    CUFDOperations* operations = plug(true);
    ASSERT_NE(nullptr, operations);
    // Login confirmation off makes the boxes start unlike each other, so changes are tested in
    // both directions: two go from clear to ticked, one from ticked to clear.
    ASSERT_EQ(0, operations->SetLoginConfirm(false));
    const std::wstring preview = StringIn(kGerman, IDS_WELCOME_HEADER);
    const std::wstring label = StringIn(kEnglish, IDS_LANGUAGE_LABEL);
    CDlgSettings dlg;
    Driver driver([&](Driver& d) { ChangeEverything(d, IDOK, preview, label); });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    // OK changes the running program's language too, not just the value kept on the drive.
    EXPECT_EQ(kGerman, CUTMLString::GetLanguage());

    CUFDOperations* fresh = freshFacade();
    ASSERT_NE(nullptr, fresh);
    // The values are the inverse of the boxes: welcome and logout were ticked and read false,
    // login was cleared and reads true.
    EXPECT_FALSE(fresh->GetWelcomeConfirm());
    EXPECT_TRUE(fresh->GetLoginConfirm());
    EXPECT_FALSE(fresh->GetLogoutConfirm());
    EXPECT_EQ(kGerman, fresh->GetLanguage());
}

TEST_P(SettingsScreen, CancelStoresNothingAndKeepsTheLanguage) {
    CUFDOperations* operations = plug(true);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(0, operations->SetLoginConfirm(false));
    const std::wstring preview = StringIn(kGerman, IDS_WELCOME_HEADER);
    const std::wstring label = StringIn(kEnglish, IDS_LANGUAGE_LABEL);
    CDlgSettings dlg;
    Driver driver([&](Driver& d) { ChangeEverything(d, IDCANCEL, preview, label); });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(kEnglish, CUTMLString::GetLanguage());

    CUFDOperations* fresh = freshFacade();
    ASSERT_NE(nullptr, fresh);
    // This is the state from before the dialog: login confirmation off by the call above, the
    // other two still on, and language 0 where OK would have left German.
    EXPECT_TRUE(fresh->GetWelcomeConfirm());
    EXPECT_FALSE(fresh->GetLoginConfirm());
    EXPECT_TRUE(fresh->GetLogoutConfirm());
    EXPECT_EQ(0, fresh->GetLanguage());
}

// The drive picture's tip in three languages, with screenshots.
TEST_P(SettingsScreen, ToolTipOfTheDrivePictureInThreeLanguages) {
    ASSERT_NE(nullptr, plug(true));
    for (LANGID language : {kEnglish, kGerman, kJapanese}) {
        SCOPED_TRACE(language);
        // The language is set before the dialog is made, so that its title and tip come up in it.
        setLanguage(language);
        const std::wstring tip = StringIn(language, IDS_TIP_DEVICE);
        const std::wstring title = StringIn(language, IDS_SETTINGS_TITLE);
        CDlgSettings dlg;
        Driver driver([&](Driver& d) {
            HWND w = d.findDialog(IDC_BUTTON_FORMAT);
            d.expect(d.text(w) == title, "title in the language");
            Hover(d, d.item(w, IDC_STATIC_DEVICE));
            d.expect(ShownToolTipText(d) == tip, "the drive picture's tip");
            d.screenshot(L"settings", language);
            d.click(d.item(w, IDCANCEL));
        });
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
    }
}

// Pixels of a picture as drawn at its natural size.
COLORREF PicturePixel(UINT id, int x, int y) {
    // Renders the picture into a memory bitmap of the screen's colour format, so that its colours
    // can be compared exactly with pixels read from the screen. A picture that cannot be loaded
    // gives CLR_INVALID, as does a point outside the bitmap.
    CGUIPicture picture;
    if (!picture.LoadFromResourceId(L"GIF", static_cast<int>(id))) return CLR_INVALID;
    CClientDC screen(nullptr);
    CDC dc;
    CBitmap bitmap;
    const CSize size = picture.GetSize(&screen);
    dc.CreateCompatibleDC(&screen);
    bitmap.CreateCompatibleBitmap(&screen, size.cx, size.cy);
    CBitmap* old = dc.SelectObject(&bitmap);
    picture.Render(&dc, 0, 0);
    const COLORREF clr = dc.GetPixel(x, y);
    // The bitmap is destroyed before the device context, being declared after it, and must no
    // longer be selected by then.
    dc.SelectObject(old);
    return clr;
}

// The band over the drive picture as drawn: the filled picture down to the
// zone's share of the slider range, the empty one below.
void CheckBand(CUFDOperations* operations, bool zone) {
    // ZonePercent cuts fractions, so a zone below one percent counts as none and would fail the
    // next check when zone is true.
    const int percent = CDlgSettings::ZonePercent(operations->GetSafeCapacity(), operations->GetTotalCapacity());
    EXPECT_EQ(zone, percent > 0);
    const std::wstring total = static_cast<LPCWSTR>(CDlgSettings::FormatSizeText(operations->GetTotalCapacity()));
    const std::wstring size = static_cast<LPCWSTR>(CDlgSettings::FormatSizeText(operations->GetSafeCapacity()));
    const int x = 20;  // inside the drive's body, clear of the padlock
    // Filled by the driver's steps and compared after the dialog has closed; rows stays -1 if the
    // steps never got that far.
    struct Seen {
        int rows = -1;
        COLORREF top = 0, lastFilled = 0, firstEmpty = 0, bottom = 0;
    } seen;
    CDlgSettings dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_BUTTON_FORMAT);
        d.expect(d.text(d.item(w, IDC_STATIC_CAPACITY)) == total, "the drive's capacity");
        d.expect(d.text(d.item(w, IDC_STATIC_PRIVACY_ZONE_SIZE)) == size, "the zone's size");
        d.screenshot(zone ? L"settings-band" : L"settings-no-band", kEnglish);
        // The band rectangle and the slider range come from the live dialog. A band 200 high with
        // 50 percent and range 107 gives 200 * 50 / 107 = 93 rows: row 92 is the last filled, row
        // 93 the first empty.
        const CRect band = dlg.GetBandRect();
        seen.rows = CDlgSettings::BandHeight(band.Height(), percent, dlg.GetSliderRange());
        // Reads the screen itself, so a row of the band is turned from client into screen
        // coordinates. A window lying over the picture would be read in its place.
        auto pixel = [&](int y) {
            POINT p = {band.left + x, band.top + y};
            ClientToScreen(w, &p);
            HDC screen = GetDC(nullptr);
            const COLORREF c = GetPixel(screen, p.x, p.y);
            ReleaseDC(nullptr, screen);
            return c;
        };
        seen.top = pixel(10);
        // Without a zone rows is 0 and there is no last filled row; row 0 is read instead and not
        // compared.
        seen.lastFilled = pixel(seen.rows > 0 ? seen.rows - 1 : 0);
        seen.firstEmpty = pixel(seen.rows);
        seen.bottom = pixel(150);
        d.click(d.item(w, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    ASSERT_TRUE(driver.finish());
    if (zone) {
        // The edge of the band must fall between the two fixed samples, so that row 10 lies in the
        // filled picture and row 150 in the empty one.
        ASSERT_GT(seen.rows, 10);
        ASSERT_LT(seen.rows, 150);
        EXPECT_EQ(PicturePixel(307, x, 10), seen.top);
        EXPECT_EQ(PicturePixel(307, x, seen.rows - 1), seen.lastFilled);
    } else {
        EXPECT_EQ(0, seen.rows);
        EXPECT_EQ(PicturePixel(306, x, 10), seen.top);
    }
    EXPECT_EQ(PicturePixel(306, x, seen.rows), seen.firstEmpty);
    EXPECT_EQ(PicturePixel(306, x, 150), seen.bottom);
}

TEST_P(SettingsScreen, BandOverTheDrivePictureFollowsTheZone) {
    CUFDOperations* operations = plug(true);
    ASSERT_NE(nullptr, operations);
    CheckBand(operations, true);
}

TEST_P(SettingsScreen, NoBandWithoutAZone) {
    CUFDOperations* operations = plug(false);
    ASSERT_NE(nullptr, operations);
    CheckBand(operations, false);
}

// Serves the cases without a family parameter; they run once, on the family that DriveOptions
// starts with.
class SettingsSmartScreen : public DialogTest {
protected:
    CUFDOperations* freshFacade() {
        EXPECT_TRUE(DeleteUFDOperations());
        EXPECT_TRUE(CreateUFDOperations(serial()));
        return GetUFDOperations();
    }
};

// A drive whose capacity is unknown (gone from the device map): sizes 0 and
// no band, no division by the total.
TEST_F(SettingsSmartScreen, UnknownTotalShowsZeroAndDrawsNoBand) {
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    ASSERT_NE(nullptr, plugDrive(options));
    ASSERT_TRUE(simulator().unplug(simId()));
    // The facade stays while the drive goes, and the device map may follow later, so messages are
    // pumped until it no longer finds the serial.
    ASSERT_TRUE(pumpUntil([this] { return GetSDKDeviceManager()->Find(serial()) == nullptr; }));
    ASSERT_EQ(0u, facade()->GetTotalCapacity());
    ASSERT_EQ(0u, facade()->GetSafeCapacity());
    EXPECT_STREQ(L"0", (LPCWSTR)CDlgSettings::FormatSizeText(facade()->GetTotalCapacity()));
    // Both sizes are 0, so ZonePercent gives 0 without dividing, BandHeight gives 0 rows and both
    // size labels must read 0.
    CheckBand(facade(), false);
}

// On a write-protected drive every OK asks whether to switch the protection
// off; No keeps the dialog open, with the options already stored.
TEST_F(SettingsSmartScreen, WriteProtectedDriveAsksOnEveryOk) {
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    ASSERT_NE(nullptr, plugDrive(options));
    // The state is read whole, changed in one place and written back whole, which keeps the zone
    // and password as plugged. The facade must report the protection before the dialog is opened.
    sim::DriveState state;
    ASSERT_TRUE(simulator().state(simId(), state));
    sim::setDataProtection(state.domains, true);
    ASSERT_TRUE(simulator().setState(simId(), state));
    ASSERT_TRUE(facade()->IsWriteProtected());
    const std::wstring question = StringIn(kEnglish, IDS_AUTORUN_WRITE_PROTECTED);
    const std::wstring yes = StringIn(kEnglish, IDS_YES), no = StringIn(kEnglish, IDS_NO);
    CDlgSettings dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_BUTTON_FORMAT);
        d.click(d.item(w, IDC_CHECK_WELCOME_CONFIRM));
        d.waitUntil([&] { return Checked(d.item(w, IDC_CHECK_WELCOME_CONFIRM)); }, "the welcome box ticked");
        // Two rounds show that an answer of No is not remembered: the second OK asks again. Button
        // 2 is No, the one with id kBoxFirstButtonId + 1.
        for (int round = 0; round < 2; ++round) {
            d.click(d.item(w, IDOK));
            HWND box = d.findMessageBox(w);
            d.expect(d.boxText(box) == question, "the write-protection question");
            d.expect(d.text(d.item(box, kBoxFirstButtonId)) == yes, "button Yes");
            d.expect(d.text(d.item(box, kBoxFirstButtonId + 1)) == no, "button No");
            d.pressBoxButton(box, 2);
            d.waitGone(box);
            d.check(IsWindowVisible(w) != FALSE, "the settings stay open after No");
        }
        d.click(d.item(w, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    CUFDOperations* fresh = freshFacade();
    ASSERT_NE(nullptr, fresh);
    // The dialog ended with Cancel, yet the ticked welcome box is on the drive, because the OKs
    // before it had already written the options. Answering No left the protection on.
    EXPECT_FALSE(fresh->GetWelcomeConfirm());
    EXPECT_TRUE(fresh->IsWriteProtected());
}

// Only English offered: the welcome box, the language label, the combo box
// and the preview line are hidden; OK stores the hidden box as it was and
// the one language.
class SettingsOneLanguage : public SettingsSmartScreen {
protected:
    // The sources must be in place before the language list is reset and built again, or
    // InitLanguages would work from the machine's own locales.
    void SetUp() override {
        SettingsSmartScreen::SetUp();
        CUTMLString::SystemSources sources;
        sources.installedLocales = [] { return std::vector<LCID>{MAKELCID(kEnglish, SORT_DEFAULT)}; };
        sources.userDefaultLanguage = [] { return kEnglish; };
        sources.systemDefaultLanguage = [] { return kEnglish; };
        CUTMLString::SetSystemSources(sources);
        CUTMLString::ResetLanguages();
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    }
    // The language list is shared by the whole process, so it is rebuilt from default sources;
    // otherwise later tests would still be offered English alone. The base fixture ends last, in
    // the reverse order of SetUp.
    void TearDown() override {
        CUTMLString::SetSystemSources(CUTMLString::SystemSources());
        CUTMLString::ResetLanguages();
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        SettingsSmartScreen::TearDown();
    }
};

TEST_F(SettingsOneLanguage, LanguageControlsHiddenAndTheHiddenBoxStored) {
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    // Off differs from what a plugged drive starts with, so a hidden box that OK stored at its
    // default would read true below.
    ASSERT_EQ(0, operations->SetWelcomeConfirm(false));
    CDlgSettings dlg;
    Driver driver([&](Driver& d) {
        HWND w = d.findDialog(IDC_BUTTON_FORMAT);
        for (UINT id : {IDC_CHECK_WELCOME_CONFIRM, IDC_STATIC_LANGUAGE, IDC_COMBO_LANGUAGE, IDC_STATIC_WELCOME_HEADER})
            d.expect(!IsWindowVisible(d.item(w, id)), "control " + std::to_string(id) + " hidden");
        d.expect(IsWindowVisible(d.item(w, IDC_CHECK_LOGIN_CONFIRM)) != FALSE, "the login box shown");
        d.click(d.item(w, IDOK));
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    CUFDOperations* fresh = freshFacade();
    ASSERT_NE(nullptr, fresh);
    EXPECT_FALSE(fresh->GetWelcomeConfirm());
    // A drive with no stored language reads 0, so English here shows that OK wrote it although the
    // combo box was hidden.
    EXPECT_EQ(kEnglish, fresh->GetLanguage());
}

// Each TEST_P of the fixture runs once per family, and the returned word becomes the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Families, SettingsScreen, ::testing::Values(Family::Smart, Family::Classic),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

}  // namespace
}  // namespace qh::dlgtest
