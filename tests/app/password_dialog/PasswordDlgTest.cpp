// The password dialog base driven by real input: each policy result shows its
// message with caption, text and button in the user-interface language (the
// number formats too), a confirmation differing in letter case is refused,
// and the failed-attempt processing at initialisation warns near the limit
// and offers a reformat at it, on smart and classic drives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestBed.h"
#include "PasswordProbe.h"
#include "UTMLString.h"

namespace {

using qh::dlgtest::DialogTest;
using qh::dlgtest::DriveOptions;
using qh::dlgtest::Driver;
using qh::dlgtest::Family;

// One password to type and the box it must raise. A messageId of 0 marks the attempt that closes
// the dialog, so the script looks for no box after it.
struct Attempt {
    const wchar_t* password;
    UINT messageId;  // 0: accepted
    int argument;    // for the messages with a number
};

// One dialog run. The script stops at the first messageId of 0 and the test expects one box fewer
// than there are attempts, so an accepted entry anywhere but last fails the run.
struct Policy {
    const char* name;
    UINT minLength;
    int verifyType;
    BOOL isAlpha;
    std::vector<Attempt> attempts;  // the last one is accepted
};

// Looks the text up in the language in force at the call, so setLanguage must come first. Only the
// two length messages take the number: 16 gives "limited to 16 characters" in English.
std::wstring expectedText(const Attempt& a) {
    CString text = CUTMLString::GetString(a.messageId);
    if (a.messageId == IDS_PASSWORD_TOO_SHORT || a.messageId == IDS_PASSWORD_TOO_LONG) {
        // Format writes into text, so the format string is kept in a CString of its own.
        CString format = text;
        text.Format(format, a.argument);
    }
    return std::wstring((LPCWSTR)text);
}

struct ShownBox {
    std::wstring caption, text, button;
};

class PasswordDlgTest : public DialogTest {};

TEST_F(PasswordDlgTest, PolicyMessagesInTheInterfaceLanguage) {
    const std::vector<Policy> policies = {
        {"lengths",
         4,
         0,
         TRUE,
         {{L"", IDS_EMPTY_PASSWORD, 0},
          {L"abc", IDS_PASSWORD_TOO_SHORT, 4},
          {L"abcdefghijklmnopq", IDS_PASSWORD_TOO_LONG, 16},
          {L"abcd", 0, 0}}},
        {"complexity",
         4,
         2,
         TRUE,
         {{L"abcdef1", IDS_PASSWORD_NOT_COMPLEX, 0},
          {L"Xabc1", IDS_PASSWORD_SEQUENTIAL, 0},
          {L"Ab1Ab1", IDS_PASSWORD_REPEATING, 0},
          {L"Ab1cA9", 0, 0}}},
        {"digits", 1, 0, FALSE, {{L"12a4", IDS_PASSWORD_DIGITS_ONLY, 0}, {L"1234", 0, 0}}},
    };
    for (LANGID language : {qh::dlgtest::kEnglish, qh::dlgtest::kGerman, qh::dlgtest::kJapanese}) {
        setLanguage(language);
        const std::wstring caption = (LPCWSTR)CUTMLString::GetString(IDS_WARNING);
        const std::wstring ok = (LPCWSTR)CUTMLString::GetString(IDS_OK);
        for (const Policy& policy : policies) {
            SCOPED_TRACE(std::string(policy.name) + " " + std::to_string(language));
            std::vector<std::wstring> expected;
            for (const Attempt& a : policy.attempts) expected.push_back(a.messageId ? expectedText(a) : L"");
            std::vector<ShownBox> shown;
            CPasswordProbe probe;
            probe.ownPolicy = true;
            probe.minLength = policy.minLength;
            probe.verifyType = policy.verifyType;
            probe.isAlpha = policy.isAlpha;
            // The script must be set up before DoModal, which does not return until the script's
            // last click on OK ends the dialog.
            Driver driver([&](Driver& d) {
                HWND dlg = d.findDialog(IDC_EDIT_NEW_PASSWORD);
                HWND edit = d.item(dlg, IDC_EDIT_NEW_PASSWORD);
                for (const Attempt& a : policy.attempts) {
                    d.click(edit);
                    d.type(a.password);
                    // OK must not be clicked on a half-typed password: "abcd" cut to "abc" would
                    // raise the too-short box instead of being accepted.
                    d.waitUntil([&] { return d.text(edit) == a.password; }, "the typed password");
                    d.click(d.item(dlg, IDOK));
                    if (a.messageId == 0) break;
                    HWND box = d.findMessageBox(dlg);
                    shown.push_back({d.text(box), d.boxText(box), d.text(d.item(box, 1001))});
                    if (a.messageId == IDS_PASSWORD_TOO_LONG) d.screenshot(L"password-policy", language, box);
                    d.pressBoxButton(box, 1);
                    // A refusal clears the edits only after its box closes. Typing sooner would
                    // mix the next password with the old text or lose it to the clearing.
                    d.waitUntil([&] { return d.text(edit).empty(); }, "the cleared edit");
                }
            });
            EXPECT_EQ(IDOK, probe.DoModal());
            EXPECT_TRUE(driver.finish());
            // The accepted attempt raises no box, so the four attempts of "lengths" leave three. A
            // wrong count stops here, before the loop uses shown's positions to index expected.
            ASSERT_EQ(policy.attempts.size() - 1, shown.size());
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(expected[i], shown[i].text) << i;
                EXPECT_EQ(caption, shown[i].caption) << i;
                EXPECT_EQ(ok, shown[i].button) << i;
            }
            EXPECT_EQ(static_cast<int>(policy.attempts.size()), probe.validations);
        }
    }
    // The texts really differ between the languages (the format of 6 included).
    setLanguage(qh::dlgtest::kEnglish);
    // The loop's expected texts come from CUTMLString itself, so a wrong lookup could go unnoticed
    // there; this literal pins one text down.
    EXPECT_EQ(L"The password you entered is too long. The password is limited to 16 characters.",
              expectedText({L"", IDS_PASSWORD_TOO_LONG, 16}));
    setLanguage(qh::dlgtest::kJapanese);
    EXPECT_NE(L"Warning", std::wstring((LPCWSTR)CUTMLString::GetString(IDS_WARNING)));
    EXPECT_NE(std::wstring::npos, expectedText({L"", IDS_PASSWORD_TOO_LONG, 16}).find(L"16"));
}

