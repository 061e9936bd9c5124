// The skinned label read from its node and painted into memory: transparent,
// solid and gradient backgrounds, shades, disabled text, rotated text, fonts
// and the text format derived from the window style.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string>

#include "GUIDialog.h"
#include "GUIGradient.h"
#include "GUILabel.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/FixtureDialogTest.h"
#include "../common/MemoryCanvas.h"

namespace {

// A pixel that still has this colour after painting was not touched. Tests use it to tell
// background left alone from background filled.
constexpr COLORREF kSentinel = qh::uitest::Canvas::kSentinel;

// A 32-bit memory bitmap filled with the sentinel colour.
struct Canvas : qh::uitest::Canvas {
    Canvas(int w, int h) : qh::uitest::Canvas(w, h, Dib32) {}
};

class CLabelDialog : public CGUIDialog {
public:
    // Template 980 holds the seven labels with ids 1001 to 1007; the loops below and label()
    // depend on the ids being consecutive.
    CLabelDialog() : CGUIDialog(980) {}
    CGUILabel labels[7];

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CGUIDialog::DoDataExchange(pDX);
        // Subclasses each template control, so the label object receives its window's messages.
        // DDX_Control does this once and skips the step on later data exchanges.
        for (int i = 0; i < 7; ++i) DDX_Control(pDX, 1001 + i, labels[i]);
    }
    BOOL OnInitDialog() override {
        // The base call has to come first: MFC runs DoDataExchange during dialog initialisation,
        // and the labels need their windows before they are registered.
        CGUIDialog::OnInitDialog();
        for (int i = 0; i < 7; ++i) RegisterControl(&labels[i], &labels[i], 1001 + i);
        // Comes after the registration loop, since it is the registered labels that receive the
        // values of their nodes.
        ApplyControlProperties();
        return TRUE;
    }
};

class LabelTest : public qh::uitest::FixtureDialogTest<CLabelDialog> {
protected:
    // Maps 1001 to index 0 and 1007 to index 6. The id is not checked, so another value would
    // index outside the array.
    CGUILabel& label(int id) { return dlg.labels[id - 1001]; }
    // Paints the label's client area into a canvas of its size.
    void paint(CGUILabel& l, Canvas& canvas) { l.Paint(&canvas.dc, CRect(0, 0, canvas.w, canvas.h)); }
};

// Exact colours only: the label's font without smoothing.
void Crisp(CGUILabel& l) {
    // Starts from the label's present attributes, so face, height and weight survive and only the
    // quality changes. Smoothed glyph edges would be blended colours, which exact pixel counts
    // miss.
    LOGFONTW lf = l.GetFontAttributes();
    lf.lfQuality = NONANTIALIASED_QUALITY;
    ASSERT_TRUE(l.SetLogFont(lf));
}

// Asks the window for its font and not the label for its attributes, so a test sees what the
// control was really given. With no font set, the structure stays zeroed.
LOGFONTW FontOf(CWnd& wnd) {
    LOGFONTW lf = {};
    ::GetObjectW(reinterpret_cast<HFONT>(wnd.SendMessage(WM_GETFONT)), sizeof(lf), &lf);
    return lf;
}

TEST_F(LabelTest, PlainLabelIsTransparentWithItsTextColourAndFont) {
    CGUILabel& l = label(1001);
    EXPECT_EQ(CString(CUTMLString::GetString(64)), l.GetText());
    EXPECT_TRUE(l.IsTransparent());
    EXPECT_FALSE(l.GetGradient());
    EXPECT_EQ(RGB(200, 0, 0), l.GetTxtColor());
    LOGFONTW lf = FontOf(l);
    EXPECT_STREQ(L"Tahoma", lf.lfFaceName);
    EXPECT_EQ(-11, lf.lfHeight);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
    // The handle the label keeps and the one the window reports must be the same object, not two
    // equal fonts.
    EXPECT_EQ(l.GetFontHandle(), reinterpret_cast<HFONT>(l.SendMessage(WM_GETFONT)));

    Canvas canvas(90, 16);
    paint(l, canvas);
    // Only text pixels change: the background stays.
    EXPECT_EQ(kSentinel, canvas.at(0, 15));
    EXPECT_EQ(kSentinel, canvas.at(89, 0));
    // A lower limit rather than an exact count, because the number of pixels depends on how the
    // font is rasterised.
    EXPECT_GT(canvas.count(RGB(200, 0, 0)), 10);
    // The label never erases its background while transparent.
    EXPECT_EQ(TRUE, l.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc.GetSafeHdc())));
    // The erase message was answered with TRUE, which tells Windows the background is done, yet
    // nothing was drawn.
    EXPECT_EQ(kSentinel, canvas.at(0, 15));
}

