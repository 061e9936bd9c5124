// The change-password dialog from the program's resources against the
// facade on simulated smart and classic drives, driven by real input: a
// change sets the new password and hint, shows message 10 modal to the
// dialog (its owner is the application's last active pop-up) and revokes
// the trust; an old password against the policy is
// refused before any drive command; a failed change shows 96 and then the
// failed-attempt processing (33 with one attempt left, 32 at the limit); the
// fields are emptied after every attempt; no typed password in the traces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../device_config/DebugOutputCapture.h"
#include "DialogTestBed.h"
#include "DlgChangePassword.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

using qh::dlgtest::DialogTest;
using qh::dlgtest::DriveOptions;
using qh::dlgtest::Driver;
using qh::dlgtest::Family;

// The plugged drives start with this password. The first test also searches the traces for it
// literally, so it must stay a text that the program would not write for any other reason.
const wchar_t kOld[] = L"Zone-Pass7";
const wchar_t kNew[] = L"Fresh-Key42";

// The texts for one round of input. The tests fill it by position (old, new, confirmation, hint),
// so reordering the members would silently type texts into the wrong edits.
struct Fields {
    std::wstring old, fresh, confirmation, hint;
};

class ChangePasswordTest : public DialogTest {
protected:
    // The dialog is recognised by a control it holds, so the search works in whatever language the
    // test has set.
    static HWND findDialog(Driver& d) { return d.findDialog(IDC_EDIT_OLD_PASSWORD); }
    // Clicks into each edit and types its text. The edits must be empty beforehand: typing adds to
    // what is there, and the wait compares the whole text. An empty text passes at once on an
    // empty edit.
    static void fill(Driver& d, HWND dlg, const Fields& f) {
        // The table points into f, so nothing is copied; a braced temporary passed by a caller
        // lives until the call ends.
        const std::pair<UINT, const std::wstring*> edits[] = {{IDC_EDIT_OLD_PASSWORD, &f.old},
                                                              {IDC_EDIT_NEW_PASSWORD, &f.fresh},
                                                              {IDC_EDIT_CONFIRM_PASSWORD, &f.confirmation},
                                                              {IDC_EDIT_HINT, &f.hint}};
        for (const auto& e : edits) {
            HWND edit = d.item(dlg, e.first);
            d.click(edit);
            d.type(*e.second);
            // SendInput returns before the edit has handled the keys. Polling for the full text
            // keeps the next click from coming too early, and a lost character ends the script
            // with a named timeout.
            d.waitUntil([&] { return d.text(edit) == *e.second; }, "the typed text");
        }
    }
    // One look without waiting; the scripts poll it through waitUntil, because the dialog empties
    // its fields only after the message box has closed.
    static bool fieldsEmpty(Driver& d, HWND dlg) {
        for (UINT id : {IDC_EDIT_OLD_PASSWORD, IDC_EDIT_NEW_PASSWORD, IDC_EDIT_CONFIRM_PASSWORD, IDC_EDIT_HINT})
            if (!d.text(d.item(dlg, id)).empty()) return false;
        return true;
    }
    static HWND focusOf(HWND dlg) {
        // The focus belongs to the dialog's thread, while the script runs on the driver's thread,
        // where GetFocus would not see it. The call needs cbSize set, and if it fails the zeroed
        // structure yields a null handle.
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info);
        return info.hwndFocus;
    }
    // Counts the logged SCSI commands whose first CDB byte is 0xFF, since the log was last
    // cleared. Other commands, such as those the system sends by itself, do not count. The empty
    // test has to come before the byte is read.
    size_t vendorCommands() {
        size_t n = 0;
        for (const sim::LogRecord& r : simulator().log(simId()))
            if (r.op == "scsi" && !r.cdb.empty() && r.cdb[0] == 0xFF) ++n;
        return n;
    }
};

struct ChangeCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    Family family;
    LANGID language;
};

