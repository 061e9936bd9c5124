// The login of the whole program on a smart drive with a Privacy Zone, as a
// user does it: trusting this computer writes the trust file and the next
// start opens the zone from it without a typed password, and a trust the
// drive refuses is revoked; wrong passwords give 19, then 33 near the
// maximum and 32 at it, with the zone closed and the drive counting; a drive
// shared on the network gives 29 once the zone is open. The SDK's log is on
// (a folder of this program's own), and neither it nor any trace line holds
// a typed password or the trust token.

#include "Journey.h"

#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "resource.h"
#include "sim/SmartState.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kPassword[] = L"Login-Pass7";
const wchar_t kWrongPassword[] = L"Wrong-Pass3";
const wchar_t kSdkKey[] = L"SOFTWARE\\VORN\\SDK";
const UINT kMaxAttempts = 10;

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// A file's bytes, also while its writer has it open.
std::string readShared(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot read " << narrow(path) << ": " << GetLastError();
        return std::string();
    }
    std::string data(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    ReadFile(file, &data[0], static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(file);
    data.resize(got);
    return data;
}

std::string utf16Bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The bytes as hexadecimal text, in the forms a log would print them.
std::vector<std::string> hexForms(const std::string& bytes) {
    std::string upper, lower, prefixed;
    char digits[8];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        upper += digits;
        std::snprintf(digits, sizeof digits, "%02x", c);
        lower += digits;
        std::snprintf(digits, sizeof digits, " 0x%02X", c);
        prefixed += digits;
    }
    return {upper, lower, prefixed};
}

// A value of the SDK's key in HKCU, kept to be put back as it was.
class SavedValue {
public:
    explicit SavedValue(const wchar_t* name) : m_name(name) {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, kSdkKey, name, RRF_RT_ANY | RRF_NOEXPAND, &m_type, nullptr, &size) !=
            ERROR_SUCCESS)
            return;
        m_data.resize(size);
        m_present = RegGetValueW(HKEY_CURRENT_USER, kSdkKey, name, RRF_RT_ANY | RRF_NOEXPAND, &m_type, m_data.data(),
                                 &size) == ERROR_SUCCESS;
    }
    void restore() const {
        if (m_present)
            RegSetKeyValueW(HKEY_CURRENT_USER, kSdkKey, m_name, m_type, m_data.data(),
                            static_cast<DWORD>(m_data.size()));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kSdkKey, m_name);
    }

private:
    const wchar_t* m_name;
    bool m_present = false;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
};