TEST_F(LabelTest, BackgroundsSolidGradientAndCaptionColours) {
    // A fill colour alone: solid, no gradient.
    {
        CGUILabel& l = label(1002);
        Crisp(l);
        EXPECT_FALSE(l.IsTransparent());
        EXPECT_FALSE(l.GetGradient());
        // Comparing the style with itself minus one bit holds exactly when WS_EX_TRANSPARENT is
        // not set.
        EXPECT_TRUE(l.GetExStyle() == (l.GetExStyle() & ~WS_EX_TRANSPARENT));
        Canvas canvas(80, 16);
        paint(l, canvas);
        EXPECT_EQ(RGB(0, 0, 255), canvas.at(0, 0));
        EXPECT_EQ(RGB(0, 0, 255), canvas.at(79, 15));
        EXPECT_GT(canvas.count(RGB(255, 255, 0)), 10);
        // No sentinel pixel may be left, so the fill covers the whole rectangle and not just the
        // area behind the text.
        EXPECT_EQ(0, canvas.count(kSentinel));
    }
    // Two colours: a horizontal gradient from left to right.
    struct Case {
        int id;
        // The caption colours are fetched when the test runs, so the second row follows the colour
        // scheme of the machine.
        COLORREF left, right;
    } cases[] = {
        {1003, RGB(255, 0, 0), RGB(0, 0, 255)},
        {1004, ::GetSysColor(COLOR_ACTIVECAPTION), ::GetSysColor(COLOR_GRADIENTACTIVECAPTION)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CGUILabel& l = label(c.id);
        EXPECT_TRUE(l.GetGradient());
        EXPECT_FALSE(l.IsTransparent());
        Canvas canvas(100, 20);
        paint(l, canvas);
        // Samples the left edge, the middle and the right edge in the bottom row. The expected
        // colour comes from CGUIGradient::BandColor, so this checks that the label paints that
        // gradient, not the formula behind it.
        for (int x : {0, 50, 99})
            EXPECT_EQ(CGUIGradient::BandColor(c.left, c.right, 100, x), canvas.at(x, 19)) << x;
        EXPECT_EQ(0, canvas.count(kSentinel));
    }
}

TEST_F(LabelTest, ShadeTypesAndDisabledText) {
    CGUILabel& l = label(1005);
    Crisp(l);
    EXPECT_EQ(1, l.GetFType());
    // An unknown type is refused and the current one stays in force.
    EXPECT_FALSE(l.SetFType(4));
    EXPECT_EQ(1, l.GetFType());
    // The underscores give the lowest rows and the letter the highest. Two copies shifted against
    // each other then show one colour in the top row and the other in the bottom row.
    l.SetWindowText(L"_I_");
    const COLORREF text = RGB(0, 0, 0), shade = RGB(0, 255, 0);
    struct Case {
        int type;
        COLORREF top, bottom;  // colour of the topmost and bottommost rows
    } cases[] = {
        {1, text, shade},  // the shade lies below and right
        {2, shade, text},  // the text lies below and right of the shade
        {3, shade, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(l.SetFType(c.type));
        Canvas canvas(80, 24);
        paint(l, canvas);
        // Gives the first and last row that differ from the sentinel. The check below stops the
        // test if nothing was painted, before the rows are used as coordinates.
        auto rows = canvas.rows(kSentinel);
        ASSERT_GE(rows.first, 0);
        bool topHas = false, bottomHas = false;
        for (int x = 0; x < 80; ++x) {
            // One matching pixel anywhere in the row is enough, as the glyph covers only part of
            // it.
            topHas |= canvas.at(x, rows.first) == c.top;
            bottomHas |= canvas.at(x, rows.second) == c.bottom;
        }
        EXPECT_TRUE(topHas);
        EXPECT_TRUE(bottomHas);
        EXPECT_GT(canvas.count(text), 5);
        EXPECT_GT(canvas.count(shade), 5);
    }
    ASSERT_TRUE(l.SetFType(0));
    {
        Canvas canvas(80, 24);
        paint(l, canvas);
        EXPECT_EQ(0, canvas.count(shade));
    }
    // Disabled: highlight text one pixel down-right under grey text.
    l.EnableWindow(FALSE);
    // Needs a new canvas, since the colours of an earlier painting would still be in the old one.
    Canvas canvas(80, 24);
    paint(l, canvas);
    auto rows = canvas.rows(kSentinel);
    bool grayTop = false, lightBottom = false;
    for (int x = 0; x < 80; ++x) {
        // The grey copy is drawn over the highlight copy and sits one pixel higher, so the top row
        // shows grey and the bottom row highlight.
        grayTop |= canvas.at(x, rows.first) == ::GetSysColor(COLOR_GRAYTEXT);
        lightBottom |= canvas.at(x, rows.second) == ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    EXPECT_TRUE(grayTop);
    EXPECT_TRUE(lightBottom);
    // The label's own text colour must not appear while it is disabled; the system colours replace
    // it.
    EXPECT_EQ(0, canvas.count(text));
}

TEST_F(LabelTest, RotatedTextRunsUpFromTheCentre) {
    CGUILabel& l = label(1006);
    EXPECT_TRUE(l.GetAngleMode());
    // LOGFONT angles are in tenths of a degree, counter-clockwise, so 900 is a quarter turn and
    // the text reads upwards. Escapement turns the line and orientation the characters, and both
    // are set alike.
    EXPECT_EQ(900, l.GetFontAttributes().lfEscapement);
    EXPECT_EQ(900, l.GetFontAttributes().lfOrientation);
    l.SetWindowText(L"Upwards");
    Canvas canvas(60, 100);
    paint(l, canvas);
    // The smallest rectangle around all painted pixels. The canvas is 60 x 100, so its centre,
    // from which the limits below are taken, is (30,50).
    CRect box = canvas.box(kSentinel);
    ASSERT_GE(box.right, 0);
    EXPECT_LE(box.bottom, 50 + 1);   // starts at the centre and goes up
    EXPECT_LT(box.top, 20);          // seven letters of 14 pixels reach far up
    EXPECT_GT(box.Height(), 2 * box.Width());
    EXPECT_LE(box.right, 30 + 4);    // the glyphs lie left of the baseline

    // Back to normal drawing.
    EXPECT_TRUE(l.SetFontAngle(0));
    EXPECT_FALSE(l.GetAngleMode());
    Canvas flat(60, 100);
    paint(l, flat);
    CRect flatBox = flat.box(kSentinel);
    // Without the angle the text starts at the top again instead of at the centre, and its box is
    // wider than high.
    EXPECT_LT(flatBox.top, 5);
    EXPECT_GT(flatBox.Width(), flatBox.Height());
}

TEST_F(LabelTest, DefaultFaceTakesTheWindowsCurrentFace) {
    CGUILabel& l = label(1007);
    LOGFONTW lf = FontOf(l);
    EXPECT_STREQ(L"Tahoma", lf.lfFaceName);  // the template's font
    // The label's stored attributes hold the resolved face as well, so a font rebuilt from them
    // later keeps it.
    EXPECT_STREQ(L"Tahoma", l.GetFontAttributes().lfFaceName);
    EXPECT_EQ(-20, lf.lfHeight);
    EXPECT_EQ(TRUE, lf.lfUnderline);
}

TEST_F(LabelTest, FontSettersRebuildTheFont) {
    CGUILabel& l = label(1001);
    // Each setter is checked through the window's font, so changing the stored attributes is not
    // enough: a new font has to be built and sent to the control.
    EXPECT_TRUE(l.SetBold(FALSE));
    EXPECT_EQ(FW_NORMAL, FontOf(l).lfWeight);
    EXPECT_TRUE(l.SetItalic(1));
    EXPECT_EQ(1, FontOf(l).lfItalic);
    EXPECT_TRUE(l.SetUnderline(1));
    EXPECT_EQ(1, FontOf(l).lfUnderline);
    EXPECT_TRUE(l.SetFaceName(L"Arial", ANSI_CHARSET));
    EXPECT_STREQ(L"Arial", FontOf(l).lfFaceName);
    EXPECT_TRUE(l.SetPointSize(12));
    HDC screen = ::GetDC(nullptr);
    // Points are 1/72 inch, so 12 points at 96 dots per inch are 16 pixels; the minus sign asks
    // for character height instead of cell height. The comparison below allows one pixel for
    // rounding.
    int expected = -MulDiv(12, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    EXPECT_NEAR(expected, FontOf(l).lfHeight, 1);
    LOGFONTW lf = {};
    // The structure is otherwise zero, so this replaces the whole description, including the
    // weight, italic and underline set above.
    lf.lfHeight = -30;
    wcscpy(lf.lfFaceName, L"Tahoma");
    EXPECT_TRUE(l.SetLogFont(lf));
    EXPECT_EQ(-30, FontOf(l).lfHeight);
    EXPECT_EQ(l.GetFontHandle(), reinterpret_cast<HFONT>(l.SendMessage(WM_GETFONT)));
}

TEST_F(LabelTest, SettersOfColoursTransparencyAndFrame) {
    CGUILabel& l = label(1001);
    EXPECT_EQ(RGB(200, 0, 0), l.SetTxtColor(RGB(1, 1, 1)));
    EXPECT_EQ(RGB(1, 1, 1), l.GetTxtColor());
    // The label starts with system colours where the plain element starts with GUI_NO_COLOR, so
    // the first previous value is a real colour.
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), l.SetBkColor(RGB(9, 9, 9)));
    EXPECT_EQ(::GetSysColor(COLOR_HIGHLIGHTTEXT), l.SetTxtShadeColor(RGB(8, 8, 8)));
    EXPECT_TRUE(l.SetTransparent(TRUE));
    // Transparency is mirrored in the window's extended style, and both have to change together.
    EXPECT_NE(0u, l.GetExStyle() & WS_EX_TRANSPARENT);
    EXPECT_TRUE(l.SetTransparent(FALSE));
    EXPECT_EQ(0u, l.GetExStyle() & WS_EX_TRANSPARENT);
    // A gradient switches transparency off; switching it off leaves it off.
    EXPECT_TRUE(l.SetTransparent(TRUE));
    EXPECT_TRUE(l.SetGradient(TRUE));
    EXPECT_FALSE(l.IsTransparent());
    EXPECT_TRUE(l.SetGradient(FALSE));
    EXPECT_FALSE(l.IsTransparent());
    // The first value is not taken as a colour: the gradient falls back to the active caption
    // colour, while the second colour is used as given.
    EXPECT_TRUE(l.SetGradientColors(0xFF000000, RGB(4, 5, 6)));
    EXPECT_EQ(::GetSysColor(COLOR_ACTIVECAPTION), l.GetGradientFill().GetFirstColor());
    EXPECT_EQ(RGB(4, 5, 6), l.GetGradientFill().GetSecondColor());

    EXPECT_TRUE(l.SetSunken(TRUE));
    EXPECT_NE(0u, l.GetExStyle() & WS_EX_STATICEDGE);
    EXPECT_TRUE(l.SetSunken(FALSE));
    EXPECT_EQ(0u, l.GetExStyle() & WS_EX_STATICEDGE);
    EXPECT_TRUE(l.SetBorder(TRUE));
    EXPECT_NE(0u, l.GetStyle() & WS_BORDER);
    EXPECT_TRUE(l.SetBorder(FALSE));
    EXPECT_EQ(0u, l.GetStyle() & WS_BORDER);
    EXPECT_TRUE(l.SetOwnerDraw(TRUE));
    // The control type is a number inside the SS_TYPEMASK bits, not a flag of its own, so it is
    // masked and compared as a whole. Switching owner drawing off leaves type 0, which is SS_LEFT.
    EXPECT_EQ(static_cast<DWORD>(SS_OWNERDRAW), l.GetStyle() & SS_TYPEMASK);
    EXPECT_TRUE(l.SetOwnerDraw(FALSE));
    EXPECT_EQ(0u, l.GetStyle() & SS_TYPEMASK);
}

TEST_F(LabelTest, TextIdsFollowTheLanguage) {
    CGUILabel& l = label(1001);
    EXPECT_EQ(64u, l.GetTxtID());
    // 1031 is German and 1033 US English.
    ASSERT_EQ(1031, CUTMLString::SetLanguage(1031));
    // The label keeps the id and not just the text, so reloading fetches string 64 again in the
    // new language.
    EXPECT_TRUE(l.ReloadText());
    EXPECT_EQ(CUTMLString::GetString(64), l.GetText());
    EXPECT_NE(CString(L"Password:"), l.GetText());
    // The language is set through a static call and outlives this label, so it is put back here;
    // the English text expected below needs it too.
    CUTMLString::SetLanguage(1033);
    EXPECT_TRUE(l.SetTxtID(65));
    EXPECT_EQ(CString(L"Hint"), l.GetText());
}

TEST(LabelWithoutWindow, SettersDoNothingVisible) {
    CGUILabel l;
    // There is no window to hold the text, so the call reports failure, while the colour and
    // transparency defaults can already be read.
    EXPECT_FALSE(l.SetText(L"x"));
    EXPECT_TRUE(l.IsTransparent());
    EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), l.GetTxtColor());
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), l.GetBkColor());
    EXPECT_FALSE(l.ReadProperties(CUTXMLPropertiesReader()));
}

