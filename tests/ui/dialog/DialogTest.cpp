// The skinned dialog base without a display: what it takes from its node
// (picture and client size, region, opacity, font, caption, icon, colour),
// control registration and layout, texts after a language change, the
// background messages, and the close keys of a modal dialog.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GUIDialog.h"
#include "GUILayeredSupport.h"
#include "SkinTestControls.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace {

// The client size expected wherever a fixture dialog takes its size from the picture; the button
// positions are worked out from it too.
const int kPictureW = 240, kPictureH = 160;

// Rectangles as text compare with plain literals and read well in a failure. Right and bottom are
// exclusive: "(10,60)-(110,74)" is 100 by 14.
std::string Text(const CRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

CRect ClientRectOf(CWnd& wnd) {
    CRect rect;
    wnd.GetClientRect(&rect);
    return rect;
}

// The window rectangle in the client coordinates of its parent, the system in which the layout
// positions controls. The final 2 makes MapWindowPoints convert both corners.
CRect RectInParent(CWnd& wnd) {
    CRect rect;
    wnd.GetWindowRect(&rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(wnd.m_hWnd), reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

CString WindowText(CWnd& wnd) {
    CString text;
    wnd.GetWindowText(text);
    return text;
}

// The structure starts zeroed, so a null handle gives height 0 and an empty face name, not stray
// data.
LOGFONTW FontOf(HFONT font) {
    LOGFONTW lf = {};
    ::GetObjectW(font, sizeof(lf), &lf);
    return lf;
}

// The font still belongs to the window or its creator; it is only inspected, never deleted here.
LOGFONTW FontOf(CWnd& wnd) {
    return FontOf(reinterpret_cast<HFONT>(wnd.SendMessage(WM_GETFONT)));
}

// GetIconInfo hands out new copies of the bitmaps, which the caller must delete, while the icon
// itself is left alone. An invalid icon gives (0,0).
CSize IconSize(HICON icon) {
    ICONINFO info = {};
    if (!::GetIconInfo(icon, &info)) return CSize(0, 0);
    BITMAP bm = {};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return CSize(bm.bmWidth, bm.bmHeight);
}

// Meaningful for solid brushes. A failed query leaves the structure zeroed and reads as black, so
// expecting a colour other than black also proves that the brush exists.
COLORREF BrushColour(HBRUSH brush) {
    LOGBRUSH lb = {};
    ::GetObjectW(brush, sizeof(lb), &lb);
    return lb.lbColor;
}

// The query fails for a window without layered attributes, and that is reported here; a returned 0
// with no failure therefore means fully transparent. The flags must be alpha alone, without a
// colour key.
BYTE Alpha(HWND hWnd) {
    BYTE alpha = 0;
    COLORREF key = 0;
    DWORD flags = 0;
    EXPECT_TRUE(::GetLayeredWindowAttributes(hWnd, &key, &alpha, &flags));
    EXPECT_EQ(static_cast<DWORD>(LWA_ALPHA), flags);
    return alpha;
}

// A 32-bit memory bitmap filled with a sentinel colour.
class Canvas {
public:
    // None of the colours the tests expect to be painted, so finding it again shows that nothing
    // was drawn there.
    static constexpr COLORREF kSentinel = RGB(255, 0, 255);
    Canvas() {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = 64;
        // A negative height makes the rows run from the top down.
        bi.bmiHeader.biHeight = -64;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        hdc = CreateCompatibleDC(nullptr);
        m_old = SelectObject(hdc, m_bitmap);
        RECT all = {0, 0, 64, 64};
        HBRUSH brush = CreateSolidBrush(kSentinel);
        FillRect(hdc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas() {
        // The bitmap must leave the context before it can be deleted, which fixes the order of
        // these three calls.
        SelectObject(hdc, m_old);
        DeleteDC(hdc);
        DeleteObject(m_bitmap);
    }
    COLORREF at(int x, int y) const { return GetPixel(hdc, x, y); }
    HDC hdc;

private:
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CUTXMLParser* parser = CUTXMLParser::GetInstance();
        ASSERT_NE(nullptr, parser);
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    }
    // Runs before each test, because some tests load another document or switch the language; none
    // may inherit that from the one before.
    void SetUp() override {
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(951));
        ASSERT_EQ(1033, CUTMLString::SetLanguage(1033));
    }
};

TEST_F(DialogTest, TakesPictureCaptionColourFontAndIconFromItsNode) {
    CSkinTestDialog dlg(970);
    ASSERT_TRUE(dlg.Create(970));
    EXPECT_EQ(970u, dlg.GetTemplateID());
    EXPECT_TRUE(dlg.GetReader().IsValid());
    EXPECT_EQ(&dlg, dlg.GetWnd());

    // The client area is the picture; the layout rectangle holds the window's size.
    EXPECT_EQ(CRect(0, 0, kPictureW, kPictureH), ClientRectOf(dlg));
    CRect window;
    dlg.GetWindowRect(&window);
    // The origin is zero: the rectangle carries the window's size, not its place on the screen.
    EXPECT_EQ(CRect(0, 0, window.Width(), window.Height()), dlg.GetLayoutRect());
    EXPECT_TRUE(dlg.GetBackgroundPicture().IsLoaded());
    EXPECT_FALSE(dlg.GetPreserveOrientation());
    // Centred on the desktop's work area.
    MONITORINFO mi = {sizeof(mi)};
    ::GetMonitorInfoW(::MonitorFromWindow(dlg.m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    CRect work(mi.rcWork);
    // One pixel of slack for halving odd sizes. A window 257 wide centred in 1024 starts at 383
    // and ends at 640; its middle comes out as 511, the area's as 512.
    EXPECT_LE(std::abs((work.left + work.right) / 2 - (window.left + window.right) / 2), 1);
    EXPECT_LE(std::abs((work.top + work.bottom) / 2 - (window.top + window.bottom) / 2), 1);

    EXPECT_STREQ(CUTMLString::GetString(49), WindowText(dlg));
    // The check above ties the caption to text 49; this one fixes the words, so two empty strings
    // could not pass.
    EXPECT_STREQ(L"About Quillhaven", WindowText(dlg));
    EXPECT_EQ(49u, dlg.GetTxtID());

    EXPECT_EQ(RGB(10, 20, 30), dlg.GetBkColor());
    Canvas canvas;
    // The dialog answers with its own brush, so the handles can be compared directly. The brush
    // stays the dialog's and must not be deleted here.
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        dlg.SendMessage(WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(canvas.hdc), reinterpret_cast<LPARAM>(dlg.m_hWnd)));
    EXPECT_EQ(dlg.GetBackgroundBrush(), brush);
    EXPECT_EQ(RGB(10, 20, 30), BrushColour(brush));

    // The dialog font is set on the dialog window, with redraw.
    ASSERT_NE(nullptr, dlg.setFont);
    EXPECT_EQ(TRUE, dlg.setFontRedraw);
    LOGFONTW lf = FontOf(dlg.setFont);
    EXPECT_STREQ(L"Tahoma", lf.lfFaceName);
    // A negative height asks for the character height in pixels, without the internal leading.
    EXPECT_EQ(-18, lf.lfHeight);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
    EXPECT_FALSE(lf.lfItalic);
    // The controls keep (here: took from their own nodes) their fonts.
    LOGFONTW label = FontOf(dlg.m_one);
    EXPECT_EQ(-11, label.lfHeight);
    // Compares handles: the dialog's font must not have been passed on to its controls.
    EXPECT_NE(reinterpret_cast<LRESULT>(dlg.setFont), dlg.m_one.SendMessage(WM_GETFONT));

    HICON big = reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG));
    HICON small = reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_SMALL));
    ASSERT_NE(nullptr, big);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(CSize(32, 32), IconSize(big));
    EXPECT_EQ(CSize(16, 16), IconSize(small));

    EXPECT_FALSE(CGUILayeredSupport::IsLayered(dlg.m_hWnd));  // no Opacity key
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ControlsReadTheirNodesAndAreLaidOutInReferenceOrder) {
    for (bool reverse : {false, true}) {
        CSkinTestDialog dlg(970);
        // The same dialog is built with the registrations in either order; the results must match,
        // since the layout sorts the controls by their references.
        dlg.reverseOrder = reverse;
        ASSERT_TRUE(dlg.Create(970));
        EXPECT_EQ(5, dlg.registered);
        EXPECT_STREQ(CUTMLString::GetString(64), WindowText(dlg.m_one));
        EXPECT_STREQ(CUTMLString::GetString(65), WindowText(dlg.m_two));
        EXPECT_STREQ(L"label three", WindowText(dlg.m_three));  // no TxtID: template text
        EXPECT_STREQ(CUTMLString::GetString(46), WindowText(dlg.m_ok));
        EXPECT_STREQ(CUTMLString::GetString(47), WindowText(dlg.m_cancel));
        EXPECT_EQ(RGB(150, 30, 30), dlg.m_one.GetTxtColor());

        EXPECT_EQ("(10,60)-(110,74)", Text(RectInParent(dlg.m_one))) << reverse;
        // Label two starts 6 below the bottom of label one (74 + 6), and label three 8 to the
        // right of label two (110 + 8). A control placed before the one it refers to would land
        // elsewhere.
        EXPECT_EQ("(10,80)-(110,94)", Text(RectInParent(dlg.m_two))) << reverse;
        EXPECT_EQ("(118,80)-(198,94)", Text(RectInParent(dlg.m_three))) << reverse;
        // The buttons keep their template sizes.
        CRect size(0, 0, 50, 14);
        // Turns the template's 50 by 14 dialog units into pixels. The factor depends on the
        // dialog's font, so the expected size is computed and not written down.
        dlg.MapDialogRect(&size);
        CRect ok = RectInParent(dlg.m_ok);
        CRect cancel = RectInParent(dlg.m_cancel);
        // The right and bottom edges lie 10 inside the picture, at (230,150); only the left and
        // top depend on the button's size.
        EXPECT_EQ(
            Text(CRect(kPictureW - 10 - size.Width(), kPictureH - 10 - size.Height(), kPictureW - 10, kPictureH - 10)),
            Text(ok))
            << reverse;
        // Cancel ends 6 to the left of OK and shares its top and bottom.
        EXPECT_EQ(Text(CRect(ok.left - 6 - size.Width(), ok.top, ok.left - 6, ok.bottom)), Text(cancel)) << reverse;

        // A second layout gives the same.
        EXPECT_TRUE(dlg.ApplyControlProperties());
        // Positions must be worked out anew and not added to the current ones; a layout that
        // accumulated offsets would push the controls further each time.
        EXPECT_EQ("(118,80)-(198,94)", Text(RectInParent(dlg.m_three)));
        EXPECT_EQ(Text(ok), Text(RectInParent(dlg.m_ok)));
        dlg.DestroyWindow();
    }
}

