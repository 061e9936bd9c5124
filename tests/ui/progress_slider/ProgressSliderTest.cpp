// The skinned progress bar and slider over Wine's own progress bar and
// trackbar: the scale and the percentage, every fill mode drawn into a
// memory bitmap and read back, frames and borders, the standard bar in the
// node's colours, and the slider's layout, ranges, positions and the
// notifications the trackbar sends to its parent.
#include <gtest/gtest.h>

#include <afxcmn.h>
#include <afxwin.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GUIBitmap.h"
#include "GUIPicture.h"
#include "GUIProgress.h"
#include "GUISlider.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/MemoryCanvas.h"

namespace {

using Canvas = qh::uitest::PrintCanvas;

// The erase check near the end counts this grey on an untouched canvas, so it has to match the
// colour a new canvas starts with.
const COLORREF kGrey = RGB(128, 128, 128);

// One scroll message as the host received it. `from` is the sending control's handle, or null when
// the message names no control.
struct Scroll {
    UINT message, code, pos;
    HWND from;
};

// A top-level window that hosts the controls and records their scroll messages.
class Host : public CWnd {
public:
    std::vector<Scroll> scrolls;

    // A constructor cannot use the fatal ASSERT macros, because they return. A failed creation is
    // therefore only recorded here, and SetUp stops the test when the handle is null. The window
    // is created without WS_VISIBLE, so nothing appears on screen.
    Host() {
        LPCWSTR cls = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE));
        EXPECT_TRUE(
            CreateEx(0, cls, L"progress and slider host", WS_POPUP | WS_CAPTION, 10, 10, 400, 300, nullptr, nullptr));
    }
    // Destroying the host also destroys its child windows. Bars and sliders are locals of a test
    // body, so those objects end before the fixture and this host do.
    ~Host() override { DestroyWindow(); }
    // Creates a plain system control without any MFC object, so that a test can subclass it
    // afterwards. For a child window the menu argument carries the control id, hence the two
    // casts. The window text is empty, which lets a bar start with its percentage as text.
    HWND child(LPCWSTR cls, DWORD style, UINT id, int x, int y, int w, int h, DWORD exStyle = 0) {
        return CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), AfxGetInstanceHandle(), nullptr);
    }

protected:
    // Stores the window handle and not the CScrollBar pointer, since MFC may pass a temporary
    // object that does not outlive message handling. The base handler is not called, so the
    // message ends here after being recorded.
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
        scrolls.push_back({WM_VSCROLL, nSBCode, nPos, pScrollBar != nullptr ? pScrollBar->m_hWnd : nullptr});
    }
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
        scrolls.push_back({WM_HSCROLL, nSBCode, nPos, pScrollBar != nullptr ? pScrollBar->m_hWnd : nullptr});
    }
    DECLARE_MESSAGE_MAP()
};

// The two handlers are reached only through these entries. Without them the scroll messages would
// go to the default handling and `scrolls` would stay empty.
BEGIN_MESSAGE_MAP(Host, CWnd)
ON_WM_VSCROLL()
ON_WM_HSCROLL()
END_MESSAGE_MAP()

class ProgressSliderTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The window classes must be registered before child() can
    // create a progress bar or trackbar. Language 1033, US English, is fixed so that texts do not
    // depend on the system's language.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        ASSERT_NE(nullptr, CUTXMLParser::GetInstance());
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        CUTMLString::SetLanguage(1033);
    }
    // The parser is one shared instance, so the document is loaded again before each test that
    // reads nodes from it. The handle check catches a host whose creation failed in the
    // constructor.
    void SetUp() override {
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(962));
        ASSERT_NE(nullptr, host.m_hWnd);
    }
    // Looks a control up in two steps, first the dialog's node and then the control's node within
    // it, both in the document loaded by SetUp.
    CUTXMLPropertiesReader node(int id) {
        CUTXMLPropertiesReader dialog = CUTXMLParser::GetInstance()->GetDialogProperties(991);
        return CUTXMLParser::GetInstance()->GetControlProperties(dialog, id);
    }
    // A progress bar of the given size subclassed as the object (as DDX_Control does).
    void attach(CGUIProgress& bar, int w, int h, DWORD style = 0, DWORD exStyle = 0, int lower = 0, int upper = 100,
                int pos = 0) {
        // The range is set before the position because the control keeps its position within the
        // current range. A start of -50 sent while the default range of 0 to 100 still held would
        // end up at 0. A failed ASSERT leaves only this helper, and the calling test goes on.
        HWND wnd = host.child(PROGRESS_CLASSW, style, 300, 10, 10, w, h, exStyle);
        ASSERT_NE(nullptr, wnd);
        ASSERT_TRUE(bar.SubclassWindow(wnd));
        bar.SetRange32(lower, upper);
        bar.SetPos(pos);
    }
    static CSize clientSize(CWnd& wnd) {
        CRect rc;
        wnd.GetClientRect(&rc);
        return rc.Size();
    }
    // GoogleTest builds a new fixture for each test, so every test begins with its own window and
    // an empty list of scroll messages.
    Host host;
};

