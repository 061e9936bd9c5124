// Fading in and out, and what a user sees: balloons in the four quadrants of
// the screen, kept as a screenshot.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "BalloonTestSupport.h"
#include "TestSupport.h"

using namespace balloon_test;

namespace {

// Checks when a balloon fades, by recording its animation calls under different system settings
// and options, and then how four balloons look on the real screen. ToolTipEffects changes
// system-wide settings for its scope, so it is declared first and restores them after the balloon
// and parent are gone. The settings and the balloon's animation pointer must be in place before
// Create, after which the fade options that remain are checked.
const RECT kParentRect = {260, 200, 760, 560};

// Sets the system's tool-tip animation and fade for the test, then restores them.
class ToolTipEffects {
public:
    // The old values are read before anything is set, so the destructor restores what it found
    // even when setting fails.
    ToolTipEffects(BOOL animation, BOOL fade) {
        SystemParametersInfoW(SPI_GETTOOLTIPANIMATION, 0, &m_animation, 0);
        SystemParametersInfoW(SPI_GETTOOLTIPFADE, 0, &m_fade, 0);
        // The set actions take the value itself in the pointer argument, while the get actions
        // take an address. The last argument of 0 keeps the change out of the user's profile.
        m_set = SystemParametersInfoW(SPI_SETTOOLTIPANIMATION, 0, reinterpret_cast<void*>(INT_PTR(animation)), 0) &&
                SystemParametersInfoW(SPI_SETTOOLTIPFADE, 0, reinterpret_cast<void*>(INT_PTR(fade)), 0);
    }
    ~ToolTipEffects() {
        SystemParametersInfoW(SPI_SETTOOLTIPANIMATION, 0, reinterpret_cast<void*>(INT_PTR(m_animation)), 0);
        SystemParametersInfoW(SPI_SETTOOLTIPFADE, 0, reinterpret_cast<void*>(INT_PTR(m_fade)), 0);
    }
    bool set() const { return m_set; }
    // Read back from the system, so a case does not run on settings that were accepted but did not
    // take hold.
    static BOOL animation() {
        BOOL value = FALSE;
        SystemParametersInfoW(SPI_GETTOOLTIPANIMATION, 0, &value, 0);
        return value;
    }
    static BOOL fade() {
        BOOL value = FALSE;
        SystemParametersInfoW(SPI_GETTOOLTIPFADE, 0, &value, 0);
        return value;
    }

private:
    BOOL m_animation = FALSE;
    BOOL m_fade = FALSE;
    bool m_set = false;
};

struct FadeCase {
    const char* name;
    BOOL animation;
    BOOL fade;
    // False stands for a system without the animation function: the test then gives the balloon a
    // null pointer.
    bool animateEntry;
    unsigned int options;
    // The last two fields are the expected results: one recorded call where true, none where
    // false.
    bool fadesIn;
    bool fadesOut;
};

class BalloonFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(BalloonFade, ShowsAndHidesWithTheFadesTheSystemAndTheOptionsAllow) {
    const FadeCase& c = GetParam();
    ToolTipEffects effects(c.animation, c.fade);
    ASSERT_TRUE(effects.set());
    ASSERT_EQ(c.animation, ToolTipEffects::animation());
    ASSERT_EQ(c.fade, ToolTipEffects::fade());
    ParentWindow parent(kParentRect);
    CProbe balloon;
    ASSERT_NE(nullptr, balloon.m_pfnAnimateWindow);  // found in the system's library
    // Create must already see this pointer, since without it both fades have to end up disabled.
    balloon.m_pfnAnimateWindow = c.animateEntry ? &recordAnimate : nullptr;
    ASSERT_TRUE(balloon.Create(L"Fade", L"In and out", CPoint(60, 40), c.options, parent.wnd()));
    const unsigned int noFades = CGUIBalloonHelp::BH_DISABLE_FADEIN | CGUIBalloonHelp::BH_DISABLE_FADEOUT;
    bool effectsOn = c.animation && c.fade && c.animateEntry;
    // For no_fade_in the effects are on, so just the fade-in bit stays set; for animation_off both
    // bits are set although the options were 0.
    EXPECT_EQ(effectsOn ? (c.options & noFades) : noFades, balloon.m_unOptions & noFades);

    // Drops calls recorded before Show. The list is shared, so it is copied and cleared between
    // showing and hiding to count the two apart.
    animateCalls().clear();
    balloon.Show();
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
    std::vector<AnimateCall> shown = animateCalls();
    animateCalls().clear();
    balloon.Hide(FALSE);
    EXPECT_FALSE(IsWindowVisible(balloon.m_hWnd));
    std::vector<AnimateCall> hidden = animateCalls();