TEST_F(DialogTest, BackgroundMessages) {
    CSkinTestDialog dlg(970);
    ASSERT_TRUE(dlg.Create(970));
    // With a picture the background counts as erased and nothing is drawn.
    Canvas canvas;
    // A nonzero answer tells the system that the background is done, while the untouched sentinel
    // shows that the dialog drew nothing itself.
    EXPECT_NE(0, dlg.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.hdc)));
    EXPECT_EQ(Canvas::kSentinel, canvas.at(10, 10));
    // Another window's colour message goes on to that window (the label colours itself).
    HBRUSH label = reinterpret_cast<HBRUSH>(dlg.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.hdc),
                                                            reinterpret_cast<LPARAM>(dlg.m_one.m_hWnd)));
    // The null brush leaves the label's background unpainted, so the picture can show through.
    // Stock objects have fixed handles, which makes the comparison valid.
    EXPECT_EQ(static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)), label);
    // Owner-drawn items still reach their control.
    DRAWITEMSTRUCT dis = {};
    // A hand-made draw request. hwndItem names the control it is meant for, and the canvas context
    // lets the test see what was drawn.
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = 1004;
    dis.hwndItem = dlg.m_drawn.m_hWnd;
    dis.hDC = canvas.hdc;
    dis.rcItem = CRect(0, 0, 8, 8);
    dlg.SendMessage(WM_DRAWITEM, 1004, reinterpret_cast<LPARAM>(&dis));
    // Exactly one call, the one from this message. The pixel below lies inside the 8 by 8 item, so
    // the drawing used the context it was given.
    EXPECT_EQ(1, dlg.m_drawn.drawCalls);
    EXPECT_EQ(RGB(240, 180, 60), canvas.at(4, 4));
    dlg.DestroyWindow();

    // Without a picture the default erase paints the dialog's colour.
    CSkinTestDialog plain(977);
    ASSERT_TRUE(plain.Create(977));
    EXPECT_FALSE(plain.GetBackgroundPicture().IsLoaded());
    Canvas second;
    // The default dialog procedure fills with the brush it gets from WM_CTLCOLORDLG, which is how
    // the dialog's colour arrives on the canvas.
    plain.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(second.hdc));
    EXPECT_EQ(RGB(200, 100, 50), second.at(10, 10));
    plain.DestroyWindow();
}