// ---------------------------------------------------------------- progress bar

TEST_F(ProgressSliderTest, ProgressStartsAsAStandardBarInSystemColours) {
    // No window is attached in this test, so the defaults have to come from the object alone. An
    // empty properties reader must be refused in the same state.
    CGUIProgress bar;
    EXPECT_EQ(GUI_PROGRESS_STANDARD, bar.GetFillMode());
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), bar.GetBkColor());
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), bar.GetBarColor());
    EXPECT_EQ(GetSysColor(COLOR_GRADIENTACTIVECAPTION), bar.GetEndColor());
    EXPECT_EQ(GUI_CLR_NONE, bar.GetFrameColor());
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), bar.GetTextFormat());
    EXPECT_FALSE(bar.IsTextShown());
    EXPECT_FALSE(bar.ReadProperties(CUTXMLPropertiesReader()));
}

TEST_F(ProgressSliderTest, SubclassingTakesTheOrientationAndABoldFont) {
    CGUIProgress horizontal, vertical;
    attach(horizontal, 100, 16);
    // Created directly, because attach() keeps one object per call at id 300. The orientation is
    // expected from the window's PBS_VERTICAL style at the time of subclassing, not from its tall
    // shape.
    HWND wnd = host.child(PROGRESS_CLASSW, PBS_VERTICAL, 301, 10, 40, 16, 100);
    ASSERT_TRUE(vertical.SubclassWindow(wnd));
    EXPECT_FALSE(horizontal.IsVertical());
    EXPECT_TRUE(vertical.IsVertical());

    // The bar's own font is the stock variable-width font with its weight raised to 700, so height
    // and face name must agree with the stock font. The control must also report the very same
    // handle for WM_GETFONT, which ties the font's lifetime to the window's use of it.
    LOGFONTW stock = {}, own = {};
    GetObjectW(GetStockObject(ANSI_VAR_FONT), sizeof(stock), &stock);
    ASSERT_NE(nullptr, horizontal.GetOwnFont());
    GetObjectW(horizontal.GetOwnFont(), sizeof(own), &own);
    EXPECT_EQ(700, own.lfWeight);
    EXPECT_EQ(stock.lfHeight, own.lfHeight);
    EXPECT_STREQ(stock.lfFaceName, own.lfFaceName);
    EXPECT_EQ(horizontal.GetOwnFont(), reinterpret_cast<HFONT>(horizontal.SendMessage(WM_GETFONT)));
    // The cast selects the overload that takes a LOGFONTW, and a null description is refused.
    EXPECT_FALSE(horizontal.SetFont(static_cast<const LOGFONTW*>(nullptr)));
}

