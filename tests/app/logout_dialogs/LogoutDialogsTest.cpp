// The logout dialog: invisible, it logs out while it initialises. Types 0 and
// 1 log out gracefully, type 2 first warns about a volume in use (OK refuses
// the end of the session, Ignore logs out), type 3 forces the logout silently
// and reports IDOK only when the zone was closed. Failures show 38 or 15.

#include "DialogTestBed.h"
#include "DlgLogout.h"
#include "FakeShellWindows.h"
#include "SHWinExplorer.h"
#include "UTMLString.h"
#include "resource.h"

#include <atomic>
#include <string>
#include <tuple>

using namespace qh::dlgtest;

namespace {

const wchar_t kPassword[] = L"Logout-Pass4";

std::wstring text(UINT id) {
    return (LPCWSTR)CUTMLString::GetString(id);
}

// A run of the dialog: what the volume and the drive do, what the user
// answers, and what comes out.
struct LogoutCase {
    const char* name;
    int type;
    const char* fault;  // a fault of the drive, or none
    int faultCount;     // -1: for good
    UINT warning;       // message shown first (104), 0 for none
    int button;         // pressed in the warning
    UINT error;         // message shown then (38, 15), 0 for none
    INT_PTR result;
    bool loggedInAfter;
};

const LogoutCase kCases[] = {
    {"SecondLaunch", 0, nullptr, 0, 0, 0, 0, IDOK, false},
    {"StartUp", 1, nullptr, 0, 0, 0, 0, IDOK, false},
    {"EndOfSession", 2, nullptr, 0, 0, 0, 0, IDOK, false},
    {"Forced", 3, nullptr, 0, 0, 0, 0, IDOK, false},
    // Files open: the forced logout runs without any message.
    {"ForcedWithVolumeInUse", 3, "volume:lock", -1, 0, 0, 0, IDOK, false},
    // A forced logout that fails (its flush) reports the zone as still open.
    {"ForcedFailing", 3, "volume:flush", -1, 0, 0, 0, IDCANCEL, true},
    // The volume in use at the end of the session: OK refuses without a
    // logout, Ignore logs out, or shows 15 while the volume stays locked.
    {"InUseOk", 2, "volume:lock", 1, IDS_SHUTDOWN_FILES_OPEN, 1, 0, IDCANCEL, true},
    {"InUseIgnore", 2, "volume:lock", 1, IDS_SHUTDOWN_FILES_OPEN, 2, 0, IDOK, false},
    {"InUseIgnoreStillLocked", 2, "volume:lock", -1, IDS_SHUTDOWN_FILES_OPEN, 2, IDS_MEDIA_LOCKED, IDCANCEL, true},
    {"StartUpLocked", 1, "volume:lock", -1, 0, 0, IDS_MEDIA_LOCKED, IDCANCEL, true},
};

// Refused by the drive (the smart drive's private-area close): 38. A type
// the dialog does not know logs nothing out.
const LogoutCase kSmartOnly[] = {
    {"UnknownType", 4, nullptr, 0, 0, 0, 0, IDCANCEL, true},
    {"NegativeType", -1, nullptr, 0, 0, 0, 0, IDCANCEL, true},
    {"SecondLaunchRefused", 0, "vendor:0xA5", -1, 0, 0, IDS_LOGOUT_FAILED, IDCANCEL, true},
    {"StartUpRefused", 1, "vendor:0xA5", -1, 0, 0, IDS_LOGOUT_FAILED, IDCANCEL, true},
    {"EndOfSessionRefused", 2, "vendor:0xA5", -1, 0, 0, IDS_LOGOUT_FAILED, IDCANCEL, true},
};

typedef std::tuple<Family, LogoutCase> Param;

std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param) == Family::Smart ? "Smart" : "Classic") + "_" +
           std::get<1>(info.param).name;
}

class LogoutDialog : public DialogTest, public testing::WithParamInterface<Param> {};