// Minimised, painting sends the icon background message with the paint
// device context before the icon is drawn (the system itself does not paint
// minimised windows any more, so the message is sent here).
TEST_F(DialogTest, MinimisedPaintingErasesTheIconBackground) {
    CSkinTestDialog dlg(970);
    int iconErases = 0;
    HDC eraseDC = nullptr;
    // Counts the message and returns false, so that it still goes on to the dialog's normal
    // handling.
    dlg.onMessage = [&](CSkinTestDialog&, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
        if (message == WM_ICONERASEBKGND) {
            ++iconErases;
            eraseDC = reinterpret_cast<HDC>(wParam);
        }
        return false;
    };
    ASSERT_TRUE(dlg.Create(970));
    dlg.ShowWindow(SW_SHOW);
    // The counterpart: a restored window takes the ordinary paint path and must not send the icon
    // message.
    dlg.SendMessage(WM_PAINT);
    EXPECT_EQ(0, iconErases);
    dlg.ShowWindow(SW_MINIMIZE);
    // Without a truly minimised window the next paint would repeat the restored case, so the test
    // stops here if minimising failed.
    ASSERT_TRUE(dlg.IsIconic());
    dlg.SendMessage(WM_PAINT);
    EXPECT_EQ(1, iconErases);
    EXPECT_NE(nullptr, eraseDC);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, SizingFrameGoesAndTheClientAreaIsThePicture) {
    CSkinTestDialog dlg(971);
    ASSERT_TRUE(dlg.Create(971));
    EXPECT_EQ(0u, dlg.GetStyle() & WS_THICKFRAME);
    EXPECT_EQ(CRect(0, 0, kPictureW, kPictureH), ClientRectOf(dlg));
    EXPECT_STREQ(L"Template 971", WindowText(dlg));  // no TxtID
    EXPECT_EQ(nullptr, reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG)));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ChildDialogTakesThePictureSizeWithoutAFrame) {
    CWnd parent;
    ASSERT_TRUE(
        parent.CreateEx(0, AfxRegisterWndClass(0), L"parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    CSkinTestDialog dlg(976, &parent);
    ASSERT_TRUE(dlg.Create(976, &parent));
    CRect window;
    dlg.GetWindowRect(&window);
    // Window and client area have the same size, so no frame or caption takes up space.
    EXPECT_EQ(CSize(kPictureW, kPictureH), window.Size());
    EXPECT_EQ(CRect(0, 0, kPictureW, kPictureH), ClientRectOf(dlg));
    dlg.DestroyWindow();
    parent.DestroyWindow();
}

TEST_F(DialogTest, MaskCutsTheWindowAndTheWindowOwnsTheRegion) {
    CSkinTestDialog dlg(972);
    ASSERT_TRUE(dlg.Create(972));
    EXPECT_EQ(CRect(0, 0, kPictureW, kPictureH), ClientRectOf(dlg));
    // Once SetWindowRgn succeeds the system owns the region. The dialog must neither keep nor
    // delete the handle, hence the null.
    EXPECT_EQ(nullptr, dlg.GetRegion());  // handed to the window
    // GetWindowRgn copies into an existing region, so an empty one is made first; this copy
    // belongs to the test.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(COMPLEXREGION, ::GetWindowRgn(dlg.m_hWnd, region));
    struct Point {
        int x, y;
        BOOL inside;
    };
    // Neighbouring points pin down the cut: on the top row column 23 is outside and 24 inside, and
    // on the diagonal (5,5) is outside and (12,12) inside.
    for (const Point& p : {Point{0, 0, FALSE}, Point{5, 5, FALSE}, Point{23, 0, FALSE}, Point{12, 12, TRUE},
                           Point{24, 0, TRUE}, Point{120, 80, TRUE}, Point{239, 0, FALSE}, Point{230, 150, FALSE},
                           Point{0, 159, FALSE}, Point{215, 136, TRUE}})
        EXPECT_EQ(p.inside, ::PtInRegion(region, p.x, p.y)) << p.x << "," << p.y;
    ::DeleteObject(region);
    EXPECT_EQ(RGB(255, 0, 0), BrushColour(dlg.GetBackgroundBrush()));
    EXPECT_STREQ(CUTMLString::GetString(3), WindowText(dlg));

    // A missing bitmap changes nothing.
    EXPECT_FALSE(dlg.SetMask(9999, TRUE, 0));
    HRGN again = ::CreateRectRgn(0, 0, 0, 0);
    // Still a region of more than one rectangle: the failed SetMask did not take the earlier cut
    // away.
    EXPECT_EQ(COMPLEXREGION, ::GetWindowRgn(dlg.m_hWnd, again));
    ::DeleteObject(again);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, Opacity) {
    CSkinTestDialog dlg(973);
    ASSERT_TRUE(dlg.Create(973));
    ASSERT_TRUE(CGUILayeredSupport::IsLayered(dlg.m_hWnd));
    EXPECT_EQ(100u, dlg.GetOpacity());  // 150 counts as 100
    EXPECT_EQ(255, Alpha(dlg.m_hWnd));
    // Alpha is percent * 255 / 100 rounded down: 50 gives 127 and 1 gives 2. Values above 100
    // count as 100, and so does -5.
    const struct {
        int percent;
        UINT stored;
        BYTE alpha;
    } cases[] = {{50, 50, 127}, {1, 1, 2}, {0, 0, 0}, {100, 100, 255}, {101, 100, 255}, {-5, 100, 255}};
    for (const auto& c : cases) {
        EXPECT_TRUE(dlg.SetOpacity(c.percent)) << c.percent;
        EXPECT_EQ(c.stored, dlg.GetOpacity()) << c.percent;
        EXPECT_EQ(c.alpha, Alpha(dlg.m_hWnd)) << c.percent;
    }
    // Unlike -5, the value -1 switches opacity off: the window stops being layered at all.
    EXPECT_TRUE(dlg.SetOpacity(-1));
    EXPECT_FALSE(CGUILayeredSupport::IsLayered(dlg.m_hWnd));
    EXPECT_TRUE(dlg.SetOpacity(50));  // layered again
    EXPECT_TRUE(CGUILayeredSupport::IsLayered(dlg.m_hWnd));
    EXPECT_EQ(127, Alpha(dlg.m_hWnd));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, WithoutANodeTheTemplateLooksStay) {
    CSkinTestDialog dlg(974);
    dlg.autoRegister = false;
    std::map<UINT, CRect> before;
    // Takes the rectangles while the template's layout is untouched, then registers and lays out
    // the controls. Doing it later would compare the result with itself.
    dlg.onInit = [&](CSkinTestDialog& d) {
        for (UINT id : {1001u, 1002u, 1003u, static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)})
            before[id] = RectInParent(*d.GetDlgItem(static_cast<int>(id)));
        EXPECT_TRUE(d.RegisterControl(&d.m_one, &d.m_one, 1001));
        EXPECT_TRUE(d.RegisterControl(&d.m_two, &d.m_two, 1002));
        EXPECT_TRUE(d.RegisterControl(&d.m_three, &d.m_three, 1003));
        EXPECT_TRUE(d.RegisterControl(&d.m_ok, &d.m_ok, IDOK));
        EXPECT_TRUE(d.RegisterControl(&d.m_cancel, &d.m_cancel, IDCANCEL));
        EXPECT_TRUE(d.ApplyControlProperties());
    };
    ASSERT_TRUE(dlg.Create(974));
    EXPECT_FALSE(dlg.GetReader().IsValid());
    for (const auto& entry : before)
        EXPECT_EQ(Text(entry.second), Text(RectInParent(*dlg.GetDlgItem(static_cast<int>(entry.first)))))
            << entry.first;
    EXPECT_STREQ(L"Template 974", WindowText(dlg));
    EXPECT_STREQ(L"label one", WindowText(dlg.m_one));
    // The text setter was never called, so the template's text survived because nobody wrote it,
    // not because the same text was written again.
    EXPECT_EQ(0, dlg.m_one.txtCalls);
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), BrushColour(dlg.GetBackgroundBrush()));
    EXPECT_EQ(::GetSysColor(COLOR_BTNTEXT), dlg.GetTxtColor());
    EXPECT_EQ(::GetSysColor(COLOR_HIGHLIGHTTEXT), dlg.GetTxtShadeColor());
    EXPECT_FALSE(CGUILayeredSupport::IsLayered(dlg.m_hWnd));
    EXPECT_EQ(nullptr, reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG)));
    EXPECT_FALSE(dlg.GetBackgroundPicture().IsLoaded());
    EXPECT_EQ(nullptr, dlg.setFont);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, CaptionWithoutTextKeepsTheTemplateCaption) {
    CSkinTestDialog dlg(975);
    ASSERT_TRUE(dlg.Create(975));
    EXPECT_STREQ(L"Template 975", WindowText(dlg));
    EXPECT_EQ(0u, dlg.GetTxtID());                     // not stored
    EXPECT_EQ(0, Alpha(dlg.m_hWnd));                   // Opacity 0: fully transparent
    // Tests the style bit, because IsWindowVisible would also be false for a control whose dialog
    // is hidden.
    EXPECT_EQ(0u, dlg.m_one.GetStyle() & WS_VISIBLE);  // Show 0
    EXPECT_NE(0u, dlg.m_two.GetStyle() & WS_VISIBLE);
    // An id without a text is refused; the valid id after it changes both caption and stored id.
    EXPECT_FALSE(dlg.SetTxtID(999));
    EXPECT_TRUE(dlg.SetTxtID(53));
    EXPECT_STREQ(CUTMLString::GetString(53), WindowText(dlg));
    EXPECT_EQ(53u, dlg.GetTxtID());
    dlg.DestroyWindow();
}