class Change : public ChangePasswordTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(Change, SetsPasswordAndHintAndRevokesTheTrust) {
    const ChangeCase& c = GetParam();
    DriveOptions options;
    options.family = c.family;
    options.zone = true;
    options.password = kOld;
    options.hint = L"old hint";
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    // The trust has to exist before the change; otherwise its absence at the end would prove
    // nothing.
    ASSERT_EQ(0, operations->CreateTrust(kOld));
    ASSERT_TRUE(operations->IsTrustExist());
    setLanguage(c.language);
    // Starts after CreateTrust, so the setup's output is not searched, and lives to the end of the
    // test, so the logins below are.
    qh::test::DebugOutputCapture traces;
    qh::dlgtest::ApplicationWindow application;
    std::wstring text, caption;
    // Starts as true so that a script that stops before it looks at the dialog makes the check
    // below fail.
    bool dialogEnabledUnderBox = true;
    CDlgChangePassword dlg;
    // The script starts on its own thread right here, before DoModal shows the dialog; findDialog
    // polls until it appears. The script writes to the locals by reference, so they are declared
    // before the driver and outlive it.
    Driver driver([&](Driver& d) {
        HWND change = findDialog(d);
        // The ampersand in the hint must come back unchanged from GetHint below.
        fill(d, change, {kOld, kNew, kNew, L"new & hint"});
        d.screenshot(L"change-password", c.language);
        d.click(d.item(change, IDOK));
        HWND box = d.findMessageBox();
        text = d.boxText(box);
        caption = d.text(box);
        // Has to be read while the box is still open, since the dialog is enabled again once the
        // box closes.
        dialogEnabledUnderBox = IsWindowEnabled(change) != FALSE;
        d.pressBoxButton(box, 1);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    // Waits for the script's thread to end, so the values it wrote can be read from here on.
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_PASSWORD_SET)), text);
    EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_CHANGE_PASSWORD_TITLE)), caption);
    EXPECT_FALSE(dialogEnabledUnderBox);
    EXPECT_FALSE(operations->IsTrustExist());
    EXPECT_STREQ(L"new & hint", operations->GetHint());
    // The drive itself is asked: the old password no longer opens it and the new one does.
    EXPECT_NE(0, operations->Login(kOld));
    EXPECT_EQ(0, operations->Login(kNew));
    EXPECT_EQ(0, operations->Logout(false));
    // Shows that the capture works and that the handler was traced; with an empty capture the
    // search for the passwords below would pass without meaning.
    EXPECT_NE(std::wstring::npos, traces.Text().find(L"CDlgChangePassword::OnOK"));
    for (const wchar_t* secret : {kOld, kNew}) EXPECT_EQ(std::wstring::npos, traces.Text().find(secret)) << secret;
}

