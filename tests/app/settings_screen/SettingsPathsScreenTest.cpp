// The settings dialog's ways into the format and change-password dialogs,
// driven by real input on drives of both families: a removal of the zone
// ends the settings with OK, a resize shows the new size, a changed password
// keeps the settings open, a change that reaches the failed-attempt limit
// and is not followed by a format ends them with Cancel.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <vector>

#include "DialogTestBed.h"
#include "DlgSettings.h"
#include "ScreenSteps.h"
#include "UTMLString.h"
#include "resource.h"

namespace qh::dlgtest {
namespace {

const wchar_t kOld[] = L"Zone-Pass7";
const wchar_t kNew[] = L"Fresh-Key42";

class SettingsPaths : public DialogTest, public ::testing::WithParamInterface<Family> {
protected:
    // Plugs a drive that has a zone under kOld; attempts sets how many failed password attempts it
    // already counts.
    CUFDOperations* plug(uint32_t attempts = 0) {
        DriveOptions options;
        options.family = GetParam();
        options.zone = true;
        options.password = kOld;
        options.attempts = attempts;
        return plugDrive(options);
    }
};

// Key input may arrive after the call that sends it, so the wait keeps the next click from taking
// the focus too early. The edit must start empty, as old text is not cleared and the comparison is
// exact.
void TypeInto(Driver& d, HWND edit, const std::wstring& text) {
    d.click(edit);
    d.type(text);
    d.waitUntil([&] { return d.text(edit) == text; }, "the typed text");
}

// A shown message box of this process: a dialog with the box's text and
// first button that is not the settings dialog (whose title and subtitle
// have the same ids).
bool IsMessageBox(HWND w) {
    return GetDlgItem(w, kBoxTextId) != nullptr && GetDlgItem(w, kBoxFirstButtonId) != nullptr &&
           GetDlgItem(w, IDC_BUTTON_FORMAT) == nullptr;
}

HWND FindBox(Driver& d) {
    HWND box = nullptr;
    d.waitUntil(
        [&] {
            for (HWND w : processDialogs())
                if (IsMessageBox(w)) {
                    box = w;
                    return true;
                }
            return false;
        },
        "a message box");
    return box;
}

// Presses the first button of each message box in turn until the dialog is
// gone; the boxes' texts.
std::vector<std::wstring> AnswerBoxesUntilGone(Driver& d, HWND dlg) {
    std::vector<std::wstring> texts;
    while (IsWindow(dlg) && IsWindowVisible(dlg)) {
        HWND box = nullptr;
        // The wait ends on a box or on the dialog's end, whichever comes first; a null box after
        // it means the dialog closed. The bound is two minutes for each box, since a format can
        // run between two of them.
        d.waitUntil(
            [&] {
                for (HWND w : processDialogs())
                    if (IsMessageBox(w)) {
                        box = w;
                        return true;
                    }
                return !IsWindow(dlg) || !IsWindowVisible(dlg);
            },
            "a message box or the dialog's end", 120000);
        if (box == nullptr) break;
        texts.push_back(d.boxText(box));
        d.pressBoxButton(box, 1);
        // The box must be gone before the next round, or it would be found again and its text
        // recorded twice.
        d.waitGone(box);
    }
    return texts;
}

TEST_P(SettingsPaths, RemovalFromFormatEndsTheSettingsWithOk) {
    CUFDOperations* operations = plug();
    ASSERT_NE(nullptr, operations);
    // Looked up before the dialog runs, because StringIn switches the process's language for a
    // moment. The order counts: the whole list is compared, so a missing, extra or swapped box
    // fails the test.
    std::vector<std::wstring> expected;
    for (UINT id : {IDS_NO_ZONE_CONFIRM, IDS_FORMAT_WARNING, IDS_FORMAT_SUCCESSFUL, IDS_NO_ZONE_SHUTDOWN})
        expected.push_back(StringIn(kEnglish, id));
    std::vector<std::wstring> texts;
    CDlgSettings dlg;
    Driver driver([&](Driver& d) {
        HWND settings = d.findDialog(IDC_BUTTON_FORMAT);
        d.click(d.item(settings, IDC_BUTTON_FORMAT));
        HWND format = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        // Position 0 leaves no zone, so no password is typed before OK.
        d.setSlider(d.item(format, IDC_SLIDER_FORMAT_PRECENTS), 0);
        d.click(d.item(format, IDOK));
        texts = AnswerBoxesUntilGone(d, format);
        // Nothing more is pressed in the settings; they must close by themselves once the zone is
        // removed.
        d.waitGone(settings);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    // The driver's steps fill texts by reference while DoModal runs, so the list is read only
    // after finish.
    EXPECT_EQ(expected, texts);
    EXPECT_FALSE(operations->IsSecured());
}

TEST_P(SettingsPaths, ResizeFromFormatShowsTheNewSize) {
    CUFDOperations* operations = plug();
    ASSERT_NE(nullptr, operations);
    const ULONGLONG before = operations->GetSafeCapacity();
    std::wstring shown;
    CDlgSettings dlg;
    Driver driver([&](Driver& d) {
        HWND settings = d.findDialog(IDC_BUTTON_FORMAT);
        const std::wstring old = d.text(d.item(settings, IDC_STATIC_PRIVACY_ZONE_SIZE));
        d.click(d.item(settings, IDC_BUTTON_FORMAT));
        HWND format = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.setSlider(d.item(format, IDC_SLIDER_FORMAT_PRECENTS), 60);
        TypeInto(d, d.item(format, IDC_EDIT_PASSWORD), kNew);
        TypeInto(d, d.item(format, IDC_EDIT_CONFIRM_PASSWORD), kNew);
        d.click(d.item(format, IDOK));
        AnswerBoxesUntilGone(d, format);
        d.check(IsWindowVisible(settings) != FALSE, "the settings stay open after a resize");
        // The label may be refreshed a little after the format dialog closes, so it is polled
        // until it differs from the text read at the start.
        d.waitUntil([&] { return d.text(d.item(settings, IDC_STATIC_PRIVACY_ZONE_SIZE)) != old; }, "the new size");
        shown = d.text(d.item(settings, IDC_STATIC_PRIVACY_ZONE_SIZE));
        d.click(d.item(settings, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    const ULONGLONG after = operations->GetSafeCapacity();
    // Position 60 has to give a larger zone than the plugged drive had. The label is then compared
    // with the facade's capacity put through the same formatting.
    EXPECT_GT(after, before);
    EXPECT_EQ(std::wstring((LPCWSTR)CDlgSettings::FormatSizeText(after)), shown);
}

TEST_P(SettingsPaths, ChangedPasswordKeepsTheSettingsOpen) {
    CUFDOperations* operations = plug();
    ASSERT_NE(nullptr, operations);
    CDlgSettings dlg;
    Driver driver([&](Driver& d) {
        HWND settings = d.findDialog(IDC_BUTTON_FORMAT);
        d.click(d.item(settings, IDC_BUTTON_CHANGE_PASSWORD));
        HWND change = d.findDialog(IDC_EDIT_OLD_PASSWORD);
        TypeInto(d, d.item(change, IDC_EDIT_OLD_PASSWORD), kOld);
        TypeInto(d, d.item(change, IDC_EDIT_NEW_PASSWORD), kNew);
        TypeInto(d, d.item(change, IDC_EDIT_CONFIRM_PASSWORD), kNew);
        d.click(d.item(change, IDOK));
        AnswerBoxesUntilGone(d, change);
        d.check(IsWindowVisible(settings) != FALSE, "the settings stay open after the change");
        d.click(d.item(settings, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    // A return of 0 is success: the drive itself takes the new password, although the settings
    // were closed by Cancel. Logout then ends the session this login opened.
    EXPECT_EQ(0, operations->Login(kNew));
    EXPECT_EQ(0, operations->Logout(false));
}

TEST_P(SettingsPaths, ChangeAtTheAttemptLimitEndsTheSettingsWithCancel) {
    // Nine failures are already counted, so the one wrong old password typed below is the tenth
    // and brings up the limit box.
    CUFDOperations* operations = plug(9);
    ASSERT_NE(nullptr, operations);
    CDlgSettings dlg;
    std::vector<std::wstring> texts;
    Driver driver([&](Driver& d) {
        HWND settings = d.findDialog(IDC_BUTTON_FORMAT);
        d.click(d.item(settings, IDC_BUTTON_CHANGE_PASSWORD));
        HWND change = d.findDialog(IDC_EDIT_OLD_PASSWORD);
        TypeInto(d, d.item(change, IDC_EDIT_OLD_PASSWORD), L"Not-The-One1");
        TypeInto(d, d.item(change, IDC_EDIT_NEW_PASSWORD), kNew);
        TypeInto(d, d.item(change, IDC_EDIT_CONFIRM_PASSWORD), kNew);
        d.click(d.item(change, IDOK));
        // Two boxes follow the one click: first the failed change, then the limit. The first must
        // be gone before FindBox runs again, or it could be returned a second time.
        HWND failed = FindBox(d);
        texts.push_back(d.boxText(failed));
        d.pressBoxButton(failed, 1);
        d.waitGone(failed);
        HWND limit = FindBox(d);
        texts.push_back(d.boxText(limit));
        d.pressBoxButton(limit, 2);  // no format
        // With the format refused, the settings close without a further click and DoModal gives
        // IDCANCEL.
        d.waitGone(settings);
    });
    const std::vector<std::wstring> expected = {StringIn(kEnglish, IDS_SET_PASSWORD_FAILED),
                                                StringIn(kEnglish, IDS_MAX_ATTEMPTS_REACHED)};
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(expected, texts);
    // The refused format leaves the zone in place.
    EXPECT_TRUE(operations->IsSecured());
}

INSTANTIATE_TEST_SUITE_P(Families, SettingsPaths, ::testing::Values(Family::Smart, Family::Classic),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

}  // namespace
}  // namespace qh::dlgtest
