// The login dialog from the program's resources against the facade on
// simulated smart and classic drives, driven by real input: a password login
// opens the zone and writes the drive root's "desktop.ini" (bytes,
// attributes, no tail of an older file) and the logout shortcut; wrong
// passwords show 19, the warning 33 from three attempts left and 32 at the
// limit; the trusted login; the hint pane and the CAPS LOCK balloon with
// screenshots in three languages; no typed password in the traces or the
// SDK's log.

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../device_config/DebugOutputCapture.h"
#include "DialogTestBed.h"
#include "DlgLogin.h"
#include "LogCapture.h"
#include "LogHandler.h"
#include "TrustToken.h"
#include "UTAppOperations.h"
#include "UTFileOperations.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

using qh::dlgtest::DialogTest;
using qh::dlgtest::DriveOptions;
using qh::dlgtest::Driver;
using qh::dlgtest::Family;

// Both passwords stay under the edit's limit of 16 characters (10 and 11 here). A longer one could
// never appear in full, and the wait in typeAndLogin would not end well.
const wchar_t kPassword[] = L"Zone-Pass7";
const wchar_t kWrong[] = L"Wrong-Pass9";

// The folder-appearance text, CR LF between the lines, none after the last.
const char kDesktopIni[] =
    "[{BE098140-A513-11D0-A3A4-00C04FD706EC}]\r\n"
    "IconArea_TextBackground=0x004080FF\r\n"
    "Attributes=1\r\n"
    "[ExtShellFolderViews]\r\n"
    "{BE098140-A513-11D0-A3A4-00C04FD706EC}={BE098140-A513-11D0-A3A4-00C04FD706EC}";

// Reads the whole file in binary mode, so CR LF pairs and a closing zero byte arrive unchanged. A
// file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected bytes.
std::vector<char> fileBytes(const std::wstring& path) {
    // Each wide character is narrowed on its own, which is right only for ASCII paths such as a
    // drive root with a plain file name.
    std::ifstream in(std::string(path.begin(), path.end()).c_str(), std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The defaults mark what could not be read: loaded stays false unless the shortcut file was
// parsed, and showCommand stays -1, which is no SW_ value.
struct Link {
    bool loaded = false;
    std::wstring target, arguments, workingDirectory, description;
    int showCommand = -1;
};

// Loads a .lnk file through the shell's own COM object instead of parsing its bytes. The calling
// thread needs COM initialized, which SetUpTestSuite does. On any failure the fields not yet read
// keep their defaults, so callers check loaded first.
Link readLink(const std::wstring& path) {
    Link c;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return c;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            c.loaded = true;
            wchar_t text[MAX_PATH * 2];
            // SLGP_RAWPATH returns the path as stored in the link, with any environment variables
            // left unexpanded, so the comparison is with what was written.
            if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) c.target = text;
            if (SUCCEEDED(link->GetArguments(text, MAX_PATH * 2))) c.arguments = text;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 2))) c.workingDirectory = text;
            if (SUCCEEDED(link->GetDescription(text, MAX_PATH * 2))) c.description = text;
            int show = -1;
            if (SUCCEEDED(link->GetShowCmd(&show))) c.showCommand = show;
        }
        // QueryInterface added a reference of its own, so the file interface and the link are each
        // released once.
        file->Release();
    }
    link->Release();
    return c;
}

std::wstring root(wchar_t letter) {
    return std::wstring(1, letter) + L":\\";
}

class LoginDlgTest : public DialogTest {
protected:
    // Runs before the first test of each suite derived from this fixture. A repeated CoInitialize
    // on the same thread still succeeds, so several suites in one run do not disturb each other.
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    // Types the password into the dialog's edit and presses OK.
    static void typeAndLogin(Driver& d, HWND dlg, const std::wstring& password) {
        HWND edit = d.item(dlg, IDC_EDIT_PASSWORD);
        d.click(edit);
        d.type(password);
        // The edit must hold exactly the password before OK is pressed, or a partly typed one
        // would be sent. The test is for equality, so the edit has to be empty on entry; callers
        // that type again first wait for it to be cleared.
        d.waitUntil([&] { return d.text(edit) == password; }, "the typed password");
        d.click(d.item(dlg, IDOK));
    }
    // Recognizes the login dialog by a control it contains and not by its title, so the same
    // search works in each language the tests set.
    static HWND findLogin(Driver& d) { return d.findDialog(IDC_CHECK_SHOW_HINT); }
};