TEST_F(DialogTest, LayoutRectangleOfTheDialogIsInItsOwnersClientArea) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP | WS_VISIBLE, 100, 80, 500, 400, nullptr,
                               nullptr));
    CSkinTestDialog owned(977, &owner);
    ASSERT_TRUE(owned.Create(977, &owner));
    CRect window;
    owned.GetWindowRect(&window);
    // The owner is a popup without a frame at (100,80), so its client area starts there too. The
    // dialog sits at (20,30) inside it and measures 300 by 200.
    EXPECT_EQ(CRect(120, 110, 420, 310), window);
    // An incomplete font is the default template's.
    ASSERT_NE(nullptr, owned.setFont);
    EXPECT_STREQ(L"MS Sans Serif", FontOf(owned.setFont).lfFaceName);
    EXPECT_EQ(-11, FontOf(owned.setFont).lfHeight);
    EXPECT_EQ(FW_NORMAL, FontOf(owned.setFont).lfWeight);
    // The empty mask element calls nothing.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    // ERROR means that the window has no region set.
    EXPECT_EQ(ERROR, ::GetWindowRgn(owned.m_hWnd, region));
    ::DeleteObject(region);
    owned.DestroyWindow();

    // Without an owner only the size is applied.
    CSkinTestDialog alone(977);
    ASSERT_TRUE(alone.Create(977));
    alone.GetWindowRect(&window);
    // The position is not checked, since there is no owner to measure it from.
    EXPECT_EQ(CSize(300, 200), window.Size());
    alone.DestroyWindow();
    owner.DestroyWindow();
}