TEST_F(ProgressSliderTest, ScaleRoundsTheShareOfTheRange) {
    // The expected value is extent * (pos - lower) / (upper - lower), rounded to nearest. For 0 to
    // 3 with extent 100, position 2 gives 66.67 and so 67. Positions outside the range give 0 on
    // either side; they are not held at the nearer end, so 101 of 100 does not give 180.
    struct Case {
        int lower, upper, extent, pos, expected;
    };
    const Case cases[] = {
        {0, 100, 180, 50, 90}, {10, 110, 100, 60, 50}, {0, 100, 180, 100, 180},
        {0, 100, 180, 0, 0},   {0, 4, 2, 1, 1},  // 0.5 rounds up
        {0, 8, 3, 3, 1},                         // 1.125
        {0, 8, 3, 5, 2},                         // 1.875
        {0, 3, 100, 1, 33},    {0, 3, 100, 2, 67},     {-50, 50, 100, 0, 50},
        {0, 100, 180, -1, 0},   // below the range
        {0, 100, 180, 101, 0},  // above the range
        {5, 5, 180, 5, 0},      // empty range
    };
    for (const Case& c : cases) {
        // The bar itself stands at the lower bound throughout, so a correct result can only come
        // from the position passed to Scale. The window is destroyed at the end of each round
        // because the next one uses the same id and place.
        CGUIProgress bar;
        attach(bar, 100, 16, 0, 0, c.lower, c.upper, c.lower);
        EXPECT_EQ(c.expected, bar.Scale(c.extent, c.pos)) << c.lower << ".." << c.upper << " @" << c.pos;
        bar.DestroyWindow();
    }
    // A vertical bar fills from the top.
    CGUIProgress vertical;
    HWND wnd = host.child(PROGRESS_CLASSW, PBS_VERTICAL, 302, 10, 40, 16, 100);
    ASSERT_TRUE(vertical.SubclassWindow(wnd));
    vertical.SetRange32(0, 100);
    vertical.SetPos(30);
    // The rectangle passed in is what gets divided, not the client area. It is 100 rows high, so
    // position 30 keeps the rows from 5 up to, but not including, 35.
    EXPECT_EQ(CRect(2, 5, 12, 35), vertical.GetFilledRect(CRect(2, 5, 12, 105)));
    CGUIProgress flat;
    attach(flat, 100, 16, 0, 0, 0, 100, 30);
    // The horizontal counterpart cuts the width: 30 of 100 columns, from 2 up to 32, with the
    // height left whole even though the window is only 16 high.
    EXPECT_EQ(CRect(2, 5, 32, 105), flat.GetFilledRect(CRect(2, 5, 102, 105)));
}

TEST_F(ProgressSliderTest, TextIsTheWindowTextElseThePercentage) {
    CGUIProgress bar;
    // The window has no text yet, so the percentage shows. It is the share of the range and not
    // the raw position: 60 in the range 10 to 110 is again 50 %.
    attach(bar, 180, 16, 0, 0, 0, 100, 50);
    EXPECT_STREQ(L"50 %", bar.GetBarText());
    bar.SetRange32(10, 110);
    bar.SetPos(60);
    EXPECT_STREQ(L"50 %", bar.GetBarText());
    bar.SetPos(11);  // 1 %
    EXPECT_STREQ(L"1 %", bar.GetBarText());
    bar.SetRange32(0, 3);
    bar.SetPos(2);  // 66.7 %
    EXPECT_STREQ(L"67 %", bar.GetBarText());

    // A null pointer and the id 0 are both refused. Once a text is set it takes the place of the
    // percentage, and a later SetTxtID replaces that text with the string of the given id.
    EXPECT_FALSE(bar.SetText(nullptr));
    EXPECT_TRUE(bar.SetText(L"Formatting"));
    EXPECT_STREQ(L"Formatting", bar.GetBarText());
    EXPECT_FALSE(bar.SetTxtID(0));
    EXPECT_TRUE(bar.SetTxtID(3));
    EXPECT_STREQ(L"Quillhaven", bar.GetBarText());
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), bar.SetTextFormat(DT_LEFT));
    EXPECT_EQ(static_cast<UINT>(DT_LEFT), bar.GetTextFormat());

    CGUIProgress empty;
    attach(empty, 180, 16, 0, 0, 0, 100, 0);
    // The range is collapsed by a raw message to the control. A range of 7 to 7 has no share to
    // express, so the text must be empty rather than the result of a division by zero.
    empty.SendMessage(PBM_SETRANGE32, 7, 7);
    EXPECT_STREQ(L"", empty.GetBarText());
}

TEST_F(ProgressSliderTest, NodeColoursReachTheStandardBarButNotTheTextColour) {
    CGUIProgress bar;
    attach(bar, 180, 16, 0, 0, 0, 100, 50);
    // Set before the node is read, so the last check can show that reading the node leaves this
    // colour in place while the background changes. The mode stays standard, so setting a bar
    // colour alone does not switch to the solid fill.
    bar.SetBarColor(RGB(200, 30, 30));
    ASSERT_TRUE(bar.ReadProperties(node(301)));
    EXPECT_EQ(RGB(20, 200, 40), bar.GetBkColor());
    EXPECT_EQ(GetSysColor(COLOR_CAPTIONTEXT), bar.GetTxtColor());
    EXPECT_EQ(GUI_PROGRESS_STANDARD, bar.GetFillMode());
    CString text;
    bar.GetWindowText(text);
    EXPECT_STREQ(L"Quillhaven", text);
    // The control holds the colours it was sent: each setter answers the previous one.
    EXPECT_EQ(RGB(20, 200, 40), static_cast<COLORREF>(bar.SendMessage(PBM_SETBKCOLOR, 0, RGB(20, 200, 40))));
    EXPECT_EQ(RGB(200, 30, 30), static_cast<COLORREF>(bar.SendMessage(PBM_SETBARCOLOR, 0, RGB(200, 30, 30))));

    // (How the standard bar shows them is the system's business: under a
    // visual style the bar keeps the style's colours.)
}