class Login : public e2e::Journey {
protected:
    void SetUp() override {
        e2e::Journey::SetUp();
        if (HasFatalFailure()) return;
        // The SDK's log of every process of the run, in a folder of our own
        // (the gui prefix's programs run one at a time: none reads it meanwhile).
        m_logFolder = qh::test::makeTempFolder(L"qh-e2e-login-sdk");
        m_saved.emplace_back(L"Logger");
        m_saved.emplace_back(L"LogFilePath");
        const DWORD on = 1;
        ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kSdkKey, L"Logger", REG_DWORD, &on, sizeof on));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetKeyValueW(HKEY_CURRENT_USER, kSdkKey, L"LogFilePath", REG_SZ, m_logFolder.c_str(),
                                  static_cast<DWORD>((m_logFolder.size() + 1) * sizeof(wchar_t))));
    }
    void TearDown() override {
        e2e::Journey::TearDown();
        for (const SavedValue& value : m_saved) value.restore();
        if (!m_logFolder.empty()) qh::test::deleteTree(m_logFolder);
    }

    // The drive with a zone (and that many failed attempts counted), the
    // program on it, started; the serving copy's process id.
    DWORD serve(UINT failedAttempts = 0) {
        e2e::DriveSetup setup;
        setup.zonePassword = kPassword;
        if (plugDrive(setup) == 0) return 0;
        if (failedAttempts != 0) {
            sim::SmartState state;
            sim::loadSmartState(m_sim->folder(driveId()), state);
            state.areas[0].attempts = failedAttempts;
            EXPECT_TRUE(sim::saveSmartState(m_sim->folder(driveId()), state));
        }
        putProgramOnDrive();
        return startAgain();
    }
    // The drive's copy started (again); the serving copy's process id.
    DWORD startAgain() {
        if (startFromDrive() == nullptr) return 0;
        return waitServer();
    }

    // The failed attempts the drive counts.
    UINT attempts() {
        sim::SmartState state;
        sim::loadSmartState(m_sim->folder(driveId()), state);
        return state.areas.count(0) ? state.areas[0].attempts : ~0u;
    }
    std::string trustedHostId() {
        sim::SmartState state;
        sim::loadSmartState(m_sim->folder(driveId()), state);
        if (!state.areas.count(0) || state.areas[0].trustedHosts.empty()) return std::string();
        const std::vector<uint8_t>& id = state.areas[0].trustedHosts.back().hostId;
        return std::string(id.begin(), id.end());
    }
    std::wstring trustFile() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(driveId(), state));
        return e2e::installFolder() + L"\\" + std::wstring(state.identity.serial.begin(), state.identity.serial.end()) +
               L".trd";
    }

    // Waits until the login dialog's OK has been handled that many times (a
    // failure clears the edit at the end: typing before that is lost).
    bool waitHandled(DWORD server, size_t presses) {
        return waitUntil([&] { return traces().count(L"End:\tCDlgLogin::OnBnClickedOk", server) >= presses; });
    }
    HWND waitConfirmation(DWORD server, const wchar_t* caption) {
        return waitDialog(
            server, [caption](HWND d) { return e2e::hasItem(d, IDC_STATIC_CONFIRM) && e2e::windowText(d) == caption; });
    }
    // OK in the login dialog, then in the confirmation after it: the zone open.
    void confirmLogin(DWORD server, HWND dialog) {
        e2e::press(dialog, IDOK);
        HWND confirm = waitConfirmation(server, L"Quillhaven Login");
        ASSERT_NE(nullptr, confirm) << "no login confirmation";
        e2e::press(confirm, IDOK);
        EXPECT_TRUE(traces().waitFor(L"End:\tCVEXUIMgr::Login", server));
        EXPECT_TRUE(zoneOpen());
        EXPECT_TRUE(closeDriveBrowser()) << "the drive was not opened";
    }
    // The logout shortcut's launch, its confirmation answered: the zone
    // closes and the serving copy ends.
    void logoutAndEnd(DWORD server) {
        HANDLE serving = e2e::Journey::server();
        qh::test::ChildProcess again(qh::test::quote(e2e::installedProgram()) + L" " + std::wstring(1, letter()));
        ASSERT_TRUE(again.started());
        EXPECT_NE(~0u, again.wait(60000)) << "the second launch did not end";
        HWND confirm = waitConfirmation(server, L"Quillhaven Logout");
        ASSERT_NE(nullptr, confirm) << "no logout confirmation";
        e2e::press(confirm, IDOK);
        ASSERT_NE(~0u, waitExit(serving)) << "the program did not end";
        EXPECT_FALSE(zoneOpen());
        EXPECT_TRUE(closeDriveBrowser()) << "the drive was not opened";
    }
    // The message box with the program's string (formatted when given),
    // its caption, answered with the button.
    void answerBox(DWORD server, UINT id, const std::wstring& text, const wchar_t* caption, int button,
                   const wchar_t* stepName) {
        const std::wstring expected = text.empty() ? programtest::programString(id) : text;
        HWND box =
            waitDialog(server, [&](HWND d) { return e2e::isMessageBox(d) && e2e::itemText(d, 1000) == expected; });
        ASSERT_NE(nullptr, box) << "no message " << id;
        step(stepName);
        EXPECT_EQ(caption, e2e::windowText(box)) << "message " << id;
        EXPECT_FALSE(zoneOpen()) << "message " << id;
        e2e::pressBox(box, button);
    }

    // Neither the trace lines nor the SDK's log files hold a typed password
    // or the trust token. The log holds the serving copy's lines.
    void expectNoSecrets(const std::vector<std::wstring>& typed, const std::string& token, DWORD server) {
        std::vector<std::string> secrets;
        for (const std::wstring& text : typed) {
            secrets.push_back(narrow(text));
            secrets.push_back(utf16Bytes(text));
        }
        if (!token.empty()) {
            secrets.push_back(token);
            for (const std::string& form : hexForms(token.substr(0, 8))) secrets.push_back(form);
        }
        for (const e2e::DebugLine& line : traces().lines()) {
            const std::string text = narrow(line.text);
            for (const std::string& secret : secrets)
                EXPECT_EQ(std::string::npos, text.find(secret)) << "trace line: " << text;
        }
        const std::string started = "process " + std::to_string(server) + ",";
        bool served = false;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((m_logFolder + L"\\*").c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, find) << "no SDK log";
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const std::string bytes = readShared(m_logFolder + L"\\" + found.cFileName);
            served = served || bytes.find(started) != std::string::npos;
            for (const std::string& secret : secrets)
                EXPECT_EQ(std::string::npos, bytes.find(secret)) << "in the SDK log " << narrow(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        EXPECT_TRUE(served) << "the SDK's log has no line of the serving copy";
    }

    std::wstring m_logFolder;
    std::vector<SavedValue> m_saved;
};