TEST_F(DialogTest, RegistrationChecksTheWindowObject) {
    CSkinTestDialog dlg(970);
    // Leaves the registrations to the test, so that each call's effect can be seen by itself.
    dlg.autoRegister = false;
    ASSERT_TRUE(dlg.Create(970));
    CSkinTestLabel unattached;
    EXPECT_FALSE(dlg.RegisterControl(nullptr, &unattached, 1001));
    EXPECT_FALSE(dlg.RegisterControl(&unattached, &unattached, 1001));  // no window
    EXPECT_FALSE(dlg.RegisterControl(&dlg.m_one, nullptr, 1001));
    EXPECT_TRUE(dlg.RegisterControl(&dlg.m_one, &dlg.m_one, 1001, L"IDC_ONE"));
    EXPECT_EQ(&dlg.m_one, dlg.GetRegisteredControl(1001));
    EXPECT_EQ(&dlg.m_one, dlg.m_one.GetWnd());
    EXPECT_STREQ(CUTMLString::GetString(64), WindowText(dlg.m_one));  // read at registration
    // Registration stores the size with a zero origin and keeps the offsets 10 and 60 apart;
    // moving the window is left to the layout.
    EXPECT_EQ("(0,0)-(100,14)", Text(dlg.m_one.GetLayoutRect()));
    EXPECT_EQ(10, dlg.m_one.GetLeftDiff());
    EXPECT_EQ(60, dlg.m_one.GetTopDiff());
    EXPECT_NE("(10,60)-(110,74)", Text(RectInParent(dlg.m_one)));  // but not moved yet

    // The window of another item: refused, the registration of the id stays.
    EXPECT_FALSE(dlg.RegisterControl(&dlg.m_two, &dlg.m_two, 1001));
    EXPECT_EQ(&dlg.m_one, dlg.GetRegisteredControl(1001));
    EXPECT_EQ(nullptr, dlg.m_two.GetWnd());
    // A wrapper that is not the dialog's own object for the item.
    CWnd other;
    // Borrows the label's handle without attaching, so MFC's handle map still leads to m_one.
    other.m_hWnd = dlg.m_one.m_hWnd;
    EXPECT_FALSE(dlg.RegisterControl(&other, &unattached, 1001));
    // Must be cleared before the object goes out of scope: the CWnd destructor would otherwise
    // destroy the label's window.
    other.m_hWnd = nullptr;
    EXPECT_EQ(&dlg.m_one, dlg.GetRegisteredControl(1001));
    EXPECT_EQ(nullptr, dlg.GetRegisteredControl(1002));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, DestroyingDetachesAndEachInitialisationStartsAfresh) {
    CSkinTestDialog dlg(970);
    ASSERT_TRUE(dlg.Create(970));
    EXPECT_NE(nullptr, dlg.GetRegisteredControl(1001));
    dlg.DestroyWindow();
    EXPECT_EQ(nullptr, dlg.GetWnd());

    dlg.autoRegister = false;
    // The same object gets a second window, so anything left over from the first would show up
    // here.
    ASSERT_TRUE(dlg.Create(970));
    EXPECT_EQ(&dlg, dlg.GetWnd());
    EXPECT_EQ(nullptr, dlg.GetRegisteredControl(1001));  // emptied
    EXPECT_STREQ(CUTMLString::GetString(49), WindowText(dlg));
    dlg.DestroyWindow();

    // The document is looked up again at each initialisation.
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    // This document has no node for the dialog, so the reader turns invalid and the caption stays
    // the template's. SetUp loads the fixture document again for later tests.
    ASSERT_TRUE(dlg.Create(970));
    EXPECT_FALSE(dlg.GetReader().IsValid());
    EXPECT_STREQ(L"Template 970", WindowText(dlg));
    dlg.DestroyWindow();
}

