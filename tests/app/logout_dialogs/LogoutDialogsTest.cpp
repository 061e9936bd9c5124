// The logout dialog: invisible, it logs out while it initialises. Types 0 and
// 1 log out gracefully, type 2 first warns about a volume in use (OK refuses
// the end of the session, Ignore logs out), type 3 forces the logout silently
// and reports IDOK only when the zone was closed. Failures show 38 or 15.

#include "DialogTestBed.h"
#include "DlgLogout.h"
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

}  // namespace
