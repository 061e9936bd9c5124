// Skinned check boxes in a fixture dialog: toggling by clicks and the space
// bar, BM_GETCHECK, the faces shown by state, the system glyph, embossed
// disabled text and the width that follows the text.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "GUIBitmap.h"
#include "GUICheckBox.h"
#include "GUIDialog.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/FixtureDialogTest.h"
#include "../common/MemoryCanvas.h"

namespace {

using qh::uitest::Canvas;
// A canvas starts out filled with this colour, so a pixel that still holds it was not painted by
// the control.
constexpr COLORREF kSentinel = Canvas::kSentinel;

// All pixels of a bitmap resource equal to the canvas's top-left corner.
bool ShowsBitmap(const Canvas& canvas, UINT id) {
    // The answer is false when the bitmap cannot be loaded. Only the area of the bitmap is
    // compared, so a larger canvas may hold anything beyond it, while a smaller one fails because
    // GetPixel yields CLR_INVALID outside it.
    CGUIBitmap bitmap;
    if (!bitmap.Load(id)) return false;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    // The previous object is selected back before the DC is deleted, so the bitmap is free of the
    // DC when its owner goes out of scope.
    HGDIOBJ old = ::SelectObject(dc, bitmap.GetSafeHandle());
    bool same = true;
    // Both loop conditions test the flag, so the scan ends at the first pixel that differs.
    for (int y = 0; y < bitmap.GetHeight() && same; ++y)
        for (int x = 0; x < bitmap.GetWidth() && same; ++x) same = ::GetPixel(dc, x, y) == canvas.at(x, y);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return same;
}

// Binds three check boxes to the controls 1020 to 1022 of dialog 980. MFC runs the data exchange
// during the base OnInitDialog, so that call comes first: only then do the members have windows to
// register.
class CCheckDialog : public CGUIDialog {
public:
    CCheckDialog() : CGUIDialog(980) {}
    CGUICheckBox plain, faces, solid;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CGUIDialog::DoDataExchange(pDX);
        DDX_Control(pDX, 1020, plain);
        DDX_Control(pDX, 1021, faces);
        DDX_Control(pDX, 1022, solid);
    }
    BOOL OnInitDialog() override {
        CGUIDialog::OnInitDialog();
        RegisterControl(&plain, &plain, 1020);
        RegisterControl(&faces, &faces, 1021);
        RegisterControl(&solid, &solid, 1022);
        // Comes last so that the three controls are already registered when properties are
        // applied.
        ApplyControlProperties();
        return TRUE;
    }
};

// Google Test builds a new fixture object for each test, and its SetUp creates the dialog again,
// so a checked or disabled box does not carry over into the next test.
class CheckBoxTest : public qh::uitest::FixtureDialogTest<CCheckDialog> {
protected:
    // Calls DrawItem directly with a hand-filled structure, so no paint message has to travel
    // through the dialog. With the default itemState of 0 no ODS_DISABLED is passed; the tests of
    // disabled boxes rely on the control looking at its own window state.
    static void Draw(CGUICheckBox& b, Canvas& canvas, UINT itemState = 0) {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = b.m_hWnd;
        dis.hDC = canvas.dc.GetSafeHdc();
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = itemState;
        dis.rcItem = CRect(0, 0, canvas.w, canvas.h);
        b.DrawItem(&dis);
    }
    static CSize SizeOf(CWnd& wnd) {
        CRect r;
        wnd.GetClientRect(&r);
        return r.Size();
    }
    // The space bar as the message loop sees it: pre-translation, then dispatch.
    static void Key(CGUICheckBox& b, UINT message) {
        // The lParam follows the keyboard message layout: repeat count 1 in the low word and 0x39,
        // the scan code of the space bar, in bits 16 to 23.
        MSG msg = {b.m_hWnd, message, VK_SPACE, 0x00390001};
        // A TRUE result means that a window between the check box and its parent consumed the
        // message, which then must not be dispatched as well.
        if (!CWnd::WalkPreTranslateTree(::GetParent(b.m_hWnd), &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
};

TEST_F(CheckBoxTest, ClicksInsideToggleAndReleasingOutsideDoesNot) {
    CGUICheckBox& b = dlg.plain;
    EXPECT_FALSE(b.GetCheck());
    EXPECT_FALSE(b.IsPushButton());
    // The low four bits of a button's style hold its type, so the mask strips the other style
    // flags before the comparison.
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), b.GetStyle() & 0xF);
    LPARAM inside = MAKELPARAM(5, 5);
    b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, inside);
    b.SendMessage(WM_LBUTTONUP, 0, inside);
    EXPECT_TRUE(b.GetCheck());
    EXPECT_EQ(BST_CHECKED, b.SendMessage(BM_GETCHECK));
    // The dialog-level query sends BM_GETCHECK to the control, so it has to agree with the direct
    // message above.
    EXPECT_EQ(static_cast<UINT>(BST_CHECKED), dlg.IsDlgButtonChecked(1020));
    b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, inside);
    // The press was inside and only the release differs: x = -20 lies left of the client area, so
    // the box has to stay checked.
    b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-20, 5));
    EXPECT_TRUE(b.GetCheck());
    // A release without a press does nothing either.
    b.SendMessage(WM_LBUTTONUP, 0, inside);
    EXPECT_TRUE(b.GetCheck());
    b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, inside);
    b.SendMessage(WM_LBUTTONUP, 0, inside);
    EXPECT_FALSE(b.GetCheck());
    EXPECT_EQ(BST_UNCHECKED, b.SendMessage(BM_GETCHECK));
}