TEST_F(DialogTest, TextsFollowTheLanguageButTheCaptionDoesNot) {
    CSkinTestDialog dlg(970);
    ASSERT_TRUE(dlg.Create(970));
    // Copies taken before the switch, to compare with afterwards.
    CString english = WindowText(dlg.m_one);
    CString caption = WindowText(dlg);
    ASSERT_EQ(1031, CUTMLString::SetLanguage(1031));
    EXPECT_TRUE(dlg.ReloadTexts());
    EXPECT_STREQ(CUTMLString::GetString(64), WindowText(dlg.m_one));
    // Proves that the text really changed; the check above would also pass if both languages used
    // the same words.
    EXPECT_STRNE(english, WindowText(dlg.m_one));
    EXPECT_STREQ(CUTMLString::GetString(46), WindowText(dlg.m_ok));
    EXPECT_STREQ(L"label three", WindowText(dlg.m_three));  // no text id: untouched
    EXPECT_STREQ(caption, WindowText(dlg));
    EXPECT_TRUE(dlg.ReloadText());  // the element's slot does the same
    CUTMLString::SetLanguage(1033);
    dlg.DestroyWindow();
}

TEST_F(DialogTest, FailedLoadsChangeNothing) {
    CSkinTestDialog dlg(970);
    ASSERT_TRUE(dlg.Create(970));
    CRect before;
    dlg.GetWindowRect(&before);
    HICON icon = reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG));
    EXPECT_FALSE(dlg.SetBackgroundImage(9999));
    EXPECT_FALSE(dlg.SetIcon(9999));
    CRect after;
    dlg.GetWindowRect(&after);
    EXPECT_EQ(before, after);
    // The same handle as before: a failed load must not clear or replace the current icon.
    EXPECT_EQ(icon, reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG)));

    // Without centring the position stays; the flag is kept for painting.
    dlg.MoveWindow(10, 20, 50, 50);
    EXPECT_TRUE(dlg.SetBackgroundImage(952, nullptr, FALSE, TRUE));
    dlg.GetWindowRect(&after);
    // The window was 50 by 50. It grows until the client area fits the picture, while its top left
    // corner stays put.
    EXPECT_EQ(CPoint(10, 20), after.TopLeft());
    EXPECT_EQ(CRect(0, 0, kPictureW, kPictureH), ClientRectOf(dlg));
    EXPECT_TRUE(dlg.GetPreserveOrientation());
    EXPECT_TRUE(dlg.SetIcon(IDI_QUILLHAVEN));
    EXPECT_NE(nullptr, reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG)));
    dlg.DestroyWindow();
}