TEST_P(LogoutDialog, LogsOutAsItsTypeSays) {
    const LogoutCase& c = std::get<1>(GetParam());
    DriveOptions options;
    options.family = std::get<0>(GetParam());
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    ASSERT_TRUE(operations->IsLoggedIn());
    if (c.fault != nullptr) {
        sim::Fault fault;
        fault.match = c.fault;
        fault.remaining = c.faultCount;
        ASSERT_TRUE(simulator().addFault(simId(), fault));
    }
    const std::wstring warning = text(c.warning), error = text(c.error);
    const std::wstring warningCaption = text(IDS_WARNING), errorCaption = text(IDS_ERROR);
    const std::wstring ok = text(IDS_OK), ignore = text(IDS_IGNORE);
    std::atomic<bool> returned(false);
    Driver driver([&](Driver& d) {
        if (c.warning != 0) {
            HWND box = d.findMessageBox();
            d.expect(d.boxText(box) == warning, "text of the warning");
            d.expect(d.text(box) == warningCaption, "caption of the warning");
            d.expect(d.text(d.item(box, kBoxFirstButtonId)) == ok, "first button OK");
            d.expect(d.text(d.item(box, kBoxFirstButtonId + 1)) == ignore, "second button Ignore");
            d.pressBoxButton(box, c.button);
            d.waitGone(box);
        }
        if (c.error != 0) {
            HWND box = d.findMessageBox();
            d.expect(d.boxText(box) == error, "text of the error");
            d.expect(d.text(box) == errorCaption, "caption of the error");
            d.pressBoxButton(box, 1);
            d.waitGone(box);
        }
        // Nothing else of this process becomes visible.
        d.waitUntil([&] { return returned || !processDialogs().empty(); }, "the end of the dialog", 120000);
        d.check(returned, "no further window");
    });
    CDlgLogout dialog(c.type);
    EXPECT_EQ(c.type, dialog.GetType());
    EXPECT_EQ(c.result, dialog.DoModal());
    returned = true;
    EXPECT_TRUE(driver.finish());
    simulator().clearFaults(simId());
    EXPECT_EQ(c.loggedInAfter, operations->IsLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Types, LogoutDialog,
                         testing::Combine(testing::Values(Family::Smart, Family::Classic), testing::ValuesIn(kCases)),
                         paramName);
INSTANTIATE_TEST_SUITE_P(SmartOnly, LogoutDialog,
                         testing::Combine(testing::Values(Family::Smart), testing::ValuesIn(kSmartOnly)), paramName);

// Without a facade there is nothing to log out: refused, nothing shown.
TEST_F(DialogTest, WithoutAFacadeTheLogoutIsRefused) {
    DeleteUFDOperations();
    for (int type : {0, 1, 2, 3}) {
        Driver driver([](Driver&) {});
        CDlgLogout dialog(type);
        EXPECT_EQ(IDCANCEL, dialog.DoModal()) << type;
        EXPECT_TRUE(driver.finish());
    }
}

// Before it logs out, the dialog moves the Explorer window that shows the
// drive away from it (Wine's own collection is always empty: a stand-in).
class LogoutExplorer : public DialogTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        CSHWinExplorer::SetShellWindowsFactory([this](IUnknown** out) -> HRESULT {
            *out = &m_windows;
            m_windows.AddRef();
            return S_OK;
        });
        CSHWinExplorer::SetReleaseWait([this](DWORD ms) { m_waits.push_back(ms); });
    }
    void TearDown() override {
        CSHWinExplorer::SetShellWindowsFactory(nullptr);
        CSHWinExplorer::SetReleaseWait(nullptr);
        CoUninitialize();
        DialogTest::TearDown();
    }
    shelltest::FakeShellWindows m_windows;
    std::vector<DWORD> m_waits;
};

TEST_P(LogoutExplorer, DriveWindowIsMovedAwayFirst) {
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    const std::wstring drive = std::wstring(L"file:///") + letter() + L":/";
    shelltest::FakeBrowser onDrive(drive.c_str(), nullptr);
    shelltest::FakeBrowser elsewhere(L"file:///C:/windows/", nullptr);
    m_windows.m_items = {&elsewhere, &onDrive};
    Driver driver([](Driver&) {});
    CDlgLogout dialog(GetParam());
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_FALSE(operations->IsLoggedIn());
    EXPECT_EQ(1u, onDrive.m_navigations.size());
    EXPECT_TRUE(elsewhere.m_navigations.empty());
    EXPECT_EQ(std::vector<DWORD>({1000}), m_waits);
}

INSTANTIATE_TEST_SUITE_P(Types, LogoutExplorer, testing::Values(0, 2, 3));

class LogoutScreens : public DialogTest, public testing::WithParamInterface<LANGID> {};

// Message 104 over the invisible dialog.
TEST_P(LogoutScreens, WarningOfAVolumeInUse) {
    const LANGID language = GetParam();
    DriveOptions options;
    options.zone = true;
    options.password = kPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    sim::Fault fault;
    fault.match = "volume:lock";
    ASSERT_TRUE(simulator().addFault(simId(), fault));
    setLanguage(language);
    const std::wstring warning = text(IDS_SHUTDOWN_FILES_OPEN);
    const std::wstring ignore = text(IDS_IGNORE);
    std::wstring shot;
    Driver driver([&](Driver& d) {
        HWND box = d.findMessageBox();
        d.expect(d.boxText(box) == warning, "text of message 104 in the language");
        d.expect(d.text(d.item(box, kBoxFirstButtonId + 1)) == ignore, "Ignore in the language");
        shot = d.screenshot(L"logout", language, box);
        d.pressBoxButton(box, 1);
    });
    CDlgLogout dialog(2);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_NE(std::wstring::npos, shot.find(L"logout-" + std::to_wstring(language)));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(shot.c_str()));
    EXPECT_TRUE(operations->IsLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Languages, LogoutScreens, testing::Values(kEnglish, kGerman, kJapanese),
                         [](const testing::TestParamInfo<LANGID>& info) { return std::to_string(info.param); });

}  // namespace