TEST(LabelTextFormat, DerivedFromTheStyle) {
    // DT_LEFT is 0, so a plain left label shows up as DT_WORDBREAK alone. SS_CENTERIMAGE centres
    // both ways on a single line. If the text has a line break, DT_VCENTER and DT_SINGLELINE drop
    // out, as DrawText centres vertically only single lines, and the result is DT_CENTER even with
    // SS_RIGHT.
    struct Case {
        DWORD style;
        const wchar_t* text;
        UINT format;
    } cases[] = {
        {SS_LEFT, L"a", DT_WORDBREAK},
        {SS_CENTER, L"a", DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, L"a", DT_RIGHT | DT_WORDBREAK},
        {SS_LEFTNOWORDWRAP, L"a", DT_LEFT},
        {SS_SIMPLE, L"a", DT_WORDBREAK},
        {SS_CENTERIMAGE, L"one line", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {SS_CENTERIMAGE | SS_RIGHT, L"two\r\nlines", DT_CENTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A plain STATIC control is created first with its style and text and then subclassed, so
        // the label has to read both from an existing window. Without WS_VISIBLE it does not
        // appear on screen.
        HWND hWnd = ::CreateWindowExW(0, L"STATIC", c.text, WS_POPUP | c.style, 0, 0, 50, 20, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(nullptr, hWnd);
        CGUILabel l;
        ASSERT_TRUE(l.SubclassWindow(hWnd));
        EXPECT_EQ(c.format, l.GetDrawTextFormat());
        // Returns 0 here, not the derived format reported just before. From then on the format set
        // explicitly replaces the derived one.
        EXPECT_EQ(0u, l.SetDrawTextFormat(DT_SINGLELINE));
        EXPECT_EQ(static_cast<UINT>(DT_SINGLELINE), l.GetDrawTextFormat());
        // The window is destroyed while the label is still attached to it, before the label object
        // goes out of scope.
        l.DestroyWindow();
    }
}

}  // namespace