// The trust box checked at the first login: the trust file holds the id the
// drive keeps for this computer. The next start shows the login with the box
// checked and the password edit disabled, and OK alone opens the zone.
TEST_F(Login, TrustedComputerOpensTheZoneWithoutAPassword) {
    DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_CHECK_TRUST)));
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(GetDlgItem(dialog, IDC_CHECK_TRUST), BM_GETCHECK, 0, 0));
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    e2e::press(dialog, IDC_CHECK_TRUST);
    step(L"trust-checked");
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    const std::string token = qh::test::readBytes(trustFile());
    EXPECT_EQ(64u, token.size());
    EXPECT_EQ(trustedHostId(), token) << "the trust file is not the drive's id for this computer";
    ASSERT_NO_FATAL_FAILURE(logoutAndEnd(server));

    server = startAgain();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    step(L"trusted-login");
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(dialog, IDC_CHECK_TRUST), BM_GETCHECK, 0, 0));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_EDIT_PASSWORD)));
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    EXPECT_TRUE(traces().contains(L"trust checked", server));
    EXPECT_TRUE(traces().contains(L"::TrustLogin", server));
    EXPECT_FALSE(traces().contains(L"::CreateTrust", server)) << "a new trust was made";
    EXPECT_EQ(token, qh::test::readBytes(trustFile()));
    EXPECT_EQ(0u, attempts());
    step(L"served");
    expectNoSecrets({kPassword}, token, server);
}

// A trust file the drive does not know: 19, the trust revoked (file gone, box
// unchecked, the edit open for the password), the failure counted; the
// password then opens the zone.
TEST_F(Login, ARefusedTrustIsRevoked) {
    DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    e2e::press(dialog, IDC_CHECK_TRUST);
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    ASSERT_NO_FATAL_FAILURE(logoutAndEnd(server));
    // Another computer's token in the file.
    std::string token = qh::test::readBytes(trustFile());
    ASSERT_EQ(64u, token.size());
    for (char& c : token) c = static_cast<char>(~c);
    {
        HANDLE file = CreateFileW(trustFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, token.data(), static_cast<DWORD>(token.size()), &written, nullptr));
        CloseHandle(file);
    }

    server = startAgain();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    e2e::press(dialog, IDOK);
    ASSERT_NO_FATAL_FAILURE(answerBox(server, IDS_INCORRECT_PASSWORD, L"", L"Error", 1, L"trust-refused"));
    EXPECT_TRUE(waitUntil([&] { return !qh::test::fileExists(trustFile()); })) << "the trust was not revoked";
    EXPECT_TRUE(waitUntil([&] {
        return SendMessageW(GetDlgItem(dialog, IDC_CHECK_TRUST), BM_GETCHECK, 0, 0) == BST_UNCHECKED &&
               IsWindowEnabled(GetDlgItem(dialog, IDC_EDIT_PASSWORD));
    })) << "the box stayed checked or the edit closed";
    step(L"revoked");
    EXPECT_EQ(1u, attempts());
    EXPECT_FALSE(zoneOpen());
    ASSERT_TRUE(waitHandled(server, 1));
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    EXPECT_EQ(0u, attempts());
    EXPECT_FALSE(qh::test::fileExists(trustFile()));
    expectNoSecrets({kPassword}, token, server);
}