    // Has to be an ASSERT: the lines below read the first element, which is missing when nothing
    // was recorded.
    ASSERT_EQ(c.fadesIn ? 1u : 0u, shown.size());
    if (c.fadesIn) {
        EXPECT_EQ(balloon.m_hWnd, shown[0].hwnd);
        EXPECT_EQ(200u, shown[0].time);
        // The flags must match exactly: without AW_ACTIVATE, showing the balloon does not activate
        // it.
        EXPECT_EQ(static_cast<DWORD>(AW_BLEND), shown[0].flags);
    }
    ASSERT_EQ(c.fadesOut ? 1u : 0u, hidden.size());
    if (c.fadesOut) {
        EXPECT_EQ(200u, hidden[0].time);
        EXPECT_EQ(static_cast<DWORD>(AW_HIDE | AW_BLEND), hidden[0].flags);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, BalloonFade,
    ::testing::Values(FadeCase{"both_on", TRUE, TRUE, true, 0, true, true},
                      FadeCase{"animation_off", FALSE, TRUE, true, 0, false, false},
                      FadeCase{"fade_off", TRUE, FALSE, true, 0, false, false},
                      FadeCase{"no_animate_window", TRUE, TRUE, false, 0, false, false},
                      FadeCase{"no_fade_in", TRUE, TRUE, true, CGUIBalloonHelp::BH_DISABLE_FADEIN, false, true},
                      FadeCase{"no_fade_out", TRUE, TRUE, true, CGUIBalloonHelp::BH_DISABLE_FADEOUT, true, false}),
    [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.name); });

TEST(BalloonFadeSystem, TheSystemsAnimationShowsAndHidesTheWindow) {
    // Here the balloon keeps the animation function it found itself, so the real effect must leave
    // the window in the right state, also when it is shown again after hiding.
    ToolTipEffects effects(TRUE, TRUE);
    ParentWindow parent(kParentRect);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"Fade", L"Through the system", CPoint(60, 40), 0, parent.wnd()));
    balloon.Show();
    pumpFor(50);
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
    balloon.Hide(FALSE);
    pumpFor(50);
    EXPECT_FALSE(IsWindowVisible(balloon.m_hWnd));
    balloon.Show();
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
    balloon.Hide(TRUE);
    EXPECT_EQ(nullptr, balloon.m_hWnd);
}

TEST(BalloonScreen, BalloonsInTheFourQuadrants) {
    waitForQuietScreen();
    ParentWindow parent(kParentRect);
    RECT work = workAreaAt(POINT{512, 384});
    const int w = work.right - work.left, h = work.bottom - work.top;
    // The order of the entries matters: the index is the expected quadrant, 0 upper right, 1 upper
    // left, 2 lower right and 3 lower left.
    struct Place {
        POINT anchor;
        const wchar_t* title;
        unsigned int options;
        LPCWSTR icon;
    } places[] = {
        {{work.left + w * 3 / 4, work.top + 60}, L"Upper right", 0x400 | 0x800, IDI_INFORMATION},
        {{work.left + 60, work.top + 60}, L"Upper left", 0x800 | 0x2000, IDI_WARNING},
        {{work.right - 40, work.bottom - 40}, L"Lower right", 0x400, nullptr},
        {{work.left + w / 4, work.top + h - 60}, L"Lower left", 0x1000, IDI_ERROR},
    };
    const unsigned int noFade = CGUIBalloonHelp::BH_DISABLE_FADEIN | CGUIBalloonHelp::BH_DISABLE_FADEOUT;
    CProbe balloons[4];
    for (int i = 0; i < 4; ++i) {
        POINT client = places[i].anchor;
        // The places are in screen coordinates, but an anchor passed with a window counts from
        // that window's client area.
        ScreenToClient(parent.hwnd(), &client);
        HICON icon = places[i].icon ? LoadIconW(nullptr, places[i].icon) : nullptr;
        ASSERT_TRUE(balloons[i].Create(places[i].title,
                                       L"Caps Lock is on. This may cause your password to be entered incorrectly.",
                                       CPoint(client), places[i].options | noFade, parent.wnd(), L"", 0, icon));
        EXPECT_EQ(i, balloons[i].GetAnchorQuadrant());
    }
    // What lies under the top-left corner of the lower-right balloon.
    CRect corner;
    GetWindowRect(balloons[2].m_hWnd, &corner);
    // Has to be read while the balloons are still hidden, as afterwards the balloon covers this
    // spot with its rectangle.
    COLORREF under = screenPixel(corner.left + 1, corner.top + 1);
    for (CProbe& b : balloons) b.Show();
    RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpFor(400);

    COLORREF back = GetSysColor(COLOR_INFOBK);
    for (CProbe& b : balloons) {
        CRect client;
        GetClientRect(b.m_hWnd, &client);
        // Near the bottom-right corner of the client, where plain background is expected. No
        // colour was set, so it is the system's tool-tip colour.
        POINT pt = {client.right - 2, client.bottom - 1};
        ClientToScreen(b.m_hWnd, &pt);
        EXPECT_EQ(back, screenPixel(pt.x, pt.y));
    }
    // The rounded corner lets what is below show through.
    EXPECT_EQ(under, screenPixel(corner.left + 1, corner.top + 1));
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-balloon-quadrants").empty());
}

}  // namespace