TEST_F(CheckBoxTest, SpaceBarTogglesOnEveryKeyDown) {
    CGUICheckBox& b = dlg.plain;
    b.SetFocus();
    Key(b, WM_KEYDOWN);
    EXPECT_TRUE(b.GetCheck());
    Key(b, WM_KEYDOWN);  // auto-repeat
    EXPECT_FALSE(b.GetCheck());
    Key(b, WM_KEYDOWN);
    EXPECT_TRUE(b.GetCheck());
    // Three key-downs leave the box checked (on, off, on). The key-up must not toggle it a fourth
    // time, but it has to end the pressed state.
    Key(b, WM_KEYUP);
    EXPECT_TRUE(b.GetCheck());
    EXPECT_FALSE(b.IsPressed());
}

TEST_F(CheckBoxTest, SetCheckIsWhatBmGetCheckAnswers) {
    // The sequence covers switching on, off and on again. TRUE and FALSE equal BST_CHECKED and
    // BST_UNCHECKED, which is why the message result can be compared with the BOOL directly.
    for (BOOL state : {TRUE, FALSE, TRUE}) {
        dlg.solid.SetCheck(state);
        EXPECT_EQ(state, dlg.solid.GetCheck());
        EXPECT_EQ(state, static_cast<BOOL>(dlg.solid.SendMessage(BM_GETCHECK)));
    }
}

TEST_F(CheckBoxTest, FacesByStateAndTheBitmapsSize) {
    CGUICheckBox& b = dlg.faces;
    EXPECT_EQ(CSize(16, 16), SizeOf(b));
    // Hovering changes the face only of an enabled, unchecked box (407 instead of 408). A checked,
    // enabled box shows 406 with or without hover, and a disabled one shows 408 whether checked or
    // not.
    struct Case {
        BOOL check;
        bool hot;
        bool enabled;
        UINT bitmap;
    } cases[] = {
        {FALSE, false, true, 408}, {FALSE, true, true, 407}, {TRUE, false, true, 406},
        {TRUE, true, true, 406},   {FALSE, false, false, 408}, {TRUE, false, false, 408},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitmap);
        // The same control serves all rows, so the hover left by one row is cleared first; without
        // this the third row would start with the hover of the second.
        b.SendMessage(WM_MOUSELEAVE);
        b.EnableWindow(c.enabled);
        b.SetCheck(c.check);
        if (c.hot) b.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        Canvas canvas(16, 16);
        Draw(b, canvas);
        EXPECT_TRUE(ShowsBitmap(canvas, c.bitmap));
    }
}