// The volume in use when the login locks it: 15, the zone stays closed and
// nothing is counted; the next OK opens the zone.
TEST_F(Login, ALockedVolumeGives15AndTheNextTryOpens) {
    const DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    sim::Fault fault;
    fault.match = "volume:lock";
    ASSERT_TRUE(m_sim->addFault(driveId(), fault));
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    e2e::press(dialog, IDOK);
    ASSERT_NO_FATAL_FAILURE(answerBox(server, IDS_MEDIA_LOCKED, L"", L"Error", 1, L"message-15"));
    ASSERT_TRUE(waitHandled(server, 1));
    EXPECT_FALSE(zoneOpen());
    EXPECT_EQ(0u, attempts());
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    expectNoSecrets({kPassword}, std::string(), server);
}

// Wrong passwords with the drive's count of failed attempts at the start:
// each gives 19; 33 tells the attempts left from three left on (also when
// the dialog opens); 32 at the maximum, whose Cancel ends the program. The
// zone stays closed and the drive counts every failure; where the dialog
// stays, the right password opens the zone and the count starts afresh.
struct WrongCase {
    const char* name;
    UINT before;  // failed attempts counted when the program starts
    int wrong;    // wrong passwords typed
    UINT remainingAtOpening;
    UINT remainingAfter;  // 33's count after the last wrong password, 0: none
    bool maximum;         // 32 at the end, answered with Cancel
};

class WrongPasswords : public Login, public testing::WithParamInterface<WrongCase> {
protected:
    std::wstring attemptsLeft(UINT remaining) {
        wchar_t text[512] = {};
        _snwprintf(text, 511, programtest::programString(IDS_ATTEMPTS_LEFT).c_str(), remaining, kMaxAttempts);
        return text;
    }
};

TEST_P(WrongPasswords, ShowTheMessagesAndKeepTheZoneClosed) {
    const WrongCase& c = GetParam();
    const DWORD server = serve(c.before);
    ASSERT_NE(0u, server);
    answerWelcome(server);
    if (c.remainingAtOpening != 0) {
        ASSERT_NO_FATAL_FAILURE(answerBox(server, IDS_ATTEMPTS_LEFT, attemptsLeft(c.remainingAtOpening), L"Warning", 1,
                                          L"message-33-at-opening"));
    }
    for (int i = 0; i < c.wrong; ++i) {
        HWND dialog = waitLogin(server);
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(waitHandled(server, i));
        e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kWrongPassword);
        e2e::press(dialog, IDOK);
        ASSERT_NO_FATAL_FAILURE(answerBox(server, IDS_INCORRECT_PASSWORD, L"", L"Error", 1, L"message-19"));
    }
    if (c.remainingAfter != 0) {
        ASSERT_NO_FATAL_FAILURE(
            answerBox(server, IDS_ATTEMPTS_LEFT, attemptsLeft(c.remainingAfter), L"Warning", 1, L"message-33"));
    }
    EXPECT_EQ(c.before + c.wrong, attempts()) << "the drive's count";
    if (c.maximum) {
        ASSERT_NO_FATAL_FAILURE(answerBox(server, IDS_MAX_ATTEMPTS_REACHED, L"", L"Error", 2, L"message-32"));
        EXPECT_NE(~0u, waitExit(e2e::Journey::server())) << "the program did not end";
        EXPECT_FALSE(zoneOpen());
        EXPECT_EQ(kMaxAttempts, attempts());
        step(L"ended");
    } else {
        HWND dialog = waitLogin(server);
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(waitHandled(server, c.wrong));
        EXPECT_EQ(L"", e2e::itemText(dialog, IDC_EDIT_PASSWORD)) << "the wrong password was kept";
        step(L"login-again");
        e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
        ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
        EXPECT_EQ(0u, attempts());
    }
    expectNoSecrets({kPassword, kWrongPassword}, std::string(), server);
}

