// The UI manager in a program whose document serves only another vendor's
// drives: the simulated drive is refused with message 26 and caption
// "Warning", the application quits, and no dialog follows.
#include "VEXUIMgr.h"

#include <gtest/gtest.h>

#include <memory>

#include "DialogTestBed.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

using qh::dlgtest::Driver;

class UIManagerMatching : public qh::dlgtest::DialogTest {
protected:
    // Plugs in a drive of the given family, activates the console for it and checks the refusal
    // from the box to the quit message.
    void ExpectRefused(qh::dlgtest::Family family) {
        qh::dlgtest::DriveOptions options;
        options.family = family;
        ASSERT_NE(nullptr, plugDrive(options));
        std::unique_ptr<CVEXUIMgr> mgr(new CVEXUIMgr);
        mgr->ShowConsole();
        std::wstring text, caption;
        bool more = true;
        // The driver has to exist before ActivateConsole, which does not return while the box is
        // open. It fills the captured locals, so they may be read only after finish().
        Driver driver([&](Driver& d) {
            HWND box = d.findMessageBox(mgr->GetSafeHwnd());
            text = d.boxText(box);
            caption = d.text(box);
            d.screenshot(L"ui-manager-26-warning", 1033, box);
            d.pressBoxButton(box, 1);
            d.waitGone(box);
            // Looked at only once the box has gone, so that the box itself is not counted.
            // Starting from true, the flag cannot pass if the script stops early.
            more = !qh::dlgtest::processDialogs().empty();
        });
        mgr->ActivateConsole(serial());
        EXPECT_TRUE(driver.finish());
        EXPECT_EQ(std::wstring(CUTMLString::GetString(IDS_DEVICE_NOT_ENABLED)), text);
        EXPECT_EQ(L"Warning", caption);
        EXPECT_FALSE(more);
        MSG msg;
        // Taking the quit message out of the queue also keeps it from ending a message loop of the
        // next test.
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(0u, msg.wParam);
    }
};

TEST_F(UIManagerMatching, ASmartDriveOutsideTheListIsRefusedWithMessage26) {
    ExpectRefused(qh::dlgtest::Family::Smart);
}

TEST_F(UIManagerMatching, AClassicDriveOutsideTheListIsRefusedWithMessage26) {
    ExpectRefused(qh::dlgtest::Family::Classic);
}

}  // namespace
