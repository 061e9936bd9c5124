// The settings dialog of the serving copy, reached from the login dialog on
// drives of both families whose zone was made at arrival: the zone formatted
// afresh and resized to the slider's size and then removed from there; a
// changed password (the old one no longer opens the zone, the new one does);
// the check boxes and the language kept on the drive, so that the next start
// from the drive comes up in that language and with those settings.

#include "Journey.h"

#include "DialogDriver.h"
#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>

namespace {

using qh::dlgtest::Driver;

const wchar_t kPassword[] = L"Settle-Pass4";
const wchar_t kNewPassword[] = L"Fresh-Key42";
const wchar_t kResizePassword[] = L"Other-Lock73";
const LANGID kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);

struct FamilyCase {
    const char* name;
    e2e::Family family;
};

// A string of the program's table in the language.
std::wstring programStringIn(UINT id, LANGID language) {
    HRSRC block = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (block == nullptr) return std::wstring();
    const wchar_t* p = static_cast<const wchar_t*>(LockResource(LoadResource(nullptr, block)));
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    return std::wstring(p + 1, *p);
}

// A size as the dialogs write it (the system's byte-size text).
std::wstring sizeText(unsigned long long bytes) {
    if (bytes == 0) return L"0";
    wchar_t text[30] = {};
    StrFormatByteSizeW(static_cast<LONGLONG>(bytes), text, 30);
    return text;
}

bool checked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool shown(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE;
}

bool gone(HWND window) {
    return !IsWindow(window) || !IsWindowVisible(window);
}

class Settings : public e2e::Journey, public testing::WithParamInterface<FamilyCase> {
protected:
    // The drive of the case's family arrives without a zone and is served:
    // welcome, message 92 and the format dialog make a zone with the
    // password at half the slider; the serving copy's id once its
    // login dialog shows.
    DWORD serveWithZone(const std::wstring& password) {
        e2e::DriveSetup setup;
        setup.family = GetParam().family;
        EXPECT_NE(0, plugDrive(setup));
        putProgramOnDrive();
        EXPECT_NE(nullptr, startFromDrive());
        const DWORD server = waitServer();
        if (server == 0) return 0;
        answerWelcome(server);
        if (!answer(server, IDS_WELCOME_NO_ZONE, IDS_WELCOME_CAPTION, 1)) return 0;
        HWND format = waitFormat(server);
        if (format == nullptr) return 0;
        formatAt(format, 4, password);
        if (!answer(server, IDS_FORMAT_WARNING, IDS_WARNING, 1)) return 0;
        if (!answer(server, IDS_FORMAT_SUCCESSFUL, IDS_FORMAT_COMPLETE, 1)) return 0;
        EXPECT_GT(zoneBytes(), 0u);
        return waitLogin(server) != nullptr ? server : 0;
    }