struct FamilyCase {
    // Becomes the last part of the test's name, so it must be unique within the list and made of
    // letters, digits or underscores.
    const char* name;
    Family family;
    bool olderFiles;  // a longer read-only desktop.ini and an old shortcut in the zone
};

class PasswordLogin : public LoginDlgTest, public testing::WithParamInterface<FamilyCase> {};

TEST_P(PasswordLogin, OpensTheZoneAndPreparesItsRoot) {
    DriveOptions options;
    options.family = GetParam().family;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    const wchar_t drive = operations->GetDriveLetter();
    const std::wstring ini = root(drive) + L"desktop.ini", shortcut = root(drive) + L"Logout Quillhaven.lnk";
    if (GetParam().olderFiles) {
        // The zone is opened through the facade, without the dialog, because the older files have
        // to lie inside it before the login under test.
        ASSERT_EQ(0, operations->Login(kPassword));
        {
            // 400 bytes are more than the 193 the dialog should write. If the old file were
            // overwritten without being cut, 207 x characters would remain and the byte comparison
            // below would fail. The inner block closes the stream before the attributes change.
            std::ofstream out(std::string(ini.begin(), ini.end()).c_str(), std::ios::binary);
            out << std::string(400, 'x');
        }
        { std::ofstream(std::string(shortcut.begin(), shortcut.end()).c_str()) << "not a link"; }
        // Set only after the content is written, since a read-only file cannot be opened for
        // writing. The system attribute is left out on purpose: its absence later shows that the
        // old file's attributes were kept.
        ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_EQ(0, operations->Logout(false));
        // The dialog must start from a closed zone, otherwise the IsLoggedIn check after it would
        // prove nothing.
        ASSERT_FALSE(operations->IsLoggedIn());
    }
    CDlgLogin dlg;
    // The driver has to exist before DoModal, which blocks this thread until the script closes the
    // dialog. finish() then tells whether the script ran through, which the dialog's result alone
    // does not show.
    Driver driver([&](Driver& d) { typeAndLogin(d, findLogin(d), kPassword); });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(operations->IsLoggedIn());

    // sizeof counts the literal's terminating zero, so 192 characters of text become 193 expected
    // bytes.
    std::vector<char> expected(kDesktopIni, kDesktopIni + sizeof kDesktopIni);  // with the zero byte
    EXPECT_EQ(expected, fileBytes(ini));
    const DWORD attributes = GetFileAttributesW(ini.c_str());
    // Only these three attributes are compared; others, such as the archive bit, may differ
    // without failing the test.
    const DWORD rsh = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN;
    // A newly created file gets read-only, system and hidden. One that was already there keeps the
    // read-only and hidden it was given above, even though its content is replaced.
    if (GetParam().olderFiles)
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), attributes & rsh);
    else
        EXPECT_EQ(rsh, attributes & rsh);

    const Link link = readLink(shortcut);
    // Stops here when the link could not be loaded, as the fields below would only hold defaults.
    // In the runs with older files this also shows that the text "not a link" was replaced by a
    // real shortcut.
    ASSERT_TRUE(link.loaded);
    CUTAppOperations application;
    // The expected target comes from the running module and not from a fixed path, so the test
    // holds wherever the program is built.
    const std::wstring module = application.GetModulePath();
    EXPECT_EQ(module, link.target);
    // The argument is the bare drive letter, without colon or backslash: E for a zone at E:\.
    EXPECT_EQ(std::wstring(1, drive), link.arguments);
    EXPECT_EQ(std::wstring((LPCWSTR)CUTFileOperations::RemoveFileSpec(module.c_str())), link.workingDirectory);
    EXPECT_EQ(L"Quillhaven Security Application", link.description);
    EXPECT_EQ(SW_SHOWNORMAL, link.showCommand);
    // Takes the read-only, system and hidden attributes off while the zone is still open and the
    // file can be reached.
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(0, operations->Logout(false));
}