TEST_F(ProgressSliderTest, SolidBarFillsItsShareAndDrawsItsFrame) {
    const COLORREF bar = RGB(200, 30, 30), back = RGB(240, 240, 200), frame = RGB(0, 0, 160);
    CGUIProgress p;
    // The client edge takes part of the 184 pixels away. SetColors has to strip it, which is why
    // the client width is expected to equal the full window width a few lines on.
    attach(p, 184, 20, 0, WS_EX_CLIENTEDGE, 0, 100, 50);
    // The last argument chooses between solid, FALSE, and gradient, TRUE. The frame colour is only
    // stored here: with no edge on the window, the corner pixel still shows the bar.
    ASSERT_TRUE(p.SetColors(bar, RGB(0, 0, 0), back, frame, FALSE));
    EXPECT_EQ(GUI_PROGRESS_SOLID, p.GetFillMode());
    EXPECT_EQ(0u, p.GetExStyle() & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME));
    CSize size = clientSize(p);
    ASSERT_EQ(184, size.cx);
    {
        // No client edge, no frame: 92 of 184 pixels.
        Canvas canvas(size.cx, size.cy);
        ASSERT_TRUE(p.DrawSolid(canvas.cdc()));
        EXPECT_EQ(bar, canvas.at(0, 0));
        EXPECT_EQ(bar, canvas.at(91, size.cy - 1));
        EXPECT_EQ(back, canvas.at(92, 0));
        EXPECT_EQ(back, canvas.at(183, size.cy - 1));
    }
    ASSERT_TRUE(p.SetBorder(TRUE));
    // Measured again because the border can take room from the client area. The size then holds
    // for every round below, since each one ends its setup with the border on.
    size = clientSize(p);
    struct Case {
        COLORREF frame;
        COLORREF topLeft, bottomRight;
        int inset;
    };
    // A real colour frames all sides alike. GUI_CLR_NONE gives a sunken look, dark at the top left
    // and light at the bottom right. With GUI_PROGRESS_NO_FRAME nothing is drawn around the fill,
    // so the corners show the bar and the background and the inset is 0.
    const Case cases[] = {
        {frame, frame, frame, 1},
        {GUI_CLR_NONE, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT), 1},
        {GUI_PROGRESS_NO_FRAME, bar, back, 0},
    };
    for (const Case& c : cases) {
        // Through the stored frame colour (SetColors would remove the edge again).
        ASSERT_TRUE(p.SetColors(bar, RGB(0, 0, 0), back, c.frame, FALSE));
        ASSERT_TRUE(p.SetBorder(TRUE));
        Canvas canvas(size.cx, size.cy);
        ASSERT_TRUE(p.DrawSolid(canvas.cdc()));
        EXPECT_EQ(c.topLeft, canvas.at(0, 0)) << c.frame;
        EXPECT_EQ(c.bottomRight, canvas.at(size.cx - 1, size.cy - 1)) << c.frame;
        // The share is taken of the width inside the frame. A client 180 wide with an inset of 1
        // leaves 178, so 89 columns are filled: 1 to 89 hold the bar colour and column 90 is the
        // first background one.
        int inner = size.cx - 2 * c.inset;
        int filled = (inner + 1) / 2;  // half, rounded up
        EXPECT_EQ(bar, canvas.at(c.inset, size.cy / 2)) << c.frame;
        EXPECT_EQ(bar, canvas.at(c.inset + filled - 1, size.cy / 2)) << c.frame;
        EXPECT_EQ(back, canvas.at(c.inset + filled, size.cy / 2)) << c.frame;
    }
}