INSTANTIATE_TEST_SUITE_P(Counts, WrongPasswords,
                         testing::Values(WrongCase{"First", 0, 1, 0, 0, false},
                                         WrongCase{"ThreeLeft", 6, 1, 0, 3, false},
                                         WrongCase{"TwoLeftAtOpening", 8, 0, 2, 0, false},
                                         WrongCase{"Last", 9, 1, 1, 0, true},
                                         WrongCase{"MaximumAtOpening", 10, 0, 0, 0, true}),
                         [](const testing::TestParamInfo<WrongCase>& info) { return info.param.name; });

// The drive shared on the network: 29 ("Warning", one button) once the zone
// is open, not before; the zone stays open and the program goes on.
struct ShareCase {
    const char* name;
    bool beforeLogin;  // shared before the login, else after it
};

class SharedDrive : public Login, public testing::WithParamInterface<ShareCase> {};

TEST_P(SharedDrive, Shows29OnceTheZoneIsOpen) {
    const DWORD server = serve();
    ASSERT_NE(0u, server);
    if (GetParam().beforeLogin) {
        ASSERT_TRUE(m_sim->setShared(driveId(), true));
    }
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    for (HWND d : e2e::dialogsOf(server)) EXPECT_FALSE(e2e::isMessageBox(d)) << "a message before the login";
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    if (!GetParam().beforeLogin) {
        ASSERT_TRUE(m_sim->setShared(driveId(), true));
    }
    HWND box = waitBox(server, IDS_NETWORK_SHARED);
    ASSERT_NE(nullptr, box) << "no message 29";
    step(L"message-29");
    EXPECT_EQ(L"Warning", e2e::windowText(box));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, 1001)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, 1002))) << "more than one button";
    EXPECT_TRUE(zoneOpen());
    e2e::pressBox(box, 1);
    EXPECT_TRUE(traces().waitFor(L"End:\tCVEXUIMgr::OnVEXShare", server));
    EXPECT_TRUE(zoneOpen());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0)) << "the program ended";
    EXPECT_EQ(1u, traces().count(L"Begin:\tCVEXUIMgr::OnVEXShare", server));
    expectNoSecrets({kPassword}, std::string(), server);
}

INSTANTIATE_TEST_SUITE_P(When, SharedDrive,
                         testing::Values(ShareCase{"BeforeTheLogin", true}, ShareCase{"AfterTheLogin", false}),
                         [](const testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

// A whole run, wrong password, trust made and the logout by the shortcut to
// the program's end: the SDK's log of it and every trace line are free of
// what was typed and of the trust token.
TEST_F(Login, AWholeRunLogsNoSecret) {
    const DWORD server = serve();
    ASSERT_NE(0u, server);
    answerWelcome(server);
    HWND dialog = waitLogin(server);
    ASSERT_NE(nullptr, dialog);
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kWrongPassword);
    e2e::press(dialog, IDOK);
    ASSERT_NO_FATAL_FAILURE(answerBox(server, IDS_INCORRECT_PASSWORD, L"", L"Error", 1, L"message-19"));
    ASSERT_TRUE(waitHandled(server, 1));
    e2e::typeInto(dialog, IDC_EDIT_PASSWORD, kPassword);
    e2e::press(dialog, IDC_CHECK_TRUST);
    ASSERT_NO_FATAL_FAILURE(confirmLogin(server, dialog));
    const std::string token = qh::test::readBytes(trustFile());
    EXPECT_EQ(64u, token.size());
    ASSERT_NO_FATAL_FAILURE(logoutAndEnd(server));
    step(L"ended");
    EXPECT_TRUE(traces().contains(L"::CreateTrust", server));
    expectNoSecrets({kPassword, kWrongPassword}, token, server);
}

}  // namespace
