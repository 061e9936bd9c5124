// How a balloon ends: time-outs, user input through its thread hooks, the
// delayed close, the close button, a link, and deleting itself; and how it
// follows its anchor window.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string>

#include "BalloonTestSupport.h"
#include "TestSupport.h"

using namespace balloon_test;

namespace {

// Opens a probe balloon over a parent window in the tests below, gives it input, messages or time,
// and checks whether and when its window goes away. The fixture creates the parent and parks the
// cursor before a balloon exists; open() then creates and shows one, and gone() tells from the
// null handle that it has closed. Timers and posted messages arrive through the message loop, so
// the tests wait with pumpFor and pumpUntil. Balloons live in the test body and are destroyed
// before TearDown drops the parent.
const RECT kParentRect = {200, 160, 760, 560};
// open() adds both bits to the caller's options, so that no fade adds its own time to the waits
// measured here.
const unsigned int kNoFade = CGUIBalloonHelp::BH_DISABLE_FADEIN | CGUIBalloonHelp::BH_DISABLE_FADEOUT;

class BalloonClose : public ::testing::Test {
protected:
    void SetUp() override {
        parent = std::make_unique<ParentWindow>(kParentRect);
        // The cursor rests inside the parent, away from the balloon.
        moveCursor(parent->screen(400, 300));
        // Handles the messages of the cursor move now; otherwise they could reach a balloon opened
        // right afterwards and count as its input.
        pumpFor(50);
    }
    void TearDown() override {
        // The capture outlives the test body when CaptureHeldElsewhereIsNotTaken leaves it with
        // the parent, so it is given back while that window still exists.
        if (GetCapture() != nullptr) ReleaseCapture();
        parent.reset();
    }
    // A shown balloon anchored near the parent's top-left corner.
    void open(CProbe& balloon, unsigned int options, unsigned int timeout = 0, LPCWSTR url = L"") {
        // The anchor (40, 30) is in the parent's client coordinates because a window is passed
        // with it. A failing ASSERT leaves open() alone, not the test that called it.
        ASSERT_TRUE(balloon.Create(L"Closing", L"How does this balloon end?", CPoint(40, 30), options | kNoFade,
                                   parent->wnd(), url, timeout));
        // Create leaves the window hidden. Show makes it visible and starts the time-out, unless
        // the balloon delays its closing.
        balloon.Show();
        pumpFor(30);
        ASSERT_TRUE(IsWindowVisible(balloon.m_hWnd));
    }
    // MFC clears m_hWnd when the window is destroyed. This reads the object, so it must not be
    // used on a balloon that deletes itself; those tests watch a flag instead.
    static bool gone(const CProbe& balloon) { return balloon.m_hWnd == nullptr; }
    std::unique_ptr<ParentWindow> parent;
};

TEST_F(BalloonClose, TimeOutClosesTheBalloon) {
    CProbe balloon;
    // From before the show, which starts the timer; the timer's clock may
    // round a few milliseconds against this one.
    const DWORD start = qh::test::monotonicMs();
    open(balloon, 0, 150);
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
    // The 20 ms is the rounding allowance: 130 ms measured gives 150 and passes, 129 ms gives 149
    // and fails. The unsigned difference also holds if the clock wraps round.
    EXPECT_GE(qh::test::monotonicMs() - start + 20, 150u);
}

TEST_F(BalloonClose, TimeOutOfZeroNeverClosesByTimer) {
    CProbe balloon;
    open(balloon, 0, 0);
    pumpFor(600);
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
}

TEST_F(BalloonClose, SetTimeoutRestartsAndStopsTheTimer) {
    CProbe stopped;
    open(stopped, 0, 150);
    // Zero has to stop a timer that is already running: the 150 ms one from open() would expire
    // well within the 500 ms wait.
    stopped.SetTimeout(0);
    pumpFor(500);
    EXPECT_TRUE(IsWindowVisible(stopped.m_hWnd));
    // A new time-out takes effect on a balloon already shown, without another Show.
    stopped.SetTimeout(100);
    EXPECT_TRUE(pumpUntil([&] { return gone(stopped); }, kEventBoundMs));
}

TEST_F(BalloonClose, HideKeepsOrDestroysTheWindow) {
    CProbe balloon;
    open(balloon, 0);
    // FALSE hides the window but keeps its handle, so the next Show brings the same window back.
    // TRUE destroys it, and after that both Hide and Show must do nothing.
    balloon.Hide(FALSE);
    EXPECT_FALSE(IsWindowVisible(balloon.m_hWnd));
    ASSERT_NE(nullptr, balloon.m_hWnd);
    balloon.Show();
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
    balloon.Hide(TRUE);
    EXPECT_EQ(nullptr, balloon.m_hWnd);
    balloon.Hide(TRUE);  // nothing without a window
    balloon.Show();
    EXPECT_EQ(nullptr, balloon.m_hWnd);
}

TEST_F(BalloonClose, WindowCloseMessageClosesAndRemovesTheHooks) {
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_CLOSE_ON_LBUTTON_UP | CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS);
    // The first two hooks come from the input options; the third belongs to the anchor window and
    // is there because open() passes the parent.
    EXPECT_NE(nullptr, balloon.m_hHook[CProbe::HOOK_MOUSE]);
    EXPECT_NE(nullptr, balloon.m_hHook[CProbe::HOOK_KEYBOARD]);
    EXPECT_NE(nullptr, balloon.m_hHook[CProbe::HOOK_CALLWNDRET]);
    EXPECT_EQ(balloon.m_hWnd, GetCapture());
    SendMessageW(balloon.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(gone(balloon));
    EXPECT_EQ(nullptr, GetCapture());
    // No slot may stay set, or a hook would go on running for a window that no longer exists.
    for (HHOOK hook : balloon.m_hHook) EXPECT_EQ(nullptr, hook);
}

TEST_F(BalloonClose, OnlyInputOptionsInstallInputHooks) {
    CProbe balloon;
    open(balloon, 0);
    EXPECT_EQ(nullptr, balloon.m_hHook[CProbe::HOOK_MOUSE]);
    EXPECT_EQ(nullptr, balloon.m_hHook[CProbe::HOOK_KEYBOARD]);
    EXPECT_EQ(nullptr, GetCapture());
    // Screen coordinates: the window hook goes.
    balloon.SetAnchorPoint(CPoint(parent->screen(40, 30)), nullptr);
    EXPECT_EQ(nullptr, balloon.m_hHook[CProbe::HOOK_CALLWNDRET]);
}

TEST_F(BalloonClose, CaptureHeldElsewhereIsNotTaken) {
    // Taken before the balloon opens. The option used here makes a balloon take the capture when
    // it is free, but it must not pull it away from another window.
    SetCapture(parent->hwnd());
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_CLOSE_ON_LBUTTON_UP);
    EXPECT_EQ(parent->hwnd(), GetCapture());
}