TEST_F(ProgressSliderTest, EmptyRangeOrStartFillsNothing) {
    CGUIProgress p;
    attach(p, 100, 16, 0, 0, 0, 100, 0);
    ASSERT_TRUE(p.SetColors(RGB(200, 30, 30), 0, RGB(1, 100, 1), GUI_CLR_NONE, TRUE));
    // Round 0 stands at the start of a normal range, round 1 has a range of no length. The drawing
    // methods are called directly, so DrawSolid works here although SetColors chose the gradient.
    // All 1600 pixels must be background.
    for (int mode = 0; mode < 2; ++mode) {
        Canvas canvas(100, 16);
        if (mode == 0) {
            p.DrawGradient(canvas.cdc());
        } else {
            p.SendMessage(PBM_SETRANGE32, 9, 9);
            p.DrawSolid(canvas.cdc());
        }
        EXPECT_EQ(100 * 16, canvas.count(RGB(1, 100, 1))) << mode;
    }
}

TEST_F(ProgressSliderTest, GradientRunsOutToTheEndColourAndBackAcrossTheBar) {
    const COLORREF bar = RGB(0, 40, 200), end = RGB(200, 240, 255), back = RGB(250, 250, 250);
    CGUIProgress flat;
    // Position 75 of 100 on 100 columns fills columns 0 to 74. The colours change over the 16
    // rows, across the bar and not along it, so columns 0, 40 and 74 must look the same and column
    // 75 is background.
    attach(flat, 100, 16, 0, 0, 0, 100, 75);
    ASSERT_TRUE(flat.SetColors(bar, end, back, GUI_CLR_NONE, TRUE));
    EXPECT_EQ(GUI_PROGRESS_GRADIENT, flat.GetFillMode());
    Canvas canvas(100, 16);
    ASSERT_TRUE(flat.DrawGradient(canvas.cdc()));
    // Top row the bar colour, the middle row the end colour, the bottom row
    // one band away from the bar colour; every column of the filled part alike.
    for (int x : {0, 40, 74}) {
        EXPECT_EQ(bar, canvas.at(x, 0)) << x;
        EXPECT_EQ(end, canvas.at(x, 8)) << x;
        COLORREF last = canvas.at(x, 15);
        // One band is an eighth of the colour difference, since the run out and the run back take
        // 8 rows each. Blue differs by 55, which allows 55 / 8 + 1 = 7; green differs by 200,
        // which allows 26.
        EXPECT_LE(std::abs(GetBValue(last) - GetBValue(bar)), (255 - 200) / 8 + 1);
        EXPECT_LE(std::abs(GetGValue(last) - GetGValue(bar)), 200 / 8 + 1);
    }
    EXPECT_EQ(back, canvas.at(75, 0));
    EXPECT_EQ(back, canvas.at(99, 15));

    CGUIProgress vertical;
    HWND wnd = host.child(PROGRESS_CLASSW, PBS_VERTICAL, 303, 200, 10, 16, 100);
    ASSERT_TRUE(vertical.SubclassWindow(wnd));
    vertical.SetRange32(0, 100);
    vertical.SetPos(40);
    ASSERT_TRUE(vertical.SetColors(bar, end, back, GUI_CLR_NONE, TRUE));
    // For a vertical bar the roles swap. The colours run over the 16 columns, with the end colour
    // in column 8, and position 40 fills rows 0 to 39.
    Canvas column(16, 100);
    ASSERT_TRUE(vertical.DrawGradient(column.cdc()));
    for (int y : {0, 20, 39}) {
        EXPECT_EQ(bar, column.at(0, y)) << y;
        EXPECT_EQ(end, column.at(8, y)) << y;
    }
    EXPECT_EQ(back, column.at(0, 40));
    EXPECT_EQ(back, column.at(15, 99));
}

TEST_F(ProgressSliderTest, PatternFillsTheShareWithTheBitmap) {
    CGUIProgress p;
    attach(p, 100, 20, 0, 0, 0, 100, 40);
    // A bitmap id that cannot be loaded must leave the fill mode as it was, so a failed call does
    // not half switch the bar.
    EXPECT_FALSE(p.SetPatternBitmap(9999));
    EXPECT_EQ(GUI_PROGRESS_STANDARD, p.GetFillMode());
    ASSERT_TRUE(p.SetPatternBitmap(IDB_TOGGLE_CHECKED));
    EXPECT_EQ(GUI_PROGRESS_PATTERN, p.GetFillMode());
    p.SetBkColor(RGB(250, 250, 250));

    // The bitmap as it is, for comparison.
    CGUIBitmap bitmap;
    ASSERT_TRUE(bitmap.Load(IDB_TOGGLE_CHECKED));
    const int bw = bitmap.GetWidth(), bh = bitmap.GetHeight();
    Canvas reference(bw, bh);
    // The bitmap is copied through a memory DC so that both sides of the comparison are read from
    // the same kind of canvas. The old bitmap is selected back before the DC is deleted, which
    // frees the loaded bitmap for its owner to delete.
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, bitmap.GetSafeHandle());
    BitBlt(reference.dc(), 0, 0, bw, bh, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);

    Canvas canvas(100, 20);
    ASSERT_TRUE(p.DrawPattern(canvas.cdc()));
    // Tiling starts at the top left corner. With a bitmap 16 wide, column 39 would repeat column
    // 7. Counting the differences gives one failure message instead of up to 800.
    int mismatches = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            if (canvas.at(x, y) != reference.at(x % bw, y % bh)) ++mismatches;
    EXPECT_EQ(0, mismatches);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(RGB(250, 250, 250), canvas.at(40, y));
}

