// The balloon's window: classes and styles, the size of its parts, its
// shape and place for each quadrant of the work area, and its drawing.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <algorithm>
#include <string>

#include "BalloonTestSupport.h"

using namespace balloon_test;

namespace {

// Compares balloon windows with a model of their geometry, sizes and colours worked out here from
// the anchor, the client size and the work area. expectedShape gives the window's place, tail and
// body, regionOf builds the outline from them, and sameRegion compares it with the window's own.
// Drawing is checked by printing hidden windows into memory bitmaps. The application object
// supplies the main window that a balloon falls back on as owner; it stays null outside the one
// test that sets it, and the test without an owner depends on that.
class CTestApp : public CWinApp {};
CTestApp theApp;

const RECT kParentRect = {300, 220, 740, 520};

// Where the balloon must be, from the anchor, the client size and the work area.
struct Shape {
    // 0 upper right, 1 upper left, 2 lower right, 3 lower left: the half of the work area that
    // holds the anchor, not the side on which the balloon appears.
    int quadrant;
    // In screen coordinates, while the tail and the body are relative to this window's top-left
    // corner.
    CRect window;
    // The middle point is the tip; the other two are the base, which overlaps the body so that the
    // united region has no gap.
    POINT tail[3];
    CRect body;
};

// W and H are the client size. The window adds a border of 8 on every side and a band of 20 rows
// for the tail, so a client of 204 by 80 gives a window of 220 by 116.
Shape expectedShape(POINT anchor, int W, int H, const RECT& work) {
    Shape s;
    bool left = anchor.x < work.left + (work.right - work.left) / 2;
    bool upper = anchor.y < work.top + (work.bottom - work.top) / 2;
    s.quadrant = upper ? (left ? 1 : 0) : (left ? 3 : 2);
    // A quarter of the width without 4. For W = 204 it is 50, so in quadrant 0 the base begins at
    // 150 and the tip lies at 170.
    int e = (W - 4) / 4;
    int w = W + 16, h = H + 36;
    switch (s.quadrant) {
        case 0:
            s.tail[0] = {3 * e, 21}, s.tail[1] = {3 * e + 20, 1}, s.tail[2] = {3 * e + 20, 21};
            break;
        case 1:
            s.tail[0] = {e + 20, 21}, s.tail[1] = {e, 1}, s.tail[2] = {e, 21};
            break;
        case 2:
            s.tail[0] = {3 * e, H + 14}, s.tail[1] = {3 * e + 20, H + 34}, s.tail[2] = {3 * e + 20, H + 14};
            break;
        default:
            s.tail[0] = {e + 20, H + 14}, s.tail[1] = {e, H + 34}, s.tail[2] = {e, H + 14};
            break;
    }
    // In the upper quadrants the tail is on top and the body starts at row 20; in the lower ones
    // the body ends at H + 16 and the tail hangs below.
    s.body = s.quadrant < 2 ? CRect(0, 20, w, H + 36) : CRect(0, 0, w, H + 16);
    // Keeps the tail within the client's width on narrow balloons. For W = 20 in quadrant 0 the
    // points 12, 32 and 32 become 12, 28 and 28.
    for (POINT& p : s.tail) p.x = std::min<LONG>(std::max<LONG>(p.x, 8), W + 8);
    // First puts the tip exactly on the anchor; the corrections below then push the window back
    // into the work area.
    int x = anchor.x - s.tail[1].x, y = anchor.y - s.tail[1].y;
    int dx = 0, dy = 0;
    if (x < work.left)
        dx = work.left - x;
    else if (x + w >= work.right)
        dx = work.right - (x + w);
    // The vertical test leaves out 20 rows at either end, so that band may stick out. With a work
    // area ending at 1000, H = 80 and an anchor at 1040, the window would end at 1042; it is moved
    // up by 22 and ends at 1020.
    if (y + 20 < work.top)
        dy = work.top - (y + 20);
    else if (y + h - 20 >= work.bottom)
        dy = work.bottom - (y + h - 20);
    s.window = CRect(x + dx, y + dy, x + dx + w, y + dy + h);
    // Moves the tip against the window so that it still points at the anchor. With W = 204 and an
    // anchor 3 from the left edge, the window moves right by 47 and the tip goes from 50 to 3. The
    // base stays, so the tail slants.
    s.tail[1].x -= dx;
    return s;
}

// The caller owns the region returned and must delete it. The two parts are deleted here because
// CombineRgn copies their points.
HRGN regionOf(const Shape& s) {
    POINT tail[3] = {s.tail[0], s.tail[1], s.tail[2]};
    HRGN poly = CreatePolygonRgn(tail, 3, WINDING);
    HRGN body = CreateRoundRectRgn(s.body.left, s.body.top, s.body.right, s.body.bottom, 24, 24);
    // CombineRgn needs a destination region that already exists; its first contents do not matter.
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(all, poly, body, RGN_OR);
    DeleteObject(poly);
    DeleteObject(body);
    return all;
}

// Same points (the system may keep a region in rectangles of its own choice).
bool sameRegion(HRGN a, HRGN b) {
    HRGN difference = CreateRectRgn(0, 0, 0, 0);
    // The exclusive-or keeps the points that lie in just one of the regions, so it is empty when
    // they are the same. A failed call returns ERROR, which also counts as different.
    int kind = CombineRgn(difference, a, b, RGN_XOR);
    DeleteObject(difference);
    return kind == NULLREGION;
}

CRect windowRect(HWND hwnd) {
    CRect rc;
    GetWindowRect(hwnd, &rc);
    return rc;
}

CSize clientSize(HWND hwnd) {
    CRect rc;
    GetClientRect(hwnd, &rc);
    return CSize(rc.Width(), rc.Height());
}

TEST(BalloonCreate, WithoutAnyOwnerItFails) {
    // With a main window set, Create would find an owner and the test would mean nothing.
    ASSERT_EQ(nullptr, AfxGetMainWnd());
    CProbe balloon;
    EXPECT_FALSE(balloon.Create(L"Title", L"Text", CPoint(200, 200), 0));
    EXPECT_EQ(nullptr, balloon.m_hWnd);
}

TEST(BalloonCreate, WithoutAnAnchorWindowTheMainWindowOwnsIt) {
    ParentWindow parent(kParentRect);
    theApp.m_pMainWnd = parent.wnd();
    CProbe balloon;
    // EXPECT and not ASSERT, so that the main window is always reset below. Left set, it would
    // point to a destroyed parent and break the test without an owner.
    EXPECT_TRUE(balloon.Create(L"Title", L"Text", CPoint(400, 300), 0));
    theApp.m_pMainWnd = nullptr;
    EXPECT_EQ(parent.hwnd(), GetWindow(balloon.m_hWnd, GW_OWNER));
    // The main window is just the owner here. It is not the anchor, so its moves are not followed.
    EXPECT_EQ(nullptr, balloon.m_hHook[CProbe::HOOK_CALLWNDRET]);
}

struct ClassCase {
    unsigned int options;
    const wchar_t* className;
    UINT classStyle;
    DWORD exStyle;
};

class BalloonClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(BalloonClasses, WindowIsAHiddenToolPopupOfItsClass) {
    const ClassCase& c = GetParam();
    ParentWindow parent(kParentRect);
    // The child serves as anchor window. It belongs to the parent window and is destroyed with it.
    CWnd* child = CWnd::FromHandle(CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24,
                                                   parent.hwnd(), nullptr, nullptr, nullptr));
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"The title", L"Some text", CPoint(20, 20), c.options, child));
    wchar_t name[64] = {};
    GetClassNameW(balloon.m_hWnd, name, 64);
    EXPECT_STREQ(c.className, name);
    WNDCLASSW wc = {};
    // The class must be registered for the program's own module, or this lookup fails.
    ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), c.className, &wc));
    EXPECT_EQ(c.classStyle, wc.style);
    // With MFC's own procedure in the class, messages find their way to the CWnd object.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(&AfxWndProc), wc.lpfnWndProc);
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP), GetWindowLongW(balloon.m_hWnd, GWL_STYLE) & (WS_POPUP | WS_CHILD));
    EXPECT_FALSE(IsWindowVisible(balloon.m_hWnd));
    EXPECT_EQ(c.exStyle, GetWindowLongW(balloon.m_hWnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    // A pop-up cannot be owned by a child: the child's dialog owns it.
    EXPECT_EQ(parent.hwnd(), GetWindow(balloon.m_hWnd, GW_OWNER));
    wchar_t text[64] = {};
    GetWindowTextW(balloon.m_hWnd, text, 64);
    EXPECT_STREQ(L"The title", text);
}

// Option 0x2000 selects the other class, whose style lacks the bit 0x20000; option 0x1000 keeps
// the default class and adds the topmost style.
INSTANTIATE_TEST_SUITE_P(Options, BalloonClasses,
                         ::testing::Values(ClassCase{0, L"BalloonHelpClassDS", 0x20808, WS_EX_TOOLWINDOW},
                                           ClassCase{0x2000, L"BalloonHelpClass", 0x808, WS_EX_TOOLWINDOW},
                                           ClassCase{0x1000, L"BalloonHelpClassDS", 0x20808,
                                                     WS_EX_TOOLWINDOW | WS_EX_TOPMOST}));

// Anchors relative to the work area: fractions of its size, or offsets from
// an edge when the fraction is 0 or 1.
struct AnchorCase {
    const char* name;
    double fx, fy;
    int offsetX, offsetY;
    int quadrant;
};

// On a work area starting at 0 and 1024 wide, a fraction of 0.75 gives x = 768, and a fraction of
// 1 with an offset of -4 gives 1020. The product is cut to whole pixels before the offset is
// added.
POINT anchorIn(const RECT& work, const AnchorCase& c) {
    LONG x = work.left + static_cast<LONG>((work.right - work.left) * c.fx) + c.offsetX;
    LONG y = work.top + static_cast<LONG>((work.bottom - work.top) * c.fy) + c.offsetY;
    return POINT{x, y};
}

class BalloonPlace : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(BalloonPlace, ShapeAndPlaceFollowTheAnchorsQuadrant) {
    const AnchorCase& c = GetParam();
    ParentWindow parent(kParentRect);
    RECT work = workAreaAt(POINT{512, 384});
    POINT anchor = anchorIn(work, c);
    POINT client = anchor;
    ScreenToClient(parent.hwnd(), &client);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"Balloon", L"Where does the tail point? At the anchor.", CPoint(client),
                               CGUIBalloonHelp::BH_DISABLE_FADEIN, parent.wnd()));
    CSize size = clientSize(balloon.m_hWnd);
    // Takes the client size from the real window, so this test judges shape and place; whether the
    // size itself is right is the matter of BalloonSize.
    Shape s = expectedShape(anchor, size.cx, size.cy, work);
    // Compares the model with the table first, so that a wrong model cannot agree with a wrong
    // balloon unnoticed.
    EXPECT_EQ(c.quadrant, s.quadrant);
    EXPECT_EQ(c.quadrant, balloon.GetAnchorQuadrant());
    EXPECT_EQ(s.window, windowRect(balloon.m_hWnd));
    // The client area sits inside the border, below or above the tail.
    POINT origin = {0, 0};
    ClientToScreen(balloon.m_hWnd, &origin);
    EXPECT_EQ(s.window.left + 8, origin.x);
    EXPECT_EQ(s.window.top + 8 + (c.quadrant < 2 ? 20 : 0), origin.y);
    HRGN actual = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region the caller has made, and returns ERROR for a window that
    // has no region.
    ASSERT_NE(ERROR, GetWindowRgn(balloon.m_hWnd, actual));
    HRGN wanted = regionOf(s);
    EXPECT_TRUE(sameRegion(actual, wanted));
    DeleteObject(actual);
    DeleteObject(wanted);
    // Whatever the corrections, the tip points at the anchor horizontally.
    EXPECT_EQ(anchor.x, s.window.left + s.tail[1].x);
}