// One option bit per mouse button and direction: the other direction of the
// same button leaves the balloon open, its own closes it.
struct ButtonCase {
    const char* name;
    unsigned int option;
    // Sent first; the balloon has to survive it.
    DWORD other;
    // Sent second; it has to close the balloon. For a down event the test then sends the matching
    // up event by shifting this flag left: MOUSEEVENTF_LEFTDOWN 0x0002 becomes MOUSEEVENTF_LEFTUP
    // 0x0004, and the right and middle flags are paired the same way.
    DWORD own;
};

class BalloonButtons : public BalloonClose, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(BalloonButtons, ItsButtonEventClosesTheBalloon) {
    const ButtonCase& c = GetParam();
    CProbe balloon;
    open(balloon, c.option);
    mouseButton(c.other);
    pumpFor(150);
    EXPECT_FALSE(gone(balloon)) << "closed by the other direction";
    mouseButton(c.own);
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
    // Release whatever is still held down.
    if (c.own & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_RIGHTDOWN)) mouseButton(c.own << 1);
    // Lets the release be handled before the parent goes, so that the next case starts with no
    // button down.
    pumpFor(30);
}

// The options are written as plain bits, 0x1 to 0x20, so the cases also fix the numeric values:
// giving an option another bit would fail here.
INSTANTIATE_TEST_SUITE_P(Options, BalloonButtons,
                         ::testing::Values(ButtonCase{"left_up", 0x1, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                                           ButtonCase{"middle_up", 0x2, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
                                           ButtonCase{"right_up", 0x4, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                                           ButtonCase{"left_down", 0x8, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN},
                                           ButtonCase{"middle_down", 0x10, MOUSEEVENTF_MIDDLEUP,
                                                      MOUSEEVENTF_MIDDLEDOWN},
                                           ButtonCase{"right_down", 0x20, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_RIGHTDOWN}),
                         [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(BalloonClose, ButtonsCountInTheNonClientAreaToo) {
    CRect rc;
    GetWindowRect(parent->hwnd(), &rc);
    // Well right of the window's left edge and half-way down the caption: with a frame of 4 and a
    // caption of 23 the point is 15 below the window's top.
    POINT caption = {rc.left + 120, rc.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
    // Without this check the test could pass on a client-area click if the metrics did not fit the
    // window.
    ASSERT_EQ(HTCAPTION, SendMessageW(parent->hwnd(), WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)));
    moveCursor(caption);
    CProbe balloon;
    // A middle press on a caption has no action of its own, whereas a left press would enter the
    // system's loop for moving the window.
    open(balloon, CGUIBalloonHelp::BH_CLOSE_ON_MBUTTON_DOWN);
    mouseButton(MOUSEEVENTF_MIDDLEDOWN);
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
    mouseButton(MOUSEEVENTF_MIDDLEUP);
    pumpFor(30);
}

TEST_F(BalloonClose, MovingTheMouseBeyondTheToleranceCloses) {
    UINT hover = 0;
    SystemParametersInfoW(SPI_GETMOUSEHOVERWIDTH, 0, &hover, 0);
    for (bool vertical : {false, true}) {
        POINT start = parent->screen(400, 300);
        moveCursor(start);
        // Late reports of earlier moves must not reach the new balloon.
        pumpFor(250);
        CProbe balloon;
        open(balloon, CGUIBalloonHelp::BH_CLOSE_ON_MOUSE_MOVE);
        // The tolerance is the system's hover width, or 3 when the system reports none.
        EXPECT_EQ(hover > 0 ? static_cast<int>(hover) : 3, balloon.m_nMouseMoveTolerance);
        int tolerance = balloon.m_nMouseMoveTolerance;
        // The two points lie on opposite sides of the start. With a tolerance of 4 and a start at
        // x = 600, within is 604, exactly at the limit, and must not close; beyond is 595, one
        // more than the limit, and must.
        POINT within = start, beyond = start;
        (vertical ? within.y : within.x) += tolerance;
        (vertical ? beyond.y : beyond.x) -= tolerance + 1;
        moveCursor(within);
        pumpFor(150);
        EXPECT_FALSE(gone(balloon)) << "closed within the tolerance";
        moveCursor(beyond);
        EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs)) << (vertical ? "vertical" : "horizontal");
    }
}

TEST_F(BalloonClose, KeyPressCloses) {
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS);
    keyPress('Q');
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
}

TEST_F(BalloonClose, TwoBalloonsEachWithTheirOwnHooks) {
    CProbe first, second;
    open(first, CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS);
    ASSERT_TRUE(second.Create(L"Second", L"Also closes", CPoint(300, 200),
                              CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS | kNoFade, parent->wnd()));
    second.Show();
    EXPECT_NE(first.m_hHook[CProbe::HOOK_KEYBOARD], second.m_hHook[CProbe::HOOK_KEYBOARD]);
    // One key press has to close both balloons, so the hook that runs first must pass the event on
    // to the next one.
    keyPress('Q');
    EXPECT_TRUE(pumpUntil([&] { return gone(first) && gone(second); }, kEventBoundMs));
}

TEST_F(BalloonClose, DelayedCloseOnAClickStartsTheTimeOutAndIgnoresLaterClicks) {
    CProbe balloon;
    // Delaying turns the first close request into the start of the time-out. The 900 ms wait is
    // longer than the 700 ms time-out, so a timer started by Show would already have closed the
    // balloon.
    open(balloon, CGUIBalloonHelp::BH_DELAY_CLOSE | CGUIBalloonHelp::BH_CLOSE_ON_LBUTTON_UP, 700);
    pumpFor(900);  // Show starts no timer while closing is delayed
    ASSERT_FALSE(gone(balloon));
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
    // Read before the click is pumped, so the measured time cannot come out shorter than the
    // timer's own. The bound of 600 at the end leaves 100 ms of slack below the time-out.
    DWORD first = qh::test::monotonicMs();
    pumpFor(100);
    EXPECT_FALSE(gone(balloon));
    // The first click clears the button options along with the delay bit, which is why the later
    // click is no longer a close request.
    EXPECT_EQ(0u, balloon.m_unOptions & (0x7F | CGUIBalloonHelp::BH_DELAY_CLOSE));
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
    pumpFor(200);
    EXPECT_FALSE(gone(balloon)) << "a later click closed it";
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
    EXPECT_GE(qh::test::monotonicMs() - first, 600u);
}

TEST_F(BalloonClose, DelayedCloseOnKeysClosesAtTheSecondKeyPress) {
    CProbe balloon;
    // Ten seconds keeps the time-out from closing the balloon during the 200 ms wait after the
    // first key.
    open(balloon, CGUIBalloonHelp::BH_DELAY_CLOSE | CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS, 10000);
    keyPress('Q');
    pumpFor(200);
    ASSERT_FALSE(gone(balloon));
    // Unlike the button options, the key option survives the first request and only the delay bit
    // goes, so the second key press closes at once.
    EXPECT_EQ(static_cast<unsigned int>(CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS),
              balloon.m_unOptions & (CGUIBalloonHelp::BH_CLOSE_ON_KEYPRESS | CGUIBalloonHelp::BH_DELAY_CLOSE));
    keyPress('Q');
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
}

TEST_F(BalloonClose, DelayedCloseWithoutTimeOutWaitsForTheNextRequest) {
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_DELAY_CLOSE, 0);
    // Counts as the first request although it asks for destruction: it uses up the delay, and with
    // a time-out of 0 no timer follows. The balloon stays until WM_CLOSE comes as the second
    // request.
    balloon.Hide(TRUE);
    pumpFor(400);
    ASSERT_FALSE(gone(balloon));
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
    PostMessageW(balloon.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
}

TEST_F(BalloonClose, DelayedCloseByMessageThenTimer) {
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_DELAY_CLOSE, 200);
    // SendMessageW returns after the balloon has handled the request, so the next line sees that
    // it started the 200 ms timer instead of closing.
    SendMessageW(balloon.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(gone(balloon));
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
}

TEST_F(BalloonClose, OtherTimersAreIgnored) {
    CProbe balloon;
    open(balloon, 0);
    // An id set by the test; at 20 ms it can fire several times during the wait, and none of those
    // messages may be taken for the time-out.
    SetTimer(balloon.m_hWnd, 7, 20, nullptr);
    pumpFor(200);
    EXPECT_TRUE(IsWindowVisible(balloon.m_hWnd));
    KillTimer(balloon.m_hWnd, 7);
}

// The button's rectangle is in client coordinates, while the cursor is moved in screen
// coordinates.
POINT closeButtonCentre(const CProbe& balloon) {
    CRect button = balloon.GetCloseButtonRect();
    POINT pt = button.CenterPoint();
    ClientToScreen(balloon.m_hWnd, &pt);
    return pt;
}

TEST_F(BalloonClose, CloseButtonPressedAndReleasedInsideCloses) {
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_SHOW_CLOSEBUTTON);
    moveCursor(closeButtonCentre(balloon));
    // The hot state must have arrived before the press, so that the check for pushed and hot
    // together tests the press alone.
    EXPECT_TRUE(pumpUntil([&] { return balloon.m_uCloseState == DFCS_HOT; }, kEventBoundMs));
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    EXPECT_TRUE(pumpUntil([&] { return balloon.m_bClosePressed == TRUE; }, kEventBoundMs));
    EXPECT_EQ(static_cast<UINT>(DFCS_PUSHED | DFCS_HOT), balloon.m_uCloseState);
    // The capture keeps mouse messages coming to the balloon even when the button is let go
    // outside it.
    EXPECT_EQ(balloon.m_hWnd, GetCapture());
    mouseButton(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(pumpUntil([&] { return gone(balloon); }, kEventBoundMs));
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(BalloonClose, CloseButtonReleasedOutsideKeepsTheBalloon) {
    CProbe balloon;
    open(balloon, CGUIBalloonHelp::BH_SHOW_CLOSEBUTTON);
    POINT inside = closeButtonCentre(balloon);
    moveCursor(inside);
    pumpFor(50);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(pumpUntil([&] { return balloon.m_bClosePressed == TRUE; }, kEventBoundMs));
    // Leaves the button while it is held down: the drawing goes flat, but the press is remembered
    // until the release, which then cancels it and frees the capture.
    moveCursor(POINT{inside.x - 60, inside.y + 40});
    EXPECT_TRUE(pumpUntil([&] { return balloon.m_uCloseState == DFCS_FLAT; }, kEventBoundMs));
    EXPECT_TRUE(balloon.m_bClosePressed);
    mouseButton(MOUSEEVENTF_LEFTUP);
    pumpFor(200);
    EXPECT_FALSE(gone(balloon));
    EXPECT_FALSE(balloon.m_bClosePressed);
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(BalloonClose, ClickOnALinkOpensItAndCloses) {
    std::wstring target = qh::test::besideProgram(L"BalloonLinkTarget.exe");
    std::wstring marker = target + L".clicked";
    // A marker left by an earlier run would satisfy the wait at the end without any link being
    // opened.
    DeleteFileW(marker.c_str());
    CProbe plain;
    open(plain, 0);
    CRect client;
    GetClientRect(plain.m_hWnd, &client);
    // A point just inside the client's bottom-left corner. The same point is used for both
    // balloons, so the link is the one difference between them.
    POINT pt = {client.left + 4, client.bottom - 3};
    ClientToScreen(plain.m_hWnd, &pt);
    moveCursor(pt);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
    pumpFor(200);
    EXPECT_FALSE(gone(plain)) << "a balloon without a link closed on a click";
    // Removed before the linked balloon opens at the same anchor, where it could otherwise take
    // the click.
    plain.Hide(TRUE);

    CProbe linked;
    open(linked, 0, 0, target.c_str());
    GetClientRect(linked.m_hWnd, &client);
    pt = {client.left + 4, client.bottom - 3};
    ClientToScreen(linked.m_hWnd, &pt);
    moveCursor(pt);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(pumpUntil([&] { return gone(linked); }, kEventBoundMs));
    // Starting another program can take much longer than closing the window, hence the longer
    // bound.
    EXPECT_TRUE(pumpUntil([&] { return qh::test::fileExists(marker); }, 15000));
    DeleteFileW(marker.c_str());
}

TEST_F(BalloonClose, SelfDeletingBalloonIsDeletedAfterItsWindow) {
    bool deleted = false;
    CProbe* balloon = new CProbe;
    balloon->pDeleted = &deleted;
    open(*balloon, CGUIBalloonHelp::BH_DELETE_THIS_ON_CLOSE, 100);
    // Kept aside because the object, and m_hWnd with it, is gone by the time the window is
    // checked.
    HWND hwnd = balloon->m_hWnd;
    EXPECT_TRUE(pumpUntil([&] { return deleted; }, kEventBoundMs));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(BalloonClose, SelfDeletingBalloonDeletedByItsOwnerDoesNotDeleteTwice) {
    bool deleted = false;
    CProbe* balloon = new CProbe;
    balloon->pDeleted = &deleted;
    open(*balloon, CGUIBalloonHelp::BH_DELETE_THIS_ON_CLOSE);
    HWND hwnd = balloon->m_hWnd;
    // Deleting the object destroys its window, and that close must not trigger the balloon's own
    // deletion a second time.
    delete balloon;
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(BalloonClose, MovingTheAnchorWindowDragsTheBalloonAlong) {
    CProbe balloon;
    open(balloon, 0);
    CRect before, parentRect;
    GetWindowRect(balloon.m_hWnd, &before);
    GetWindowRect(parent->hwnd(), &parentRect);
    // The parent moves by (40, 25) and keeps its size, so the balloon has to move by exactly the
    // same amount.
    MoveWindow(parent->hwnd(), parentRect.left + 40, parentRect.top + 25, parentRect.Width(), parentRect.Height(),
               TRUE);
    pumpFor(50);
    CRect after;
    GetWindowRect(balloon.m_hWnd, &after);
    EXPECT_EQ(before.left + 40, after.left);
    EXPECT_EQ(before.top + 25, after.top);
    // Anchored to the screen, it stays where it is.
    POINT screenAnchor = parent->screen(40, 30);
    balloon.SetAnchorPoint(CPoint(screenAnchor), nullptr);
    // Measured again because changing the anchor may itself move the balloon. The parent then goes
    // back by (-40, -25), and this time the balloon must stay.
    GetWindowRect(balloon.m_hWnd, &before);
    MoveWindow(parent->hwnd(), parentRect.left, parentRect.top, parentRect.Width(), parentRect.Height(), TRUE);
    pumpFor(50);
    GetWindowRect(balloon.m_hWnd, &after);
    EXPECT_EQ(before, after);
}

}  // namespace