// A picture of the program drawn at its natural size.
void RenderPicture(UINT id, Canvas& canvas, int w, int h) {
    // A failed ASSERT returns from this helper only, leaving the canvas as it was; the calling
    // test still continues.
    CGUIPicture picture;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", static_cast<int>(id)));
    ASSERT_TRUE(picture.Render(canvas.cdc(), 0, 0, w, h));
}

TEST_F(ProgressSliderTest, FullPictureGrowsOverTheEmptyOne) {
    CGUIProgress p;
    attach(p, 50, 50, PBS_VERTICAL, WS_EX_CLIENTEDGE, 0, 100, 25);
    // Both pictures must load. With the second one missing the call fails as a whole and the bar
    // stays in standard mode.
    EXPECT_FALSE(p.SetPictures(IDR_GIF_DEVICE, 9999, L"GIF"));
    EXPECT_EQ(GUI_PROGRESS_STANDARD, p.GetFillMode());
    ASSERT_TRUE(p.SetPictures(IDR_GIF_DEVICE, IDR_GIF_DEVICE_ZONE, L"GIF"));
    EXPECT_EQ(GUI_PROGRESS_PICTURES, p.GetFillMode());
    EXPECT_EQ(0u, p.GetExStyle() & WS_EX_CLIENTEDGE);

    // The window takes the picture's size where it stands.
    CGUIPicture picture;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", IDR_GIF_DEVICE));
    // The picture's size in pixels depends on the resolution of a device, so the window's own DC
    // is used to convert it. The window was created 50 by 50, so matching the natural size proves
    // that it was resized while its corner stayed at 10, 10.
    HDC wndDC = GetDC(p.m_hWnd);
    CSize natural = picture.GetSize(CDC::FromHandle(wndDC));
    ReleaseDC(p.m_hWnd, wndDC);
    CRect window;
    p.GetWindowRect(&window);
    host.ScreenToClient(&window);
    EXPECT_EQ(CRect(CPoint(10, 10), natural), window);
    CSize size = clientSize(p);
    ASSERT_EQ(natural, size);

    Canvas empty(size.cx, size.cy), full(size.cx, size.cy), drawn(size.cx, size.cy);
    RenderPicture(IDR_GIF_DEVICE, empty, size.cx, size.cy);
    RenderPicture(IDR_GIF_DEVICE_ZONE, full, size.cx, size.cy);
    ASSERT_TRUE(p.DrawPictures(drawn.cdc()));
    // Adding 2 before dividing by 4 rounds to the nearest row: a height of 200 gives 50, and rows
    // 49 and 50 are then left out. The full picture is expected above the seam and the empty one
    // below it.
    const int boundary = (size.cy + 2) / 4;  // 25 %, rounded
    int wrong = 0, compared = 0;
    for (int y = 0; y < size.cy; ++y) {
        if (y >= boundary - 1 && y <= boundary) continue;  // the seam may be a row off
        for (int x = 0; x < size.cx; ++x) {
            ++compared;
            if (drawn.at(x, y) != (y < boundary ? full.at(x, y) : empty.at(x, y))) ++wrong;
        }
    }
    EXPECT_EQ(0, wrong) << "of " << compared;
    // The two pictures differ where the full one is drawn.
    int differ = 0;
    for (int y = 0; y < boundary - 1; ++y)
        for (int x = 0; x < size.cx; ++x)
            if (full.at(x, y) != empty.at(x, y)) ++differ;
    EXPECT_GT(differ, 0);

    // No erasing under the pictures.
    Canvas erase(4, 4);
    // A nonzero answer tells the system that the background is dealt with. All 16 pixels must keep
    // their starting grey, since the pictures cover the whole client area.
    EXPECT_TRUE(p.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(erase.dc())));
    EXPECT_EQ(16, erase.count(kGrey));
}