// The first round differs only in the case of G and P and must be refused; the second matches and
// closes the dialog. Two clicks on OK make two validations.
TEST_F(PasswordDlgTest, ConfirmationDifferingInLetterCaseIsRefused) {
    CPasswordProbe probe;
    probe.confirm = true;
    std::wstring text, caption;
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_EDIT_NEW_PASSWORD);
        HWND first = d.item(dlg, IDC_EDIT_NEW_PASSWORD), second = d.item(dlg, IDC_EDIT_CONFIRM_PASSWORD);
        for (const wchar_t* confirmation : {L"good-pass1", L"Good-Pass1"}) {
            d.click(first);
            d.type(L"Good-Pass1");
            d.click(second);
            d.type(confirmation);
            d.waitUntil([&] { return d.text(second) == confirmation; }, "the confirmation");
            d.click(d.item(dlg, IDOK));
            if (wcscmp(confirmation, L"Good-Pass1") == 0) break;
            HWND box = d.findMessageBox(dlg);
            text = d.boxText(box);
            caption = d.text(box);
            d.pressBoxButton(box, 1);
            // The probe clears the two edits one after the other, so both are awaited before the
            // next round types.
            d.waitUntil([&] { return d.text(first).empty() && d.text(second).empty(); }, "the cleared edits");
        }
    });
    EXPECT_EQ(IDOK, probe.DoModal());
    EXPECT_TRUE(driver.finish());
    // No language is set in this test, so these literals need English to be in force when it
    // starts.
    EXPECT_EQ(L"Password not confirmed.\r\nPlease retype password and confirm it.", text);
    EXPECT_EQ(L"Warning", caption);
    EXPECT_EQ(2, probe.validations);
}

// left is read only for IDS_ATTEMPTS_LEFT, so SmartFourLeft holds 0 there although 4 of its 10
// attempts remain.
struct NoaCase {
    const char* name;
    Family family;
    uint32_t attempts;  // of 10
    UINT messageId;     // 0: none
    int left;
};