// The first four anchors lie well inside a quadrant; the others lie close to an edge or beyond it,
// to bring on the corrections.
INSTANTIATE_TEST_SUITE_P(
    Anchors, BalloonPlace,
    ::testing::Values(AnchorCase{"upper_right", 0.75, 0.25, 0, 0, 0}, AnchorCase{"upper_left", 0.25, 0.25, 0, 0, 1},
                      AnchorCase{"lower_right", 0.75, 0.75, 0, 0, 2}, AnchorCase{"lower_left", 0.25, 0.75, 0, 0, 3},
                      AnchorCase{"bottom_right_corner", 1, 1, -4, -4, 2}, AnchorCase{"left_edge", 0, 0.2, 3, 0, 1},
                      AnchorCase{"right_edge", 1, 0.1, -2, 0, 0}, AnchorCase{"above_the_work_area", 0.3, 0, 0, -30, 1},
                      AnchorCase{"below_the_work_area", 0.6, 1, 0, 40, 2}),
    [](const ::testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });

TEST(BalloonPlaceEdges, NearTheBottomRightCornerTheTailIsBelowTheBody) {
    ParentWindow parent(kParentRect);
    RECT work = workAreaAt(POINT{512, 384});
    POINT anchor = {work.right - 4, work.bottom - 4};
    POINT client = anchor;
    ScreenToClient(parent.hwnd(), &client);
    CProbe balloon;
    // No vertical correction is due here: with a work area ending at 1000 the anchor is at 996 and
    // the window ends at 998, or at 978 without the band for the tail.
    ASSERT_TRUE(balloon.Create(L"Corner", L"Lower right", CPoint(client), 0, parent.wnd()));
    CRect rc = windowRect(balloon.m_hWnd);
    // Tip at height H + 34 of a window H + 36 high: two rows below the anchor.
    EXPECT_EQ(anchor.y + 2, rc.bottom);
    EXPECT_LE(rc.right, work.right);
    EXPECT_LT(rc.top, anchor.y);
}

