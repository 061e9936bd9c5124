// The login and logout confirmations: the box "don't show this message next
// time" is stored negated on every OK (a fresh facade reads it back), Cancel
// of the logout confirmation stores nothing, the login confirmation has no
// Cancel, and a setting that cannot be written shows 18 and keeps the dialog.

#include "DialogTestBed.h"
#include "DlgUserConfirm.h"
#include "UTMLString.h"
#include "resource.h"

#include <string>
#include <tuple>

using namespace qh::dlgtest;

namespace {

// Returns a copy, so the text can be kept and used by the driver regardless of the string object
// it came from.
std::wstring text(UINT id) {
    return (LPCWSTR)CUTMLString::GetString(id);
}

enum class Kind { Login, Logout };

// Together with store it hides which of the two settings a test works on, so one test body serves
// both confirmations.
bool setting(CUFDOperations* operations, Kind kind) {
    return kind == Kind::Login ? operations->GetLoginConfirm() : operations->GetLogoutConfirm();
}

UFD_RESULT store(CUFDOperations* operations, Kind kind, bool value) {
    return kind == Kind::Login ? operations->SetLoginConfirm(value) : operations->SetLogoutConfirm(value);
}

// Blocks until the dialog is closed, so the driver that closes it must be built before this call.
INT_PTR run(Kind kind) {
    if (kind == Kind::Login) {
        CDlgUserConfirmLogin dialog;
        return dialog.DoModal();
    }
    CDlgUserConfirmLogout dialog;
    return dialog.DoModal();
}

// Both confirmations contain IDC_STATIC_CONFIRM, so the title is what tells them apart when the
// driver looks for one.
UINT titleOf(Kind kind) {
    return kind == Kind::Login ? IDS_LOGIN_TITLE : IDS_LOGOUT_TITLE;
}

struct ConfirmCase {
    const char* name;
    Kind kind;
    bool before;    // the setting before the dialog
    bool checkBox;  // the user checks "don't show again"
    UINT button;    // IDOK or IDCANCEL
    INT_PTR result;
    // The setting afterwards: the negated box on OK, the unchanged value of before on Cancel.
    bool after;
};

// The unchecked cases start from false, so the true that is written can be seen as a change. The
// Cancel case checks the box first; had it been stored, the setting would be false. Five cases on
// two families give ten tests.
const ConfirmCase kCases[] = {
    {"LoginChecked", Kind::Login, true, true, IDOK, IDOK, false},
    {"LoginUncheckedWritesTrue", Kind::Login, false, false, IDOK, IDOK, true},
    {"LogoutChecked", Kind::Logout, true, true, IDOK, IDOK, false},
    {"LogoutUncheckedWritesTrue", Kind::Logout, false, false, IDOK, IDOK, true},
    {"LogoutCancelStoresNothing", Kind::Logout, true, true, IDCANCEL, IDCANCEL, true},
};

typedef std::tuple<Family, ConfirmCase> Param;

// Joins the family and the case with an underscore, for example Smart_LoginChecked; a test name
// may hold only letters, digits and underscores.
std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param) == Family::Smart ? "Smart" : "Classic") + "_" +
           std::get<1>(info.param).name;
}

class ConfirmDialog : public DialogTest, public testing::WithParamInterface<Param> {};

TEST_P(ConfirmDialog, StoresTheNegatedBoxOnOk) {
    const ConfirmCase& c = std::get<1>(GetParam());
    DriveOptions options;
    options.family = std::get<0>(GetParam());
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    // A known starting value is needed, since each case is judged by what the dialog changes or
    // leaves alone.
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, store(operations, c.kind, c.before));
    const std::wstring title = text(titleOf(c.kind));
    const std::wstring dontShow = text(IDS_DONT_SHOW_AGAIN);
    Driver driver([&](Driver& d) {
        HWND dialog = d.findDialog(IDC_STATIC_CONFIRM, title.c_str());
        // The clicks are real input, so the dialog has to be in front to receive them.
        d.foreground(dialog);
        HWND cancel = d.item(dialog, IDCANCEL);
        d.expect((IsWindowVisible(cancel) != FALSE) == (c.kind == Kind::Logout), "Cancel only when logging out");
        HWND box = d.item(dialog, IDC_CHECK_DONT_SHOW_AGAIN);
        d.expect(d.text(box) == dontShow, "text of the box");
        // This holds even when the setting is already false: the box does not show the stored
        // value. That is why a plain OK turns the confirmation back on.
        d.expect(SendMessageW(box, BM_GETCHECK, 0, 0) == BST_UNCHECKED, "the box starts unchecked");
        if (c.checkBox) {
            d.click(box);
            // Waits for the click to take effect, as OK reads the state of the box.
            d.waitUntil([&] { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }, "the box checked");
        }
        d.click(d.item(dialog, c.button));
        d.waitGone(dialog);
    });
    EXPECT_EQ(c.result, run(c.kind));
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(c.after, setting(operations, c.kind));
    // A fresh facade reads the same from the drive.
    ASSERT_TRUE(CreateUFDOperations(serial()));
    // Asks for the current facade again instead of using operations, which points to the one from
    // before the new facade was created.
    EXPECT_EQ(c.after, setting(GetUFDOperations(), c.kind));
}