    // The zone's size as the simulator keeps it.
    unsigned long long zoneBytes() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(driveId(), state));
        return state.domains.empty() ? 0 : 512ull * state.domains[0].privateSectors;
    }

    HWND waitSettings(DWORD server) {
        return waitDialog(server, [](HWND d) { return e2e::hasItem(d, IDC_BUTTON_FORMAT); });
    }
    HWND waitFormat(DWORD server) {
        return waitDialog(server, [](HWND d) { return e2e::hasItem(d, IDC_SLIDER_FORMAT_PRECENTS); });
    }
    // The login dialog's Settings button; the settings dialog.
    HWND openSettings(DWORD server) {
        HWND login = waitLogin(server);
        if (login == nullptr) return nullptr;
        e2e::press(login, IDC_BUTTON_SETTINGS);
        return waitSettings(server);
    }

    // Waits for the message box with the text and caption, screenshots it
    // and presses its button; false when it did not come or did not close.
    bool answer(DWORD server, UINT textId, UINT captionId, int button) {
        HWND box = waitBox(server, textId, 120000);
        EXPECT_NE(nullptr, box) << "no message " << textId;
        if (box == nullptr) return false;
        EXPECT_EQ(programtest::programString(captionId), e2e::windowText(box)) << "caption of message " << textId;
        step((L"message-" + std::to_wstring(textId)).c_str());
        e2e::pressBox(box, button);
        const bool closed = waitUntil([box] { return gone(box); });
        EXPECT_TRUE(closed) << "message " << textId << " stayed";
        return closed;
    }

    // The slider moved in the format dialog to `eighths` of its range, the
    // password typed twice, OK.
    void formatAt(HWND format, int eighths, const std::wstring& password) {
        Driver user([&](Driver& d) {
            d.foreground(format);
            HWND slider = d.item(format, IDC_SLIDER_FORMAT_PRECENTS);
            const int maximum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
            d.check(maximum > 8, "the slider has a range");
            d.setSlider(slider, maximum * eighths / 8);
            d.click(d.item(format, IDC_EDIT_PASSWORD));
            d.type(password);
            d.click(d.item(format, IDC_EDIT_CONFIRM_PASSWORD));
            d.type(password);
            d.click(d.item(format, IDOK));
        });
        EXPECT_TRUE(user.finish());
    }

    // The slider at the top: no size, nothing to type.
    void topOfTheSlider(HWND format) {
        Driver user([&](Driver& d) {
            d.foreground(format);
            d.setSlider(d.item(format, IDC_SLIDER_FORMAT_PRECENTS), 0);
            d.waitUntil([&] { return !IsWindowEnabled(d.item(format, IDC_EDIT_PASSWORD)); }, "the edits disabled");
            d.expect(!IsWindowEnabled(d.item(format, IDC_EDIT_CONFIRM_PASSWORD)), "the confirmation disabled");
            d.expect(d.text(d.item(format, IDC_STATIC_NEW_SIZE)) == L"0", "new size 0");
            d.expect(!shown(format, IDC_STATIC_MAX_SIZE), "no maximum's note");
        });
        EXPECT_TRUE(user.finish());
    }

    // The size the format dialog asked the drive for after the slider's
    // last release (its trace), 0 when none.
    unsigned long long lastFixedSize(DWORD server) {
        const std::wstring key = L"Fix Format Size  = ";
        unsigned long long size = 0;
        for (const e2e::DebugLine& line : traces().lines()) {
            const size_t at = line.text.find(key);
            if (line.processId == server && at != std::wstring::npos)
                size = _wcstoui64(line.text.c_str() + at + key.size(), nullptr, 10);
        }
        return size;
    }

    // No line of any process holds the text.
    void expectInNoTrace(const std::wstring& text) {
        for (const e2e::DebugLine& line : traces().lines())
            EXPECT_EQ(std::wstring::npos, line.text.find(text)) << std::string(line.text.begin(), line.text.end());
    }
};

// Each journey a table of its own: its screenshots go to <suite>-<family>.
class SettingsFormat : public Settings {};

TEST_P(SettingsFormat, FormatResizeAndRemovalOfTheZone) {
    const DWORD server = serveWithZone(kPassword);
    ASSERT_NE(0u, server);
    const std::wstring onDrive = std::wstring(1, letter()) + L":\\Quillhaven.exe";
    HWND settings = openSettings(server);
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ(sizeText(zoneBytes()), e2e::itemText(settings, IDC_STATIC_PRIVACY_ZONE_SIZE));
    step(L"settings");

    // Formatted afresh at three quarters of the slider, then resized to
    // half of it: each time the drive's zone is the size the slider chose.
    struct Resize {
        const wchar_t* name;
        int eighths;
        const wchar_t* password;
    };
    for (const Resize& r : {Resize{L"three-quarters", 6, kNewPassword}, Resize{L"half", 4, kResizePassword}}) {
        SCOPED_TRACE(std::string(r.name, r.name + wcslen(r.name)));
        const std::wstring before = e2e::itemText(settings, IDC_STATIC_PRIVACY_ZONE_SIZE);
        e2e::press(settings, IDC_BUTTON_FORMAT);
        HWND format = waitFormat(server);
        ASSERT_NE(nullptr, format);
        EXPECT_EQ(before, e2e::itemText(format, IDC_STATIC_OLD_SIZE));
        if (r.eighths == 6) {
            // On the way: the maximum shows its note, the top disables the edits.
            Driver user([&](Driver& d) {
                d.foreground(format);
                HWND slider = d.item(format, IDC_SLIDER_FORMAT_PRECENTS);
                d.setSlider(slider, static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0)));
                d.waitUntil([&] { return shown(format, IDC_STATIC_MAX_SIZE); }, "the maximum's note");
            });
            ASSERT_TRUE(user.finish());
            step(L"slider-maximum");
            topOfTheSlider(format);
            step(L"slider-top");
        }
        const size_t fixed = traces().count(L"Fix Format Size  = ", server);
        formatAt(format, r.eighths, r.password);
        ASSERT_TRUE(waitUntil([&] { return traces().count(L"Fix Format Size  = ", server) > fixed; }));
        const std::wstring asked = e2e::itemText(format, IDC_STATIC_NEW_SIZE);
        EXPECT_FALSE(shown(format, IDC_STATIC_MAX_SIZE)) << "the maximum's note";
        step((std::wstring(L"format-") + r.name).c_str());
        ASSERT_TRUE(answer(server, IDS_FORMAT_WARNING, IDS_WARNING, 1));
        ASSERT_TRUE(answer(server, IDS_FORMAT_SUCCESSFUL, IDS_FORMAT_COMPLETE, 1));
        ASSERT_TRUE(waitUntil([&] { return gone(format); }));
        EXPECT_TRUE(shown(settings, IDOK)) << "the settings closed after a resize";
        EXPECT_EQ(lastFixedSize(server), zoneBytes());
        EXPECT_EQ(sizeText(zoneBytes()), asked);
        EXPECT_TRUE(waitUntil([&] { return e2e::itemText(settings, IDC_STATIC_PRIVACY_ZONE_SIZE) == asked; }))
            << "the settings show " << std::string(asked.begin(), asked.end());
        EXPECT_EQ(qh::test::readBytes(e2e::installedProgram()), qh::test::readBytes(onDrive))
            << "the program is not back on the drive";
        step((std::wstring(L"resized-") + r.name).c_str());
    }

    // The slider at the top removes the zone: 39, 12, 87, 17; the settings
    // and the login end and so does the program.
    e2e::press(settings, IDC_BUTTON_FORMAT);
    HWND format = waitFormat(server);
    ASSERT_NE(nullptr, format);
    topOfTheSlider(format);
    step(L"format-top");
    e2e::press(format, IDOK);
    ASSERT_TRUE(answer(server, IDS_NO_ZONE_CONFIRM, IDS_WARNING, 1));
    ASSERT_TRUE(answer(server, IDS_FORMAT_WARNING, IDS_WARNING, 1));
    ASSERT_TRUE(answer(server, IDS_FORMAT_SUCCESSFUL, IDS_FORMAT_COMPLETE, 1));
    EXPECT_EQ(0u, zoneBytes());
    ASSERT_TRUE(answer(server, IDS_NO_ZONE_SHUTDOWN, IDS_WARNING, 1));
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    EXPECT_TRUE(traces().contains(L"End:\tCDlgSettings::OnFormat", server));
    EXPECT_EQ(qh::test::readBytes(e2e::installedProgram()), qh::test::readBytes(onDrive));
    step(L"ended");
    for (const wchar_t* password : {kPassword, kNewPassword, kResizePassword}) expectInNoTrace(password);
}

