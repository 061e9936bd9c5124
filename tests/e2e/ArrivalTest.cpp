// A drive without a Privacy Zone arrives: the installed copy shows its
// splash, then the welcome, message 92 and the format dialog; the zone made
// there of the size chosen, the login dialog opens it, the confirmation is
// answered, and the zone's folder shows on the drive's letter with the files
// the login writes. The typed password reaches no trace line.

#include "Journey.h"

#include "DialogDriver.h"
#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using qh::dlgtest::Driver;

const wchar_t kPassword[] = L"Arrive-Pass5";
const wchar_t kHint[] = L"green gate";

struct ArrivalCase {
    const char* name;
    e2e::Family family;
};

class Arrival : public e2e::Journey, public testing::WithParamInterface<ArrivalCase> {
protected:
    // The area's private sectors and open state as the simulator keeps them.
    uint64_t zoneBytes() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(driveId(), state));
        return state.domains.empty() ? 0 : 512ull * state.domains[0].privateSectors;
    }
};

TEST_P(Arrival, SplashWelcomeFormatAndLogin) {
    e2e::DriveSetup setup;
    setup.family = GetParam().family;
    ASSERT_NE(0, plugDrive(setup));
    putProgramOnDrive();
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD server = waitServer();
    ASSERT_NE(0u, server);
    EXPECT_TRUE(traces().waitFor(L"Begin:\tCVEXUIMgr::ShowConsole", server));

    // Welcome: the languages offered, OK goes on.
    HWND welcome = waitDialog(server, [](HWND d) {
        return e2e::hasItem(d, IDC_COMBO_LANGUAGE) && !e2e::hasItem(d, IDC_CHECK_LOGIN_CONFIRM);
    });
    ASSERT_NE(nullptr, welcome);
    EXPECT_TRUE(traces().contains(L"Begin:\tCVEXUIMgr::ActivateConsole", server));
    EXPECT_GE(SendMessageW(GetDlgItem(welcome, IDC_COMBO_LANGUAGE), CB_GETCOUNT, 0, 0), 2);
    step(L"welcome");
    {
        Driver user([welcome](Driver& d) { d.click(d.item(welcome, IDOK)); });
        ASSERT_TRUE(user.finish());
    }

    // No zone yet: message 92 offers the format.
    HWND box = waitBox(server, IDS_WELCOME_NO_ZONE);
    ASSERT_NE(nullptr, box);
    step(L"message-92");
    {
        Driver user([box](Driver& d) { d.pressBoxButton(box, 1); });
        ASSERT_TRUE(user.finish());
    }

    // The format dialog: half the slider, the password twice and a hint.
    HWND format = waitDialog(server, [](HWND d) { return e2e::hasItem(d, IDC_SLIDER_FORMAT_PRECENTS); });
    ASSERT_NE(nullptr, format);
    step(L"format");
    std::wstring sizeText;
    {
        Driver user([&](Driver& d) {
            d.foreground(format);
            HWND slider = d.item(format, IDC_SLIDER_FORMAT_PRECENTS);
            const int maximum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
            d.check(maximum > 0, "the slider has a range");
            d.setSlider(slider, maximum / 2);
            sizeText = d.text(d.item(format, IDC_STATIC_NEW_SIZE));
            d.click(d.item(format, IDC_EDIT_PASSWORD));
            d.type(kPassword);
            d.click(d.item(format, IDC_EDIT_CONFIRM_PASSWORD));
            d.type(kPassword);
            d.click(d.item(format, IDC_EDIT_HINT));
            d.type(kHint);
            d.click(d.item(format, IDOK));
        });
        ASSERT_TRUE(user.finish());
    }
    box = waitBox(server, IDS_FORMAT_WARNING);
    ASSERT_NE(nullptr, box);
    {
        Driver user([box](Driver& d) { d.pressBoxButton(box, 1); });
        ASSERT_TRUE(user.finish());
    }
    box = waitBox(server, IDS_FORMAT_SUCCESSFUL);
    ASSERT_NE(nullptr, box) << "the format did not end well";
    step(L"format-done");
    EXPECT_GT(zoneBytes(), 0u);
    EXPECT_NE(L"0", sizeText);
    {
        Driver user([box](Driver& d) { d.pressBoxButton(box, 1); });
        ASSERT_TRUE(user.finish());
    }

    // The login dialog opens the zone.
    HWND login = waitDialog(
        server, [](HWND d) { return e2e::hasItem(d, IDC_EDIT_PASSWORD) && e2e::hasItem(d, IDC_CHECK_TRUST); });
    ASSERT_NE(nullptr, login);
    step(L"login");
    {
        Driver user([login](Driver& d) {
            d.foreground(login);
            d.click(d.item(login, IDC_EDIT_PASSWORD));
            d.type(kPassword);
            d.click(d.item(login, IDOK));
        });
        ASSERT_TRUE(user.finish());
    }
    HWND confirm = waitDialog(server, [](HWND d) { return e2e::hasItem(d, IDC_STATIC_CONFIRM); });
    ASSERT_NE(nullptr, confirm) << "no login confirmation";
    step(L"login-confirmation");
    EXPECT_TRUE(m_sim->power(driveId()).isOpen(0)) << "the zone is not open";
    {
        Driver user([confirm](Driver& d) { d.click(d.item(confirm, IDOK)); });
        ASSERT_TRUE(user.finish());
    }
    const std::wstring root = std::wstring(1, letter()) + L":\\";
    EXPECT_TRUE(traces().waitFor(L"End:\tCVEXUIMgr::Login", server));
    EXPECT_TRUE(qh::test::fileExists(root + L"desktop.ini"));
    EXPECT_TRUE(qh::test::fileExists(root + L"Logout Quillhaven.lnk"));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e2e::Journey::server(), 0)) << "the program ended";
    step(L"served");

    // The typed password is in no trace line.
    for (const e2e::DebugLine& line : traces().lines())
        EXPECT_EQ(std::wstring::npos, line.text.find(kPassword)) << std::string(line.text.begin(), line.text.end());
}

INSTANTIATE_TEST_SUITE_P(Families, Arrival,
                         testing::Values(ArrivalCase{"Smart", e2e::Family::Smart},
                                         ArrivalCase{"Classic", e2e::Family::Classic}),
                         [](const testing::TestParamInfo<ArrivalCase>& info) { return info.param.name; });

}  // namespace