INSTANTIATE_TEST_SUITE_P(Settings, ConfirmDialog,
                         testing::Combine(testing::Values(Family::Smart, Family::Classic), testing::ValuesIn(kCases)),
                         paramName);

class ConfirmFailure : public DialogTest, public testing::WithParamInterface<Kind> {};

// The cookie cannot be written: 18, the dialog stays; once the drive takes
// writes again, OK stores the box.
TEST_P(ConfirmFailure, UnwrittenSettingShows18AndKeepsTheDialog) {
    const Kind kind = GetParam();
    CUFDOperations* operations = plugDrive(DriveOptions());
    ASSERT_NE(nullptr, operations);
    // Starts from true, so the false at the end can only come from the OK that succeeded. It also
    // has to run before the faults below are added, since it writes the setting itself.
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, store(operations, kind, true));
    // Both write commands are made to fail, so the setting cannot be saved through either of them.
    for (const char* match : {"vendor:0x60", "vendor:0x62"}) {  // hidden-area page writes
        sim::Fault fault;
        fault.match = match;
        // Minus one keeps the fault active without a count, so it lasts until the driver clears
        // it.
        fault.remaining = -1;
        ASSERT_TRUE(simulator().addFault(simId(), fault));
    }
    const std::wstring title = text(titleOf(kind));
    const std::wstring failed = text(IDS_SAVE_SETTINGS_FAILED), caption = text(IDS_ERROR);
    // The simulator and the drive's id are fetched before the driver starts, for its script to use
    // while the dialog is open.
    sim::Simulator& sim = simulator();
    const std::wstring id = simId();
    Driver driver([&](Driver& d) {
        HWND dialog = d.findDialog(IDC_STATIC_CONFIRM, title.c_str());
        d.foreground(dialog);
        HWND box = d.item(dialog, IDC_CHECK_DONT_SHOW_AGAIN);
        d.click(box);
        d.waitUntil([&] { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }, "the box checked");
        d.click(d.item(dialog, IDOK));
        HWND error = d.findMessageBox(dialog);
        d.expect(d.boxText(error) == failed, "text of message 18");
        d.expect(d.text(error) == caption, "caption of message 18");
        d.pressBoxButton(error, 1);
        // The message must be gone before the dialog behind it is checked and clicked again.
        d.waitGone(error);
        d.check(IsWindowVisible(dialog) != FALSE, "the dialog stays");
        // The faults are lifted while the dialog is still open, so the second OK is a retry from
        // the same dialog.
        d.check(sim.clearFaults(id), "the drive takes writes again");
        d.foreground(dialog);
        // The box is not touched again: it is still checked from before the failure, so this OK
        // stores false.
        d.click(d.item(dialog, IDOK));
        d.waitGone(dialog);
    });
    EXPECT_EQ(IDOK, run(kind));
    EXPECT_TRUE(driver.finish());
    EXPECT_FALSE(setting(operations, kind));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConfirmFailure, testing::Values(Kind::Login, Kind::Logout),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::Login ? "Login" : "Logout");
                         });

typedef std::tuple<Kind, LANGID> ScreenParam;

class ConfirmScreens : public DialogTest, public testing::WithParamInterface<ScreenParam> {};

TEST_P(ConfirmScreens, InTheLanguage) {
    const Kind kind = std::get<0>(GetParam());
    const LANGID language = std::get<1>(GetParam());
    ASSERT_NE(nullptr, plugDrive(DriveOptions()));
    setLanguage(language);
    const std::wstring title = text(titleOf(kind));
    const std::wstring dontShow = text(IDS_DONT_SHOW_AGAIN);
    const wchar_t* name = kind == Kind::Login ? L"login-confirm" : L"logout-confirm";
    std::wstring shot;
    Driver driver([&](Driver& d) {
        HWND dialog = d.findDialog(IDC_STATIC_CONFIRM, title.c_str());
        d.foreground(dialog);
        d.expect(d.text(d.item(dialog, IDC_CHECK_DONT_SHOW_AGAIN)) == dontShow, "the box in the language");
        // Returns the path of the saved picture, which is checked after the dialog has ended.
        shot = d.screenshot(name, language, dialog);
        d.click(d.item(dialog, IDOK));
        d.waitGone(dialog);
    });
    EXPECT_EQ(IDOK, run(kind));
    EXPECT_TRUE(driver.finish());
    // The file name must carry the dialog's name and the language number, so the six pictures do
    // not overwrite each other.
    EXPECT_NE(std::wstring::npos, shot.find(std::wstring(name) + L"-" + std::to_wstring(language)));
    // Makes sure that the picture was really written and not just named.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(shot.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Languages, ConfirmScreens,
                         testing::Combine(testing::Values(Kind::Login, Kind::Logout),
                                          testing::Values(kEnglish, kGerman, kJapanese)),
                         [](const testing::TestParamInfo<ScreenParam>& info) {
                             return std::string(std::get<0>(info.param) == Kind::Login ? "Login" : "Logout") + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