INSTANTIATE_TEST_SUITE_P(Drives, Change,
                         testing::Values(ChangeCase{"SmartEnglish", Family::Smart, qh::dlgtest::kEnglish},
                                         ChangeCase{"ClassicGerman", Family::Classic, qh::dlgtest::kGerman},
                                         ChangeCase{"SmartJapanese", Family::Smart, qh::dlgtest::kJapanese}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// An old password that the policy refuses (here: empty), or a new one, or a
// confirmation that differs: the message, the fields emptied with the focus
// on the old password, and no drive command.
TEST_F(ChangePasswordTest, RefusedBeforeTheDriveIsAsked) {
    DriveOptions options;
    options.zone = true;
    options.password = kOld;
    ASSERT_NE(nullptr, plugDrive(options));
    struct Refusal {
        Fields fields;
        UINT message;
    };
    // In the second row new password and confirmation are both empty and therefore equal, yet the
    // message is the one for an empty password. In the third they differ in letter case only, so
    // the comparison has to be case sensitive.
    const std::vector<Refusal> refusals = {{{L"", kNew, kNew, L"h"}, IDS_EMPTY_PASSWORD},
                                           {{kOld, L"", L"", L"h"}, IDS_EMPTY_PASSWORD},
                                           {{kOld, kNew, L"fresh-key42", L"h"}, IDS_PASSWORD_NOT_CONFIRMED}};
    std::vector<std::wstring> texts;
    std::vector<bool> cleared, focused;
    size_t commands = 0;
    CDlgChangePassword dlg;
    Driver driver([&](Driver& d) {
        HWND change = findDialog(d);
        // Cleared once the dialog is up, so commands from plugging the drive and opening the
        // dialog are not counted.
        d.check(simulator().clearLog(simId()), "the command log cleared");
        // All rounds use the same open dialog, so each one also shows that the refusal before it
        // left the dialog usable.
        for (const Refusal& r : refusals) {
            fill(d, change, r.fields);
            d.click(d.item(change, IDOK));
            HWND box = d.findMessageBox(change);
            texts.push_back(d.boxText(box));
            d.pressBoxButton(box, 1);
            d.waitUntil([&] { return fieldsEmpty(d, change); }, "the emptied fields");
            cleared.push_back(true);
            focused.push_back(focusOf(change) == d.item(change, IDC_EDIT_OLD_PASSWORD));
        }
        commands = vendorCommands();
        d.click(d.item(change, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    // A script that stopped early leaves fewer texts, and the loop below indexes them by refusal.
    ASSERT_EQ(refusals.size(), texts.size());
    for (size_t i = 0; i < refusals.size(); ++i) {
        EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(refusals[i].message)), texts[i]) << i;
        EXPECT_TRUE(focused[i]) << i;
    }
    EXPECT_EQ(0u, commands);
    // The old password still opens the drive, so none of the refusals changed it.
    EXPECT_EQ(0, facade()->Login(kOld));
    EXPECT_EQ(0, facade()->Logout(false));
}

struct FailCase {
    const char* name;
    Family family;
    // With 8 the wrong password makes 9 of 10 and one attempt is left; with 9 it makes 10 and the
    // limit is reached.
    uint32_t attempts;  // before the wrong old password, of 10
    UINT second;        // the message after 96
};

class FailedChange : public ChangePasswordTest, public testing::WithParamInterface<FailCase> {};

TEST_P(FailedChange, ShowsItsMessageThenTheFailedAttemptProcessing) {
    const FailCase& c = GetParam();
    DriveOptions options;
    options.family = c.family;
    options.zone = true;
    options.password = kOld;
    options.attempts = c.attempts;
    ASSERT_NE(nullptr, plugDrive(options));
    std::vector<std::wstring> texts;
    bool emptied = false;
    CDlgChangePassword dlg;
    Driver driver([&](Driver& d) {
        HWND change = findDialog(d);
        fill(d, change, {L"Not-The-One1", kNew, kNew, L""});
        d.click(d.item(change, IDOK));
        HWND failed = d.findMessageBox();
        texts.push_back(d.boxText(failed));
        if (c.second == IDS_MAX_ATTEMPTS_REACHED) d.screenshot(L"change-password-message-96", qh::dlgtest::kEnglish);
        d.pressBoxButton(failed, 1);
        // pressBoxButton has waited until the first box was gone, so this cannot find that one
        // again.
        HWND next = d.findMessageBox(change);
        texts.push_back(d.boxText(next));
        d.pressBoxButton(next, c.second == IDS_MAX_ATTEMPTS_REACHED ? 2 : 1);
        // At the limit the dialog closes without a click on Cancel, so the script must not touch
        // it any more; DoModal still returns IDCANCEL.
        if (c.second == IDS_MAX_ATTEMPTS_REACHED) return;
        d.waitUntil([&] { return fieldsEmpty(d, change); }, "the emptied fields");
        emptied = true;
        d.click(d.item(change, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    CString left;
    // One attempt left of ten, which fits the rows that start with 8 failed attempts.
    left.Format(CUTMLString::GetString(IDS_ATTEMPTS_LEFT), 1, 10);
    const std::wstring second = c.second == IDS_ATTEMPTS_LEFT ? std::wstring((LPCWSTR)left)
                                                              : std::wstring((LPCWSTR)CUTMLString::GetString(c.second));
    // Comparing the whole list checks the number and the order of the messages too.
    EXPECT_EQ((std::vector<std::wstring>{(LPCWSTR)CUTMLString::GetString(IDS_SET_PASSWORD_FAILED), second}), texts);
    // One failed change costs exactly one attempt: 8 becomes 9, and 9 becomes 10.
    EXPECT_EQ(c.attempts + 1, driveAttempts());
    if (c.second == IDS_ATTEMPTS_LEFT) {
        EXPECT_TRUE(emptied);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, FailedChange,
                         testing::Values(FailCase{"SmartOneLeft", Family::Smart, 8, IDS_ATTEMPTS_LEFT},
                                         FailCase{"SmartAtTheLimit", Family::Smart, 9, IDS_MAX_ATTEMPTS_REACHED},
                                         FailCase{"ClassicOneLeft", Family::Classic, 8, IDS_ATTEMPTS_LEFT},
                                         FailCase{"ClassicAtTheLimit", Family::Classic, 9, IDS_MAX_ATTEMPTS_REACHED}),
                         [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

}  // namespace