TEST(DialogLayoutOrder, ReferencesComeFirst) {
    // Elements with a position type and a reference, keyed by id.
    struct LayoutCase {
        UINT id;
        int posType;
        UINT ref;
    };
    // Sets the layout fields directly, so the ordering is tested without windows or a document.
    class Probe : public CGUIElement {
    public:
        Probe(int posType, UINT ref) {
            m_nPosType = posType;
            m_nRefCtrlID = ref;
        }
    };
    // Ids 2, 1003, 1002 and 1001 form a chain in which each refers to the next, so they must be
    // listed from 1001 back to 2. Id 5 refers to an absent control, and 6 and 7 refer to each
    // other.
    const LayoutCase specs[] = {{1001, 2, 0}, {1002, 3, 1001}, {1003, 3, 1002}, {5, 3, 99}, {6, 3, 7},
                          {7, 3, 6},    {2, 3, 1003},    {1, 2, 1003},    {900, 1, 0}};
    // Owns the elements; the maps and the resulting order hold bare pointers into it.
    std::vector<std::unique_ptr<Probe>> probes;
    std::map<UINT, CGUIElement*> controls;
    std::map<CGUIElement*, UINT> ids;
    for (const LayoutCase& s : specs) {
        probes.emplace_back(new Probe(s.posType, s.ref));
        controls[s.id] = probes.back().get();
        ids[probes.back().get()] = s.id;
    }
    std::vector<CGUIElement*> order = CGUIDialog::GetLayoutOrder(controls);
    // Equal sizes here and no id seen twice in the loop below together mean that each control is
    // listed exactly once.
    ASSERT_EQ(controls.size(), order.size());
    std::map<UINT, size_t> position;
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(0u, position.count(ids[order[i]])) << "listed twice";
        position[ids[order[i]]] = i;
    }
    EXPECT_LT(position[1001], position[1002]);
    EXPECT_LT(position[1002], position[1003]);
    EXPECT_LT(position[1003], position[2]);
    EXPECT_EQ(1u, position.count(5));  // its reference is not registered
    // The cycle 6 <-> 7 ends at the first control visited again: 6 is visited
    // first (ids in order), so 7 is listed before it.
    EXPECT_LT(position[7], position[6]);
}