TEST_F(CheckBoxTest, PlainGlyphAndTextWidth) {
    CGUICheckBox& b = dlg.plain;
    CString text = CUTMLString::GetString(48);
    CSize extent;
    {
        // A fresh DC holds the default system font, so the control's own font is selected for
        // measuring. The block releases the DC before the text is changed.
        CClientDC dc(&b);
        HGDIOBJ old = dc.SelectObject(b.GetFontHandle());
        extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
    }
    // The control is 32 pixels wider than its text: a text of 50 pixels gives a width of 82.
    EXPECT_EQ(extent.cx + 32, SizeOf(b).cx);
    ASSERT_TRUE(b.SetText(L"Short"));
    CSize shortExtent;
    {
        CClientDC dc(&b);
        HGDIOBJ old = dc.SelectObject(b.GetFontHandle());
        shortExtent = dc.GetTextExtent(CString(L"Short"));
        dc.SelectObject(old);
    }
    EXPECT_EQ(shortExtent.cx + 32, SizeOf(b).cx);
    // The layout rectangle has to follow the new text too, not just the window.
    EXPECT_EQ(shortExtent.cx + 32, b.GetLayoutRect().Width());

    // The glyph is the system's: compare with DrawFrameControl's own drawing.
    CSize size = SizeOf(b);
    for (BOOL check : {FALSE, TRUE}) {
        b.SetCheck(check);
        // Both canvases start with the same sentinel, so pixels that neither drawing touches
        // compare equal.
        Canvas canvas(size.cx, size.cy), expected(size.cx, size.cy);
        Draw(b, canvas);
        // The glyph takes columns 1 to 14 and leaves one row free above and below. The comparison
        // covers columns 0 to 15, so stray drawing in the margins is noticed as well.
        CRect glyph(1, 1, 15, size.cy - 1);
        expected.dc.DrawFrameControl(&glyph, DFC_BUTTON, DFCS_BUTTONCHECK | (check ? DFCS_CHECKED : 0));
        bool same = true;
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < 16; ++x) same = same && canvas.at(x, y) == expected.at(x, y);
        EXPECT_TRUE(same) << check;
        // Counting starts at column 19 to keep the glyph's own black pixels out. The limit is a
        // loose lower bound because the number of purely black pixels depends on how the font is
        // rendered.
        EXPECT_GT(canvas.count(RGB(0, 0, 0), 19), 5);  // text in its colour
        EXPECT_EQ(kSentinel, canvas.at(size.cx - 1, 0));  // transparent: no fill
    }
    // A solid check box with a fixed width fills its background.
    {
        CSize solid = SizeOf(dlg.solid);
        Canvas canvas(solid.cx, solid.cy);
        Draw(dlg.solid, canvas);
        EXPECT_EQ(RGB(255, 255, 255), canvas.at(solid.cx - 1, 0));
    }
}

TEST_F(CheckBoxTest, DisabledTextIsEmbossed) {
    CGUICheckBox& b = dlg.plain;
    b.EnableWindow(FALSE);
    CSize size = SizeOf(b);
    Canvas canvas(size.cx, size.cy);
    Draw(b, canvas);
    // No black text pixel may remain: the text is drawn in white and in the system's grey instead.
    EXPECT_EQ(0, canvas.count(RGB(0, 0, 0), 19));
    EXPECT_GT(canvas.count(RGB(255, 255, 255), 19), 5);
    EXPECT_GT(canvas.count(::GetSysColor(COLOR_GRAYTEXT), 19), 5);
    // Grey lies one pixel up and left of the white.
    int lowestWhite = -1, lowestGrey = -1;
    for (int y = 0; y < size.cy; ++y)
        for (int x = 19; x < size.cx; ++x) {
            // Rows are visited from top to bottom, so each variable ends with the lowest row of
            // its colour. If grey ends at row 12, white has to end at row 13; if neither colour is
            // found, both stay -1 and the check fails.
            if (canvas.at(x, y) == RGB(255, 255, 255)) lowestWhite = y;
            if (canvas.at(x, y) == ::GetSysColor(COLOR_GRAYTEXT)) lowestGrey = y;
        }
    EXPECT_EQ(lowestGrey + 1, lowestWhite);
}

}  // namespace