TEST_F(ProgressSliderTest, TextIsDrawnInTheCaptionTextColourOnlyWhenShown) {
    CGUIProgress p;
    attach(p, 180, 20, 0, 0, 0, 100, 50);
    ASSERT_TRUE(p.ReadProperties(node(301)));
    // Reading the node gave the bar a window text. Clearing it brings the percentage back, so the
    // text drawn below is "50 %".
    p.SetWindowText(L"");
    const COLORREF text = GetSysColor(COLOR_CAPTIONTEXT);
    // XOR with a nonzero mask can never give the text colour back, whatever the system's caption
    // colour is. Neither fill can therefore be counted as text.
    ASSERT_TRUE(p.SetColors(RGB(30, 60, 90) ^ text, 0, RGB(90, 60, 30) ^ text, GUI_CLR_NONE, FALSE));
    // The bar is drawn without text first, which shows that the fill adds no pixel in the text
    // colour. The second round asks only for more than 10 such pixels, because the shape of the
    // letters depends on the font.
    for (BOOL shown : {FALSE, TRUE}) {
        p.ShowText(shown);
        Canvas canvas(180, 20);
        p.DrawSolid(canvas.cdc());
        p.DrawText(canvas.cdc());
        if (shown)
            EXPECT_GT(canvas.count(text), 10);
        else
            EXPECT_EQ(0, canvas.count(text));
    }
}

TEST_F(ProgressSliderTest, FillModeIsTheLastSettersMode) {
    CGUIProgress p;
    attach(p, 70, 200);
    ASSERT_TRUE(p.SetColors(RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), GUI_CLR_NONE, TRUE));
    EXPECT_EQ(GUI_PROGRESS_GRADIENT, p.GetFillMode());
    ASSERT_TRUE(p.SetPatternBitmap(IDB_TOGGLE_UP));
    EXPECT_EQ(GUI_PROGRESS_PATTERN, p.GetFillMode());
    ASSERT_TRUE(p.SetPictures(IDR_GIF_DEVICE, IDR_GIF_DEVICE_ZONE, L"GIF"));
    EXPECT_EQ(GUI_PROGRESS_PICTURES, p.GetFillMode());
    // Returning from pictures to a plain fill must work as well. The end colour is stored even
    // though the gradient flag is off.
    ASSERT_TRUE(p.SetColors(RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), GUI_CLR_NONE, FALSE));
    EXPECT_EQ(GUI_PROGRESS_SOLID, p.GetFillMode());
    EXPECT_EQ(RGB(2, 2, 2), p.GetEndColor());
}

// ---------------------------------------------------------------- slider

TEST_F(ProgressSliderTest, SliderReadsOnlyTheCommonKeysAndFollowsItsLayout) {
    CGUISlider slider;
    EXPECT_FALSE(slider.ReadProperties(CUTXMLPropertiesReader()));
    // Created at 5, 5 with a size of 20 by 60, none of which appears in the expected rectangle, so
    // a match can only come from the node's layout.
    HWND wnd = host.child(TRACKBAR_CLASSW, TBS_VERT | TBS_BOTH | TBS_NOTICKS, 401, 5, 5, 20, 60);
    ASSERT_TRUE(slider.SubclassWindow(wnd));
    ASSERT_TRUE(slider.ReadProperties(node(401)));
    EXPECT_EQ(RGB(214, 215, 214), slider.GetBkColor());
    EXPECT_EQ(GUI_POS_ANCHORED, slider.GetPosType());
    ASSERT_TRUE(slider.Relayout());
    CRect parent, rect;
    host.GetClientRect(&parent);
    slider.GetWindowRect(&rect);
    host.ScreenToClient(&rect);
    // The slider is 30 wide and 150 high, with 20 pixels free to the right and 30 below. The
    // numbers hang on the host's client area, which is smaller than 400 by 300 because of the
    // caption.
    EXPECT_EQ(CRect(parent.right - 20 - 30, parent.bottom - 30 - 150, parent.right - 20, parent.bottom - 30), rect);
}