class SettingsPassword : public Settings {};

TEST_P(SettingsPassword, ChangedPasswordOpensTheZoneAndTheOldOneNoLonger) {
    const DWORD server = serveWithZone(kPassword);
    ASSERT_NE(0u, server);
    HWND settings = openSettings(server);
    ASSERT_NE(nullptr, settings);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(settings, IDC_BUTTON_CHANGE_PASSWORD)));
    e2e::press(settings, IDC_BUTTON_CHANGE_PASSWORD);
    HWND change = waitDialog(server, [](HWND d) { return e2e::hasItem(d, IDC_EDIT_OLD_PASSWORD); });
    ASSERT_NE(nullptr, change);
    {
        Driver user([&](Driver& d) {
            d.foreground(change);
            d.click(d.item(change, IDC_EDIT_OLD_PASSWORD));
            d.type(kPassword);
            d.click(d.item(change, IDC_EDIT_NEW_PASSWORD));
            d.type(kNewPassword);
            d.click(d.item(change, IDC_EDIT_CONFIRM_PASSWORD));
            d.type(kNewPassword);
        });
        ASSERT_TRUE(user.finish());
    }
    step(L"change-password");
    e2e::press(change, IDOK);
    ASSERT_TRUE(answer(server, IDS_PASSWORD_SET, IDS_CHANGE_PASSWORD_TITLE, 1));
    ASSERT_TRUE(waitUntil([&] { return gone(change); }));
    EXPECT_TRUE(shown(settings, IDOK)) << "the settings closed after the change";
    e2e::press(settings, IDOK);
    ASSERT_TRUE(waitUntil([&] { return gone(settings); }));

    // The old password is refused by the drive.
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"", e2e::itemText(dialog, IDC_EDIT_PASSWORD));
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    e2e::press(dialog, IDOK);
    ASSERT_TRUE(answer(server, IDS_INCORRECT_PASSWORD, IDS_ERROR, 1));
    EXPECT_FALSE(zoneOpen());
    // The refused OK clears the edit at its end: typed before that, it is lost.
    ASSERT_TRUE(traces().waitFor(L"End:\tCDlgLogin::OnBnClickedOk", server));

    // The new one opens it.
    login(server, kNewPassword);
    EXPECT_TRUE(zoneOpen());
    EXPECT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";
    step(L"opened");
    for (const wchar_t* password : {kPassword, kNewPassword}) expectInNoTrace(password);
}