TEST_F(DialogTest, CloseKeysAreSwallowedWhileBlocked) {
    struct Run {
        bool block;
        UINT key;
        UINT command;
        INT_PTR expected;
    };
    // A blocked run is ended by the WM_APP handler, which is where its IDOK comes from. In the
    // other runs the key itself closes the dialog: Escape with IDCANCEL, Return with IDOK.
    for (const Run& run : {Run{true, VK_ESCAPE, 0, IDOK}, Run{true, VK_RETURN, 0, IDOK}, Run{true, 0, SC_CLOSE, IDOK},
                           Run{false, VK_ESCAPE, 0, IDCANCEL}, Run{false, VK_RETURN, 0, IDOK}}) {
        CSkinTestDialog dlg(970);
        bool checked = false;
        // Starts at -1, so a handler that never ran cannot pass for zero closes.
        int closesWhileBlocked = -1;
        dlg.onInit = [&](CSkinTestDialog& d) {
            d.SetBlockCloseKeys(run.block ? TRUE : FALSE);
            EXPECT_EQ(run.block ? TRUE : FALSE, d.GetBlockCloseKeys());
            // Posted and not sent: only messages taken from the queue pass through the modal loop,
            // where dialog keys are translated.
            if (run.key != 0) d.m_ok.PostMessage(WM_KEYDOWN, run.key, 0x00010001);
            if (run.command != 0) d.PostMessage(WM_SYSCOMMAND, run.command, 0);
            // Posted last, so it is handled after the key or command, when any close that was
            // going to happen has been counted.
            d.PostMessage(WM_APP);
        };
        dlg.onMessage = [&](CSkinTestDialog& d, UINT message, WPARAM, LPARAM, LRESULT*) {
            if (message != WM_APP) return false;
            checked = true;
            // Read before EndDialog, which closes the dialog without going through the OK or
            // Cancel handler and so does not disturb the count.
            closesWhileBlocked = d.okCalls + d.cancelCalls;
            d.EndDialog(IDOK);
            return true;
        };
        INT_PTR result = dlg.DoModal();
        EXPECT_EQ(run.expected, result) << run.block << " " << run.key << " " << run.command;
        if (run.block) {
            EXPECT_TRUE(checked);
            EXPECT_EQ(0, closesWhileBlocked) << run.key << " " << run.command;
        } else {
            // The checked flag is not tested here, because the dialog may be gone before WM_APP is
            // read.
            EXPECT_EQ(1, dlg.okCalls + dlg.cancelCalls) << run.key;
        }
    }
}

}  // namespace