TEST_F(ProgressSliderTest, SliderRangesAndPositionsAreTheTrackbars) {
    CGUISlider slider;
    HWND wnd = host.child(TRACKBAR_CLASSW, TBS_VERT, 402, 5, 5, 30, 150);
    ASSERT_TRUE(slider.SubclassWindow(wnd));
    slider.SetRange(0, 107, TRUE);
    EXPECT_EQ(0, slider.GetRangeMin());
    EXPECT_EQ(107, slider.GetRangeMax());
    struct Case {
        int set, expected;
    };
    // Positions outside 0 to 107 are held at the nearer end, so 200 becomes 107 and -5 becomes 0.
    // The value is also asked of the trackbar itself, so the object cannot merely repeat what it
    // was given.
    const Case cases[] = {{50, 50}, {107, 107}, {200, 107}, {-5, 0}, {0, 0}};
    for (const Case& c : cases) {
        slider.SetPos(c.set);
        EXPECT_EQ(c.expected, slider.GetPos()) << c.set;
        EXPECT_EQ(c.expected, static_cast<int>(SendMessageW(wnd, TBM_GETPOS, 0, 0)));
    }
    slider.SetPos(100);
    slider.SetRangeMax(60, TRUE);
    EXPECT_EQ(60, slider.GetPos());  // the position follows a smaller range
    // The range is now 20 to 60, so 5 is raised to the new lower end.
    slider.SetRangeMin(20, TRUE);
    slider.SetPos(5);
    EXPECT_EQ(20, slider.GetPos());
}

TEST_F(ProgressSliderTest, SliderKeysNotifyTheParent) {
    CGUISlider slider;
    HWND wnd = host.child(TRACKBAR_CLASSW, TBS_VERT, 403, 5, 5, 30, 150);
    ASSERT_TRUE(slider.SubclassWindow(wnd));
    slider.SetRange(0, 100, TRUE);
    slider.SetLineSize(3);
    slider.SetPageSize(25);
    slider.SetPos(10);

    struct Case {
        UINT key;
        UINT code;
        int pos;
    };
    // The rows depend on their order, as each starts from the position the one before left. From
    // 10, a line of 3 gives 13 and back to 10, a page of 25 gives 35 and back to 10, then End and
    // Home go to 100 and 0. On a vertical trackbar, down means a larger value.
    const Case cases[] = {
        {VK_DOWN, TB_LINEDOWN, 13}, {VK_UP, TB_LINEUP, 10},   {VK_NEXT, TB_PAGEDOWN, 35},
        {VK_PRIOR, TB_PAGEUP, 10},  {VK_END, TB_BOTTOM, 100}, {VK_HOME, TB_TOP, 0},
    };
    for (const Case& c : cases) {
        // Cleared each round so that exactly two messages can be expected: the key press sends its
        // own code and the release sends TB_ENDTRACK. SendMessage returns only after both are
        // handled, so no waiting is needed.
        host.scrolls.clear();
        slider.SendMessage(WM_KEYDOWN, c.key, 0);
        slider.SendMessage(WM_KEYUP, c.key, 0);
        EXPECT_EQ(c.pos, slider.GetPos()) << c.key;
        ASSERT_EQ(2u, host.scrolls.size()) << c.key;
        EXPECT_EQ(static_cast<UINT>(WM_VSCROLL), host.scrolls[0].message);
        EXPECT_EQ(c.code, host.scrolls[0].code) << c.key;
        EXPECT_EQ(wnd, host.scrolls[0].from);
        EXPECT_EQ(static_cast<UINT>(TB_ENDTRACK), host.scrolls[1].code) << c.key;
        EXPECT_EQ(wnd, host.scrolls[1].from);
    }
    // A position set by the program notifies nobody.
    host.scrolls.clear();
    slider.SetPos(50);
    EXPECT_TRUE(host.scrolls.empty());

    // A horizontal trackbar sends the horizontal message.
    CGUISlider flat;
    HWND other = host.child(TRACKBAR_CLASSW, TBS_HORZ, 404, 50, 5, 150, 30);
    ASSERT_TRUE(flat.SubclassWindow(other));
    flat.SetRange(0, 10);
    host.scrolls.clear();
    // Only the press is sent, so the test looks at the first message alone. No line size was set,
    // and the default step of 1 moves the slider from 0 to 1.
    flat.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_FALSE(host.scrolls.empty());
    EXPECT_EQ(static_cast<UINT>(WM_HSCROLL), host.scrolls[0].message);
    EXPECT_EQ(static_cast<UINT>(TB_LINEDOWN), host.scrolls[0].code);
    EXPECT_EQ(1, flat.GetPos());
}

}  // namespace