class FailedAttempts : public DialogTest, public testing::WithParamInterface<NoaCase> {};

// Near the limit a warning with the attempts left and the maximum, then the
// dialog; at the limit the reformat offer, whose Cancel ends the dialog
// before it shows.
TEST_P(FailedAttempts, AtInitialisation) {
    const NoaCase& c = GetParam();
    DriveOptions options;
    options.family = c.family;
    options.zone = true;
    options.password = L"Zone-Pass7";
    options.attempts = c.attempts;
    ASSERT_NE(nullptr, plugDrive(options));
    ASSERT_EQ(static_cast<int>(c.attempts), facade()->GetCurNOA());
    std::wstring expected;
    if (c.messageId == IDS_ATTEMPTS_LEFT) {
        CString text;
        text.Format(CUTMLString::GetString(IDS_ATTEMPTS_LEFT), c.left, 10);
        expected = (LPCWSTR)text;
    } else if (c.messageId != 0) {
        expected = (LPCWSTR)CUTMLString::GetString(c.messageId);
    }
    ShownBox box;
    std::wstring second;
    bool boxWithDialog = false;
    CPasswordProbe probe;
    probe.processAtInit = true;
    Driver driver([&](Driver& d) {
        if (c.messageId != 0) {
            HWND shown = d.findMessageBox();
            box = {d.text(shown), d.boxText(shown), d.text(d.item(shown, 1001))};
            if (c.messageId == IDS_MAX_ATTEMPTS_REACHED) second = d.text(d.item(shown, 1002));
            d.pressBoxButton(shown, c.messageId == IDS_MAX_ATTEMPTS_REACHED ? 2 : 1);
            // Cancel, the second button, was pressed, so no dialog will appear for findDialog to
            // find.
            if (c.messageId == IDS_MAX_ATTEMPTS_REACHED) return;
        }
        HWND dlg = d.findDialog(IDC_EDIT_NEW_PASSWORD);
        // Finds a message box still open beside the dialog. box.text cannot reveal one in the
        // cases without a message, because it is never filled there and equals the empty expected
        // text.
        for (HWND w : qh::dlgtest::processDialogs())
            if (GetDlgItem(w, qh::dlgtest::kBoxTextId) != nullptr) boxWithDialog = true;
        d.click(d.item(dlg, IDCANCEL));
    });
    // IDCANCEL comes back on both paths: from the probe's own EndDialog at the limit, otherwise
    // from the script's click. probe.shown below tells them apart.
    EXPECT_EQ(IDCANCEL, probe.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_FALSE(boxWithDialog);
    EXPECT_EQ(expected, box.text);
    if (c.messageId == IDS_MAX_ATTEMPTS_REACHED) {
        EXPECT_FALSE(probe.shown);
        EXPECT_EQ(L"Error", box.caption);
        EXPECT_EQ(L"OK", box.button);
        EXPECT_EQ(L"Cancel", second);
    } else {
        EXPECT_TRUE(probe.shown);
        if (c.messageId != 0) {
            EXPECT_EQ(L"Warning", box.caption);
        }
    }
    // Neither the warning nor the declined offer may change the count on the drive.
    EXPECT_EQ(c.attempts, driveAttempts());
}

// The Smart rows sit on both sides of the threshold: 7 used of 10 leaves 3 and warns, 6 leaves 4
// and does not. The names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Drives, FailedAttempts,
                         testing::Values(NoaCase{"SmartThreeLeft", Family::Smart, 7, IDS_ATTEMPTS_LEFT, 3},
                                         NoaCase{"SmartFourLeft", Family::Smart, 6, 0, 0},
                                         NoaCase{"SmartAtTheLimit", Family::Smart, 10, IDS_MAX_ATTEMPTS_REACHED, 0},
                                         NoaCase{"ClassicOneLeft", Family::Classic, 9, IDS_ATTEMPTS_LEFT, 1},
                                         NoaCase{"ClassicNone", Family::Classic, 0, 0, 0},
                                         NoaCase{"ClassicAtTheLimit", Family::Classic, 10, IDS_MAX_ATTEMPTS_REACHED,
                                                 0}),
                         [](const testing::TestParamInfo<NoaCase>& info) { return info.param.name; });

}  // namespace