INSTANTIATE_TEST_SUITE_P(Drives, PasswordLogin,
                         testing::Values(FamilyCase{"Smart", Family::Smart, false},
                                         FamilyCase{"SmartOverOlderFiles", Family::Smart, true},
                                         FamilyCase{"Classic", Family::Classic, true}),
                         [](const testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

struct Box {
    UINT id;  // the message seen, by its text
    std::wstring text;
};

class WrongPasswords : public LoginDlgTest, public testing::WithParamInterface<Family> {};

// From 6 of 10 failed attempts: each wrong password shows 19, then 33 with
// 3, 2, 1 left; the fourth reaches the limit: 19, then 32, whose Cancel ends
// the dialog. The typed passwords reach neither the traces nor the SDK's log.
TEST_P(WrongPasswords, WarnFromThreeLeftAndOfferTheReformatAtTheLimit) {
    DriveOptions options;
    options.family = GetParam();
    options.zone = true;
    options.password = kPassword;
    options.attempts = 6;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    // Turns on every log level. With some levels off, a password missing from the log would prove
    // little.
    vorn::getLogHandler()->addLevels(0xFFFFFFFFu);
    // Drops lines left by earlier tests, so the checks at the end see only this test's output.
    qh::test::LogCapture::instance().clear();
    qh::test::DebugOutputCapture traces;
    // Each family runs in English and one further language, so the two parameters together cover
    // English, German and Japanese.
    const LANGID language = GetParam() == Family::Smart ? qh::dlgtest::kGerman : qh::dlgtest::kJapanese;
    for (LANGID lang : {qh::dlgtest::kEnglish, language}) {
        SCOPED_TRACE(lang);
        setLanguage(lang);
        // The first language round leaves the counter at 10, so it is set back for the second. The
        // check after it makes sure that the facade sees the new value too.
        setDriveAttempts(6);
        ASSERT_EQ(6, operations->GetCurNOA());
        // Filled by the driver while the dialog runs and read only after finish(). Four attempts
        // with two boxes each give eight entries, in the order shown.
        std::vector<std::wstring> texts;
        std::vector<std::wstring> captions;
        CDlgLogin dlg;
        Driver driver([&](Driver& d) {
            HWND login = findLogin(d);
            // The counter goes 7, 8, 9, 10 over the four attempts, which leaves 3, 2, 1 and 0 of
            // the 10.
            for (int attempt = 1; attempt <= 4; ++attempt) {
                typeAndLogin(d, login, kWrong);
                for (int box = 0; box < 2; ++box) {
                    HWND shown = d.findMessageBox(login);
                    texts.push_back(d.boxText(shown));
                    captions.push_back(d.text(shown));
                    if (attempt == 1 || attempt == 4) {
                        // The first index tells the fourth attempt from the first, the second
                        // index is the box within the attempt.
                        static const wchar_t* names[2][2] = {{L"login-message-19", L"login-message-33"},
                                                             {L"login-message-19", L"login-message-32"}};
                        // Message 19 looks the same at both attempts, so it is captured only at
                        // the first. That makes three pictures for each language.
                        if (attempt == 1 || box == 1) d.screenshot(names[attempt == 4][box], lang, shown);
                    }
                    // Button 2 is the Cancel of the last box, which ends the dialog with IDCANCEL;
                    // the other seven boxes are answered with button 1.
                    d.pressBoxButton(shown, attempt == 4 && box == 1 ? 2 : 1);
                }
                // The next typeAndLogin compares the whole text, so leftover characters would
                // break it. After the fourth attempt the dialog is closing and there is no edit to
                // wait for.
                if (attempt < 4)
                    d.waitUntil([&] { return d.text(d.item(login, IDC_EDIT_PASSWORD)).empty(); }, "a cleared edit");
            }
        });
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
        // The expected texts are looked up inside the language loop, while the language the dialog
        // was shown in is still set.
        auto text = [](UINT id) { return std::wstring((LPCWSTR)CUTMLString::GetString(id)); };
        auto left = [](int n) {
            CString t;
            // The message takes the attempts left and then the total, so left(3) reads as 3 of 10
            // in the current language.
            t.Format(CUTMLString::GetString(IDS_ATTEMPTS_LEFT), n, 10);
            return std::wstring((LPCWSTR)t);
        };
        const std::vector<std::wstring> expected = {
            text(IDS_INCORRECT_PASSWORD), left(3), text(IDS_INCORRECT_PASSWORD), left(2),
            text(IDS_INCORRECT_PASSWORD), left(1), text(IDS_INCORRECT_PASSWORD), text(IDS_MAX_ATTEMPTS_REACHED)};
        EXPECT_EQ(expected, texts);
        // An assertion and not an expectation, because captions[7] below would be out of range
        // with fewer boxes.
        ASSERT_EQ(8u, captions.size());
        EXPECT_EQ(text(IDS_ERROR), captions[0]);
        EXPECT_EQ(text(IDS_WARNING), captions[1]);
        EXPECT_EQ(text(IDS_ERROR), captions[7]);
        // Each of the four wrong logins was counted on the drive: 6 + 4 = 10.
        EXPECT_EQ(10u, driveAttempts());
        EXPECT_FALSE(operations->IsLoggedIn());
    }
    // Shows that the capture works and that the login handler was traced. Without it the next
    // check would also pass on an empty capture.
    EXPECT_NE(std::wstring::npos, traces.Text().find(L"CDlgLogin::OnBnClickedOk"));
    EXPECT_EQ(std::wstring::npos, traces.Text().find(kWrong));
    // The same guard for the log: an empty one would make both checks below pass without meaning.
    EXPECT_FALSE(qh::test::LogCapture::instance().lines().empty());
    EXPECT_FALSE(qh::test::LogCapture::instance().contains(kWrong));
    // Searches for the password without its last character, so a shortened copy is found as well.
    EXPECT_FALSE(qh::test::LogCapture::instance().contains(L"Wrong-Pass"));
}

INSTANTIATE_TEST_SUITE_P(Drives, WrongPasswords, testing::Values(Family::Smart, Family::Classic),
                         [](const testing::TestParamInfo<Family>& info) {
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

// The first login with the box checked makes the trust; the next opens the
// zone without a password (the edit disabled, the box checked).
struct LimitCase {
    // Used as the test's name suffix, like the name in FamilyCase.
    const char* name;
    Family family;
    bool reformat;  // OK in the format dialog with a new password, else its Cancel
};

class AtTheLimit : public LoginDlgTest, public testing::WithParamInterface<LimitCase> {};

// The wrong password that reaches the limit: 19, then 32, whose OK opens the
// format dialog. Its Cancel ends the login dialog; a new zone lets the login
// go on with the new password.
TEST_P(AtTheLimit, TheReformatOfferOpensTheFormatDialog) {
    const LimitCase& c = GetParam();
    DriveOptions options;
    options.family = c.family;
    options.zone = true;
    options.password = kPassword;
    // One attempt below the limit of 10, so a single wrong password reaches it.
    options.attempts = 9;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    const wchar_t kFresh[] = L"Fresh-Zone3";
    std::vector<std::wstring> texts;
    // Set by the driver as it passes each stage, so a failure shows how far the script came.
    bool formatSeen = false, clearedAfterFormat = false;
    CDlgLogin dlg;
    Driver driver([&](Driver& d) {
        // One attempt left: the warning before the dialog shows.
        HWND warning = d.findMessageBox();
        // With 9 of 10 attempts used this is the warning for one left. It was searched for without
        // an owner because the login dialog is not on the screen yet.
        texts.push_back(d.boxText(warning));
        d.pressBoxButton(warning, 1);
        HWND login = findLogin(d);
        typeAndLogin(d, login, kWrong);
        // Message 19 comes first, then 32. Button 1 merely closes the first, but on the second it
        // accepts the offer and opens the format dialog.
        for (int i = 0; i < 2; ++i) {
            HWND box = d.findMessageBox(login);
            texts.push_back(d.boxText(box));
            d.pressBoxButton(box, 1);
        }
        HWND format = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        formatSeen = true;
        // After this Cancel the login dialog ends by itself, so the script returns at once;
        // waiting for the login dialog here would fail.
        if (!c.reformat) {
            d.click(d.item(format, IDCANCEL));
            return;
        }
        for (UINT id : {IDC_EDIT_PASSWORD, IDC_EDIT_CONFIRM_PASSWORD}) {
            // The control is looked up in the format dialog, because the login dialog behind it
            // uses IDC_EDIT_PASSWORD as well.
            HWND edit = d.item(format, id);
            d.click(edit);
            d.type(kFresh);
            d.waitUntil([&] { return d.text(edit) == kFresh; }, "the new password");
        }
        d.click(d.item(format, IDOK));
        // The format's questions and reports: each answered with its first button.
        while (IsWindow(format) && IsWindowVisible(format)) {
            // Reset on each pass, so that a null after the wait means the format dialog has ended
            // and no box came.
            HWND box = nullptr;
            // The limit of 120000 is given explicitly to leave time for the format itself, which
            // runs between two boxes.
            d.waitUntil(
                [&] {
                    // The end of the dialog also ends the wait. Otherwise the last pass would run
                    // into the time limit, since no further box appears.
                    if (!IsWindow(format) || !IsWindowVisible(format)) return true;
                    // A match must be owned by the format dialog and contain a message box's text
                    // control. This passes over the login dialog and any other window of the
                    // process.
                    for (HWND w : qh::dlgtest::processDialogs())
                        if (GetWindow(w, GW_OWNER) == format && GetDlgItem(w, qh::dlgtest::kBoxTextId) != nullptr)
                            box = w;
                    return box != nullptr;
                },
                "the format's next box or its end", 120000);
            if (box != nullptr) d.pressBoxButton(box, 1);
        }
        HWND edit = d.item(login, IDC_EDIT_PASSWORD);
        // A modal dialog disables its owner, so an enabled login dialog means the format dialog
        // has let go of it. The empty edit is what typeAndLogin needs.
        d.waitUntil([&] { return IsWindowEnabled(login) && d.text(edit).empty(); }, "the login dialog again");
        clearedAfterFormat = true;
        typeAndLogin(d, login, kFresh);
    });
    // Both outcomes come from the login dialog: IDOK after the login with the new password,
    // IDCANCEL when the format was called off.
    EXPECT_EQ(c.reformat ? IDOK : IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    CString left;
    left.Format(CUTMLString::GetString(IDS_ATTEMPTS_LEFT), 1, 10);
    // Guards the three indexed reads below.
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(std::wstring((LPCWSTR)left), texts[0]);
    EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_INCORRECT_PASSWORD)), texts[1]);
    EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_MAX_ATTEMPTS_REACHED)), texts[2]);
    EXPECT_TRUE(formatSeen);
    if (c.reformat) {
        EXPECT_TRUE(clearedAfterFormat);
        EXPECT_TRUE(operations->IsLoggedIn());
        // The new zone starts with a fresh counter, whereas in the cancelled case it stays at 10
        // and the zone remains locked.
        EXPECT_EQ(0, operations->GetCurNOA());
        EXPECT_EQ(0, operations->Logout(false));
    } else {
        EXPECT_FALSE(operations->IsLoggedIn());
        EXPECT_EQ(10, operations->GetCurNOA());
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, AtTheLimit,
                         testing::Values(LimitCase{"SmartReformatted", Family::Smart, true},
                                         LimitCase{"ClassicReformatted", Family::Classic, true},
                                         LimitCase{"ClassicCancelled", Family::Classic, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

class TrustedLogin : public LoginDlgTest, public testing::WithParamInterface<Family> {};

// Runs three dialogs on one plugged drive: the first creates the trust, the second uses it and the
// third revokes it. Each part relies on the state the one before it left.
TEST_P(TrustedLogin, TrustThenLoginWithoutPassword) {
    DriveOptions options;
    options.family = GetParam();
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_TRUE(operations->CanTrust());
    // With a trust already present the first dialog would open with its edit disabled, and the
    // script could not type the password.
    ASSERT_FALSE(operations->IsTrustExist());
    {
        // The block ends this dialog and its driver before the next pair is built.
        CDlgLogin dlg;
        Driver driver([&](Driver& d) {
            HWND login = findLogin(d);
            HWND box = d.item(login, IDC_CHECK_TRUST);
            d.click(box);
            // The click is real input and takes effect later. Pressing OK before the box is
            // checked could log in without creating the trust.
            d.waitUntil([&] { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }, "the checked box");
            typeAndLogin(d, login, kPassword);
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
    }
    EXPECT_TRUE(operations->IsTrustExist());
    // Closes the zone but keeps the trust, which is what the second dialog depends on.
    ASSERT_EQ(0, operations->Logout(false));
    // Both start with the opposite of the expected value, so a script that never reaches the reads
    // makes the test fail.
    bool editEnabled = true, boxChecked = false;
    {
        CDlgLogin dlg;
        Driver driver([&](Driver& d) {
            HWND login = findLogin(d);
            editEnabled = IsWindowEnabled(d.item(login, IDC_EDIT_PASSWORD)) != FALSE;
            boxChecked = SendMessageW(d.item(login, IDC_CHECK_TRUST), BM_GETCHECK, 0, 0) == BST_CHECKED;
            // No password is typed: OK alone has to open the zone through the trust. The states
            // above are read first, because the dialog closes after this click.
            d.click(d.item(login, IDOK));
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
    }
    EXPECT_FALSE(editEnabled);
    EXPECT_TRUE(boxChecked);
    EXPECT_TRUE(operations->IsLoggedIn());
    EXPECT_TRUE(operations->IsTrustExist());
    EXPECT_EQ(0, operations->Logout(false));

    // Unchecking the box asks (99); OK revokes the trust and enables the edit.
    std::wstring question;
    bool enabledAfter = false, checkedAfter = true;
    {
        CDlgLogin dlg;
        Driver driver([&](Driver& d) {
            HWND login = findLogin(d);
            // The box starts checked because the trust exists, so one click asks to uncheck it.
            d.click(d.item(login, IDC_CHECK_TRUST));
            HWND box = d.findMessageBox(login);
            question = d.boxText(box);
            d.pressBoxButton(box, 1);
            HWND edit = d.item(login, IDC_EDIT_PASSWORD);
            d.waitUntil([&] { return IsWindowEnabled(edit) != FALSE; }, "the enabled edit");
            enabledAfter = true;
            checkedAfter = SendMessageW(d.item(login, IDC_CHECK_TRUST), BM_GETCHECK, 0, 0) == BST_CHECKED;
            // Leaves without a login. The trust has to be gone all the same, which shows that it
            // is revoked when the question is answered and not on the dialog's OK.
            d.click(d.item(login, IDCANCEL));
        });
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
    }
    EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_REVOKE_TRUST)), question);
    EXPECT_TRUE(enabledAfter);
    EXPECT_FALSE(checkedAfter);
    EXPECT_FALSE(operations->IsTrustExist());
    EXPECT_FALSE(operations->IsLoggedIn());
}

// A trust the drive refuses (another token in the file): 19, the trust
// revoked, the box unchecked and the edit enabled, so the password is typed.
TEST_P(TrustedLogin, ARefusedTrustLeavesTheEditForThePassword) {
    DriveOptions options;
    options.family = GetParam();
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    // Made through the facade, so that the drive and the token file agree before the file's token
    // is changed.
    ASSERT_EQ(0, operations->CreateTrust(kPassword));
    ASSERT_TRUE(operations->IsTrustExist());
    CTrustToken token;
    ASSERT_TRUE(token.SetSerialNumber(operations->GetSerialNumber()));
    BYTE other[CTrustToken::TRUST_TOKEN_SIZE] = {};
    ASSERT_TRUE(token.GetTrustToken(other));
    // Flipping every bit makes each byte differ from the real one, for example 0x0F becomes 0xF0,
    // so the new token can never match by chance. The cast is needed because ~ works on an int.
    for (BYTE& b : other) b = static_cast<BYTE>(~b);
    ASSERT_TRUE(token.SetTrustToken(other));
    std::wstring refusal;
    bool editEnabled = false, boxChecked = true;
    CDlgLogin dlg;
    Driver driver([&](Driver& d) {
        HWND login = findLogin(d);
        // Pressed with the trust still in place and nothing typed, so it is the altered token that
        // is tried.
        d.click(d.item(login, IDOK));
        HWND box = d.findMessageBox(login);
        refusal = d.boxText(box);
        d.pressBoxButton(box, 1);
        HWND edit = d.item(login, IDC_EDIT_PASSWORD);
        d.waitUntil([&] { return IsWindowEnabled(edit) != FALSE; }, "the enabled edit");
        editEnabled = true;
        boxChecked = SendMessageW(d.item(login, IDC_CHECK_TRUST), BM_GETCHECK, 0, 0) == BST_CHECKED;
        // The same dialog goes on to a normal password login; the refusal neither ends it nor
        // leaves text in the edit.
        typeAndLogin(d, login, kPassword);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_INCORRECT_PASSWORD)), refusal);
    EXPECT_TRUE(editEnabled);
    EXPECT_FALSE(boxChecked);
    // The refused trust is not made again by the password login, as the box was unchecked by then.
    EXPECT_FALSE(operations->IsTrustExist());
    EXPECT_TRUE(operations->IsLoggedIn());
    EXPECT_EQ(0, operations->Logout(false));
}

INSTANTIATE_TEST_SUITE_P(Drives, TrustedLogin, testing::Values(Family::Smart, Family::Classic),
                         [](const testing::TestParamInfo<Family>& info) {
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

// A drive generation without trust (R7): the box is shown disabled and
// unchecked, the edit enabled; the password login still works.
TEST_F(LoginDlgTest, WithoutTrustTheBoxIsDisabled) {
    DriveOptions options;
    options.family = Family::Classic;
    // Selects a firmware whose drives cannot hold a trust; the CanTrust check below confirms that
    // the simulated drive behaves so.
    options.classicFirmware = "4.70";
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_FALSE(operations->CanTrust());
    // Each starts with the opposite of what is expected, so a value that was never read shows up
    // as a failure.
    bool boxVisible = false, boxEnabled = true, boxChecked = true, editEnabled = false;
    CDlgLogin dlg;
    Driver driver([&](Driver& d) {
        HWND login = findLogin(d);
        HWND box = d.item(login, IDC_CHECK_TRUST);
        boxVisible = IsWindowVisible(box) != FALSE;
        boxEnabled = IsWindowEnabled(box) != FALSE;
        boxChecked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        editEnabled = IsWindowEnabled(d.item(login, IDC_EDIT_PASSWORD)) != FALSE;
        typeAndLogin(d, login, kPassword);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(boxVisible);
    EXPECT_FALSE(boxEnabled);
    EXPECT_FALSE(boxChecked);
    EXPECT_TRUE(editEnabled);
    EXPECT_TRUE(operations->IsLoggedIn());
    // The dialog created desktop.ini with its protecting attributes on this drive too; they are
    // cleared before the zone closes.
    SetFileAttributesW((root(operations->GetDriveLetter()) + L"desktop.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(0, operations->Logout(false));
}

// The hint pane below the dialog (an ampersand shown as itself) and the CAPS
// LOCK balloon; two clicks on the hint box give the former rectangle back.
TEST_F(LoginDlgTest, HintPaneAndCapsLockBalloonInThreeLanguages) {
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    options.hint = L"Tom & Jerry";
    ASSERT_NE(nullptr, plugDrive(options));
    for (LANGID lang : {qh::dlgtest::kEnglish, qh::dlgtest::kGerman, qh::dlgtest::kJapanese}) {
        SCOPED_TRACE(lang);
        setLanguage(lang);
        RECT before = {}, open = {}, after = {}, pane = {};
        std::wstring hint, caption;
        bool balloon = false;
        int limit = 0;
        CDlgLogin dlg;
        Driver driver([&](Driver& d) {
            // The key's state belongs to the whole session, so it is set to off first; the balloon
            // must come from the switch made below.
            d.setCapsLock(false);
            HWND login = findLogin(d);
            caption = d.text(login);
            limit = static_cast<int>(SendMessageW(d.item(login, IDC_EDIT_PASSWORD), EM_GETLIMITTEXT, 0, 0));
            // The pane is a separate window and not a control of the dialog, so its handle is
            // taken from the dialog object. It already exists at this point but is hidden.
            HWND hintPane = dlg.GetHintPane().GetSafeHwnd();
            d.check(hintPane != nullptr && !IsWindowVisible(hintPane), "a hidden hint pane");
            // Measured before the first click, as the growth and the return to the old size are
            // both judged against it.
            GetWindowRect(login, &before);
            d.click(d.item(login, IDC_CHECK_SHOW_HINT));
            d.waitUntil([&] { return IsWindowVisible(hintPane) != FALSE; }, "the hint pane");
            // The pane may be visible before the dialog has its new height, so this is a second
            // wait that measures the dialog again on each try.
            d.waitUntil(
                [&] {
                    GetWindowRect(login, &open);
                    return open.bottom != before.bottom;
                },
                "the dialog to grow");
            GetWindowRect(hintPane, &pane);
            hint = d.text(d.item(hintPane, IDC_STATIC_HINT));
            // Puts the focus into the password edit before CAPS LOCK is switched on.
            d.click(d.item(login, IDC_EDIT_PASSWORD));
            d.setCapsLock(true);
            HWND balloonWindow = nullptr;
            d.waitUntil(
                [&] {
                    // The balloon is a top-level window that is found by its class; either of the
                    // two class names is accepted.
                    balloonWindow = FindWindowW(L"BalloonHelpClassDS", nullptr);
                    if (balloonWindow == nullptr) balloonWindow = FindWindowW(L"BalloonHelpClass", nullptr);
                    return balloonWindow != nullptr && IsWindowVisible(balloonWindow);
                },
                "the CAPS LOCK balloon");
            balloon = true;
            // Taken while both the pane and the balloon are open, so one picture for each language
            // shows the two.
            d.screenshot(L"login", lang);
            // Switched off before going on, so that the key does not stay on for the tests that
            // follow.
            d.setCapsLock(false);
            d.click(d.item(login, IDC_CHECK_SHOW_HINT));
            d.waitUntil([&] { return !IsWindowVisible(hintPane); }, "the hint pane to close");
            d.waitUntil(
                [&] {
                    GetWindowRect(login, &after);
                    return after.bottom == before.bottom;
                },
                "the dialog to shrink");
            d.click(d.item(login, IDCANCEL));
        });
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
        EXPECT_EQ(std::wstring((LPCWSTR)CUTMLString::GetString(IDS_LOGIN_DIALOG_TITLE)), caption);
        // Compares the control's window text, so an ampersand that was dropped or doubled would
        // fail.
        EXPECT_EQ(L"Tom & Jerry", hint);
        EXPECT_EQ(16, limit);
        EXPECT_TRUE(balloon);
        // The pane overlaps the dialog's lower edge by 3 pixels, and the dialog grows to the
        // pane's bottom. With a bottom edge at 400 and a pane 60 high, the pane starts at 397 and
        // the new bottom is 457.
        EXPECT_EQ(before.bottom - 3 + (pane.bottom - pane.top), open.bottom);
        EXPECT_EQ(before.bottom - 3, pane.top);
        // The pane starts 2 pixels inside the left edge but ends level with the right edge.
        EXPECT_EQ(before.left + 2, pane.left);
        EXPECT_EQ(before.right, pane.right);
        EXPECT_TRUE(EqualRect(&before, &after));
        EXPECT_FALSE(facade()->IsLoggedIn());
    }
}

}  // namespace