TEST(BalloonPlaceEdges, PushedRightOffTheLeftEdgeItStillPointsAtTheAnchor) {
    ParentWindow parent(kParentRect);
    RECT work = workAreaAt(POINT{512, 384});
    POINT anchor = {work.left + 3, work.top + 150};
    POINT client = anchor;
    ScreenToClient(parent.hwnd(), &client);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"Left", L"A balloon that would leave the work area on the left", CPoint(client), 0,
                               parent.wnd()));
    CRect rc = windowRect(balloon.m_hWnd);
    // Pushed exactly to the edge and no further.
    EXPECT_EQ(work.left, rc.left);
    // The tail's point, three pixels into the window: the first row of the
    // region starts there.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    GetWindowRgn(balloon.m_hWnd, region);
    // Stays -1 when no point of the row is in the region, and then fails the lower bound below.
    int first = -1;
    for (int x = 0; x < rc.Width() && first < 0; ++x)
        if (PtInRegion(region, x, 2)) first = x;
    // Row 2 lies just under the tip, where the slanted tail has already moved a little to the
    // right, hence the range instead of one value.
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 6);
    DeleteObject(region);
}

// Sizes of header and content, measured independently.
struct SizeCase {
    const char* name;
    const wchar_t* title;
    const wchar_t* content;
    bool icon;
    bool closeButton;
};

class BalloonSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BalloonSize, ClientAreaHoldsHeaderAndContent) {
    const SizeCase& c = GetParam();
    ParentWindow parent(kParentRect);
    HICON icon = c.icon ? LoadIconW(nullptr, IDI_WARNING) : nullptr;
    CProbe balloon;
    ASSERT_TRUE(
        balloon.Create(c.title, c.content, CPoint(40, 40), c.closeButton ? 0x400 : 0, parent.wnd(), L"", 0, icon));
    RECT work = workAreaAt(parent.screen(40, 40));
    // Builds up the header row from icon, close button and title with gaps of 8 between parts that
    // are present; its height is that of the tallest part.
    int w = 0, h = 0;
    if (c.icon) {
        // GetIconInfo hands out new bitmaps that the caller must delete.
        ICONINFO info = {};
        GetIconInfo(icon, &info);
        BITMAP bm = {};
        GetObjectW(info.hbmColor, sizeof(bm), &bm);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        w = bm.bmWidth;
        h = bm.bmHeight;
    }
    if (c.closeButton) {
        // With an icon 32 wide and a button 36 wide this gives 76; a title 50 wide then makes 134.
        w = GetSystemMetrics(SM_CXSIZE) + (w > 0 ? w + 8 : 0);
        h = std::max(h, GetSystemMetrics(SM_CYSIZE));
    }
    if (*c.title != L'\0') {
        SIZE t = measureTitle(c.title);
        w = (w > 0 ? w + 8 : 0) + t.cx;
        h = std::max<int>(h, t.cy);
    }
    SIZE content = {0, 0};
    // Text is wrapped at half the work area's width; empty content keeps the size 0 by 0.
    if (*c.content != L'\0') content = measureWrapped(c.content, (work.right - work.left) / 2);
    CSize size = clientSize(balloon.m_hWnd);
    EXPECT_EQ(std::max<int>(w, content.cx), size.cx);
    // The 8 rows are there even without content, as the title-only case shows.
    EXPECT_EQ(h + content.cy + 8, size.cy);
    CClientDC dc(&balloon);
    // Called with FALSE to get the size of the content, which must agree with the size measured
    // independently.
    CSize measured = balloon.DrawContent(&dc, 0, FALSE);
    EXPECT_EQ(content.cx, measured.cx);
    EXPECT_EQ(content.cy, measured.cy);
    EXPECT_LE(measured.cx, (work.right - work.left) / 2);
}

