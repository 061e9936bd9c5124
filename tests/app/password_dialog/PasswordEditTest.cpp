// The password edit's CAPS LOCK balloon under real input: shown when CAPS
// LOCK goes on in the focused edit or the edit gains the focus with it on,
// hidden when it goes off, when the dialog is dragged and when the focus
// leaves; anchored at the edit's lower right corner, titled and worded in the
// user-interface language; the thread hook lives exactly while it shows.

#include <gtest/gtest.h>

#include <string>

#include "DialogTestBed.h"
#include "PasswordProbe.h"
#include "UTMLString.h"

namespace {

using qh::dlgtest::DialogTest;
using qh::dlgtest::Driver;

bool shown(HWND balloon) {
    return balloon != nullptr && IsWindow(balloon) && IsWindowVisible(balloon);
}

// Distance of a point from a rectangle (0 inside).
int distance(const RECT& rc, POINT pt) {
    const int dx = pt.x < rc.left ? rc.left - pt.x : (pt.x >= rc.right ? pt.x - rc.right + 1 : 0);
    const int dy = pt.y < rc.top ? rc.top - pt.y : (pt.y >= rc.bottom ? pt.y - rc.bottom + 1 : 0);
    return dx > dy ? dx : dy;
}

class PasswordEditTest : public DialogTest {};

TEST_F(PasswordEditTest, CapsLockBalloonFollowsKeyFocusAndDrag) {
    setLanguage(qh::dlgtest::kGerman);
    const std::wstring title = (LPCWSTR)CUTMLString::GetString(IDS_WARNING);
    CPasswordProbe probe;
    std::wstring balloonTitle;
    int anchorDistance = -1;
    bool hookWhileShown = false;
    Driver driver([&](Driver& d) {
        d.setCapsLock(false);
        HWND dlg = d.findDialog(IDC_EDIT_NEW_PASSWORD);
        HWND edit = d.item(dlg, IDC_EDIT_NEW_PASSWORD);
        HWND balloon = probe.m_new.GetBalloonHwnd(), otherBalloon = probe.m_confirm.GetBalloonHwnd();
        d.check(balloon != nullptr && otherBalloon != nullptr, "each edit has its balloon");
        balloonTitle = d.text(balloon);

        d.click(edit);
        d.check(!shown(balloon), "no balloon while CAPS LOCK is off");
        d.setCapsLock(true);
        d.waitUntil([&] { return shown(balloon); }, "the balloon after CAPS LOCK on");
        hookWhileShown = probe.m_new.GetHook() != nullptr;
        RECT rc, client;
        GetWindowRect(balloon, &rc);
        GetClientRect(edit, &client);
        POINT corner = {client.right, client.bottom};
        ClientToScreen(edit, &corner);
        anchorDistance = distance(rc, corner);
        d.screenshot(L"password-balloon", qh::dlgtest::kGerman);

        // The dialog's thread hides the balloon, then removes the hook.
        d.setCapsLock(false);
        d.waitUntil([&] { return !shown(balloon) && probe.m_new.GetHook() == nullptr; },
                    "the balloon to hide and its hook to go after CAPS LOCK off");

        d.setCapsLock(true);
        d.waitUntil([&] { return shown(balloon); }, "the balloon again");
        d.dragCaption(dlg, 40, 30);
        d.waitUntil([&] { return !shown(balloon) && probe.m_new.GetHook() == nullptr; },
                    "the balloon to hide and its hook to go while dragging");

        // The focus moves on (Tab) with CAPS LOCK on: this balloon stays
        // hidden and the next edit's shows; back (Shift+Tab) the other way.
        d.key(VK_TAB);
        d.waitUntil([&] { return shown(otherBalloon); }, "the next edit's balloon");
        d.check(!shown(balloon), "the first balloon stays hidden");
        d.key(VK_TAB, VK_SHIFT);
        d.waitUntil([&] { return shown(balloon) && !shown(otherBalloon); }, "the balloon to follow the focus back");
        d.setCapsLock(false);
        d.waitUntil([&] { return !shown(balloon); }, "the balloon to hide at last");
        d.click(d.item(dlg, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, probe.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(title, balloonTitle);
    EXPECT_EQ(L"Warnung", balloonTitle);
    EXPECT_GE(anchorDistance, 0);
    EXPECT_LE(anchorDistance, 3);
    EXPECT_TRUE(hookWhileShown);
    EXPECT_EQ(nullptr, probe.m_new.GetHook());
    EXPECT_EQ(nullptr, probe.m_confirm.GetHook());
    EXPECT_EQ(nullptr, probe.m_new.GetBalloonHwnd());
}

}  // namespace