class SettingsKept : public Settings {};

TEST_P(SettingsKept, LanguageAndBoxesComeBackAtTheNextStart) {
    DWORD server = serveWithZone(kPassword);
    ASSERT_NE(0u, server);
    const std::wstring germanLogin = programStringIn(IDS_LOGIN_DIALOG_TITLE, kGerman);
    ASSERT_FALSE(germanLogin.empty());
    ASSERT_NE(programtest::programString(IDS_LOGIN_DIALOG_TITLE), germanLogin);

    // Every confirmation switched off, German chosen, OK.
    HWND settings = openSettings(server);
    ASSERT_NE(nullptr, settings);
    for (int box : {IDC_CHECK_WELCOME_CONFIRM, IDC_CHECK_LOGIN_CONFIRM, IDC_CHECK_LOGOUT_CONFIRM})
        EXPECT_FALSE(checked(settings, box)) << box;
    {
        const std::wstring preview = programStringIn(IDS_WELCOME_HEADER, kGerman);
        Driver user([&](Driver& d) {
            d.foreground(settings);
            for (int box : {IDC_CHECK_WELCOME_CONFIRM, IDC_CHECK_LOGIN_CONFIRM, IDC_CHECK_LOGOUT_CONFIRM})
                d.click(d.item(settings, box));
            d.waitUntil(
                [&] {
                    return checked(settings, IDC_CHECK_WELCOME_CONFIRM) && checked(settings, IDC_CHECK_LOGIN_CONFIRM) &&
                           checked(settings, IDC_CHECK_LOGOUT_CONFIRM);
                },
                "the boxes ticked");
            HWND combo = d.item(settings, IDC_COMBO_LANGUAGE);
            int german = -1;
            const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i)
                if (static_cast<LANGID>(SendMessageW(combo, CB_GETITEMDATA, i, 0)) == kGerman) german = i;
            d.check(german >= 0, "German offered");
            d.selectCombo(combo, german);
            d.waitUntil([&] { return d.text(d.item(settings, IDC_STATIC_WELCOME_HEADER)) == preview; },
                        "the German preview");
        });
        ASSERT_TRUE(user.finish());
    }
    step(L"settings-changed");
    e2e::press(settings, IDOK);
    ASSERT_TRUE(waitUntil([&] { return gone(settings); }));
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(waitUntil([&] { return e2e::windowText(dialog) == germanLogin; })) << "the login is not in German";
    step(L"login-german");

    // The program ends (the login cancelled) and is started again from the
    // drive: no welcome, the login in German.
    e2e::press(dialog, IDCANCEL);
    ASSERT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    ASSERT_NE(nullptr, startFromDrive());
    server = waitServer();
    ASSERT_NE(0u, server);
    dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(waitUntil([&] { return e2e::windowText(dialog) == germanLogin; })) << "the login is not in German";
    EXPECT_FALSE(traces().contains(L"Begin:\tCVEXUIMgr::Welcome", server)) << "the welcome was asked for";
    step(L"next-start-login");

    // No confirmation after the login, none before the logout that a second
    // launch asks for: the program logs out and ends.
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    e2e::press(dialog, IDOK);
    ASSERT_TRUE(traces().waitFor(L"End:\tCVEXUIMgr::Login", server));
    EXPECT_TRUE(zoneOpen());
    EXPECT_FALSE(traces().contains(L"Begin:\tCDlgUserConfirmLogin::OnInitDialog", server));
    EXPECT_TRUE(closeDriveBrowser()) << "no file browser on the drive after the login";
    {
        qh::test::ChildProcess again(qh::test::quote(e2e::installedProgram()) + L" " + std::wstring(1, letter()));
        ASSERT_TRUE(again.started());
        EXPECT_NE(~0u, again.wait(60000)) << "the second launch did not end";
    }
    EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
    EXPECT_FALSE(zoneOpen());
    EXPECT_FALSE(traces().contains(L"Begin:\tCDlgUserConfirmLogout::OnInitDialog", server));
    step(L"logged-out");
    expectInNoTrace(kPassword);
}

const FamilyCase kFamilies[] = {{"Smart", e2e::Family::Smart}, {"Classic", e2e::Family::Classic}};

std::string familyName(const testing::TestParamInfo<FamilyCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Families, SettingsFormat, testing::ValuesIn(kFamilies), familyName);
INSTANTIATE_TEST_SUITE_P(Families, SettingsPassword, testing::ValuesIn(kFamilies), familyName);
INSTANTIATE_TEST_SUITE_P(Families, SettingsKept, testing::ValuesIn(kFamilies), familyName);

}  // namespace