const wchar_t kLongText[] =
    L"Caps Lock is on. This may cause your password to be entered incorrectly. Press Caps Lock again to "
    L"turn it off before you type your password, or check each character as you type it.";

INSTANTIATE_TEST_SUITE_P(Parts, BalloonSize,
                         ::testing::Values(SizeCase{"title_only", L"Only a title", L"", false, false},
                                           SizeCase{"title_and_text", L"Warning", L"A short text.", false, false},
                                           SizeCase{"long_text_wraps", L"Warning", kLongText, false, false},
                                           SizeCase{"icon", L"Warning", L"Text", true, false},
                                           SizeCase{"close_button", L"Warning", L"Text", false, true},
                                           SizeCase{"icon_and_close_button", L"Warning", L"Text", true, true},
                                           SizeCase{"close_button_only", L"", L"", false, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(BalloonSizeEdges, LongTextWrapsOnSeveralLinesAtHalfTheWorkArea) {
    ParentWindow parent(kParentRect);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"W", kLongText, CPoint(40, 40), 0, parent.wnd()));
    CClientDC dc(&balloon);
    CSize content = balloon.DrawContent(&dc, 0, FALSE);
    SIZE line = measureTitle(L"W");
    // The height of a one-line title serves as the measure of a line, so the content must be at
    // least two of them high.
    EXPECT_GE(content.cy, 2 * line.cy);
}

TEST(BalloonIcon, IconsAndBitmapsBecomeAOneImageListAndResizeTheWindow) {
    ParentWindow parent(kParentRect);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"Icon", L"Text", CPoint(40, 40), 0, parent.wnd()));
    CSize before = clientSize(balloon.m_hWnd);
    EXPECT_EQ(nullptr, balloon.m_ilIcon.GetSafeHandle());
    balloon.SetIcon(LoadIconW(nullptr, IDI_INFORMATION));
    ASSERT_NE(nullptr, balloon.m_ilIcon.GetSafeHandle());
    // Must stay at one after a second icon is set: the new picture replaces the old one and is not
    // appended to it.
    EXPECT_EQ(1, balloon.m_ilIcon.GetImageCount());
    int cx = 0, cy = 0;
    ImageList_GetIconSize(balloon.m_ilIcon.GetSafeHandle(), &cx, &cy);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), cx);
    CSize withIcon = clientSize(balloon.m_hWnd);
    EXPECT_GT(withIcon.cx, before.cx);

    // A bitmap pair of its own size.
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateCompatibleBitmap(screen, 20, 12);
    HBITMAP mask = CreateBitmap(20, 12, 1, 1, nullptr);
    ReleaseDC(nullptr, screen);
    // The list takes the size of the bitmaps, 20 by 12, and not that of the system's icons.
    balloon.SetIconBitmap(colour, mask);
    ImageList_GetIconSize(balloon.m_ilIcon.GetSafeHandle(), &cx, &cy);
    EXPECT_EQ(20, cx);
    EXPECT_EQ(12, cy);
    EXPECT_EQ(1, balloon.m_ilIcon.GetImageCount());
    DeleteObject(colour);
    DeleteObject(mask);

    // Null removes the picture, and the window has to shrink back to the size it had at first.
    balloon.SetIcon(nullptr);
    EXPECT_EQ(nullptr, balloon.m_ilIcon.GetSafeHandle());
    EXPECT_EQ(before, clientSize(balloon.m_hWnd));
}

// The window printed into a memory picture.
struct Printed {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // Sends WM_PRINT so that the window draws into this device context; without PRF_CHECKVISIBLE
    // in the flags this works for a hidden window too. Coordinates count from the window's corner,
    // not the client's.
    explicit Printed(HWND hwnd, UINT flags) {
        CRect rc = windowRect(hwnd);
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        // Made for the screen's device context, because a new memory context holds a one-colour
        // bitmap and would lose the tints.
        bitmap = CreateCompatibleBitmap(screen, rc.Width(), rc.Height());
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, rc.Width(), rc.Height(), WHITENESS);
        SendMessageW(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags);
    }
    ~Printed() {
        // A bitmap still selected cannot be deleted, so the old one goes back in first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

// A third of the colour plus 170, which cannot exceed 255. The background (255, 255, 225) becomes
// (255, 255, 245).
COLORREF tint(COLORREF c) {
    return RGB(GetRValue(c) / 3 + 170, GetGValue(c) / 3 + 170, GetBValue(c) / 3 + 170);
}

// One third text and two thirds background, with each part cut to a whole number. For the two
// colours below this gives (170, 170, 182).
COLORREF blend(COLORREF text, COLORREF back) {
    return RGB(GetRValue(text) / 3 + GetRValue(back) * 2 / 3, GetGValue(text) / 3 + GetGValue(back) * 2 / 3,
               GetBValue(text) / 3 + GetBValue(back) * 2 / 3);
}

// Colours that the screen's depth keeps as they are.
const COLORREF kBack = RGB(255, 255, 225), kText = RGB(0, 0, 96);

TEST(BalloonDrawing, InnerShadowFramesTheBorderInTwoTintsInsideTheTextColour) {
    ParentWindow parent(kParentRect);
    for (bool shadow : {true, false}) {
        CProbe balloon;
        ASSERT_TRUE(balloon.Create(L"Shadow", L"Inner shadow", CPoint(30, 60), shadow ? 0x800 : 0, parent.wnd()));
        // The row chosen below counts on the tail being on top, so the quadrant has to be right
        // first.
        ASSERT_EQ(1, balloon.GetAnchorQuadrant());
        // Set after Create and before printing, so the drawing must use the members as they are at
        // that moment.
        balloon.m_crBackground = kBack;
        balloon.m_crForeground = kText;
        Printed printed(balloon.m_hWnd, PRF_NONCLIENT);
        CRect rc = windowRect(balloon.m_hWnd);
        // The left edge of the body, half-way down (the body starts below the tail).
        int y = (20 + rc.Height()) / 2;
        // Column 0 is the outline in the text colour, with or without a shadow. For a window 116
        // high the row is 68, clear of the rounded corners.
        EXPECT_EQ(kText, printed.at(0, y));
        if (shadow) {
            EXPECT_EQ(blend(kText, kBack), printed.at(1, y));
            EXPECT_EQ(tint(kBack), printed.at(2, y));
        } else {
            EXPECT_EQ(kBack, printed.at(1, y));
            EXPECT_EQ(kBack, printed.at(2, y));
        }
        // Still within the border of 8, but past the shadow, so it is background in both cases.
        EXPECT_EQ(kBack, printed.at(4, y));
    }
}

TEST(BalloonDrawing, ClientIsFilledWithTheBackgroundAndTheTitleIsWritten) {
    ParentWindow parent(kParentRect);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"WWWWWW", L"", CPoint(30, 60), 0, parent.wnd()));
    balloon.m_crBackground = kBack;
    balloon.m_crForeground = kText;
    CRect client;
    GetClientRect(balloon.m_hWnd, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.Width(), client.Height());
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Black is neither of the two colours counted below, so an area left unpainted adds to neither
    // count.
    PatBlt(dc, 0, 0, client.Width(), client.Height(), BLACKNESS);
    EXPECT_EQ(0,
              SendMessageW(balloon.m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_ERASEBKGND | PRF_CLIENT));
    int textPixels = 0, backPixels = 0;
    for (int y = 0; y < client.Height(); ++y) {
        for (int x = 0; x < client.Width(); ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // Exact matches only; smoothed letter edges have mixed colours and count for neither.
            if (c == kText) ++textPixels;
            if (c == kBack) ++backPixels;
        }
    }
    EXPECT_GT(textPixels, 20);
    EXPECT_GT(backPixels, client.Width() * client.Height() / 2);
    EXPECT_EQ(kBack, GetPixel(dc, client.Width() - 1, client.Height() - 1));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(BalloonFrame, EveryPointIsClientAndTheClientNeverTurnsNegative) {
    ParentWindow parent(kParentRect);
    CProbe balloon;
    ASSERT_TRUE(balloon.Create(L"Frame", L"", CPoint(30, 60), 0, parent.wnd()));
    CRect rc = windowRect(balloon.m_hWnd);
    // The window's corner lies outside its rounded region, yet it must be answered as client like
    // the point in the body.
    EXPECT_EQ(HTCLIENT, SendMessageW(balloon.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left, rc.top)));
    EXPECT_EQ(HTCLIENT, SendMessageW(balloon.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 10, rc.top + 30)));
    // Too small for the border: left becomes 108 and right would be 102, top becomes 128 and
    // bottom would be 102. The far edges are held at the near ones, which gives an empty client.
    RECT small = {100, 100, 110, 110};
    SendMessageW(balloon.m_hWnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&small));
    EXPECT_EQ(108, small.left);
    EXPECT_EQ(128, small.top);  // the tail is above in this quadrant
    EXPECT_EQ(small.left, small.right);
    EXPECT_EQ(small.top, small.bottom);
    RECT big = {0, 0, 200, 100};
    // With FALSE the message carries a single rectangle, which is changed in place: 8 comes off
    // each side and 20 more off the top for the tail.
    SendMessageW(balloon.m_hWnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&big));
    EXPECT_EQ(CRect(8, 28, 192, 92), CRect(big));
}

}  // namespace
