// Skinned push buttons in a fixture dialog: sizes and composed faces of
// multi-slice buttons, bitmap buttons, the plain face, state changes from
// mouse and key messages, clicks and the default-button style.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <map>

#include "GUIBitmap.h"
#include "GUIBitmapButton.h"
#include "GUIButtonML.h"
#include "GUIDialog.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/FixtureDialogTest.h"
#include "../common/MemoryCanvas.h"
#include "../common/ScreenReading.h"

namespace {

using qh::uitest::BitmapPixel;
using qh::uitest::Canvas;
constexpr COLORREF kSentinel = Canvas::kSentinel;

// Fixture dialog that binds six buttons to their controls and counts clicks by control id, so a
// test can check notifications while the dialog stays open.
class CButtonsDialog : public CGUIDialog {
public:
    CButtonsDialog() : CGUIDialog(980) {}
    CGUIButtonML slices, noSlices, ok, cancel;
    CGUIBitmapButton faces, plain;
    std::map<UINT, int> clicks;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CGUIDialog::DoDataExchange(pDX);
        // DDX_Control subclasses the control with this id, after which messages sent to its window
        // reach the button class.
        DDX_Control(pDX, 1010, slices);
        DDX_Control(pDX, 1011, noSlices);
        DDX_Control(pDX, 1012, faces);
        DDX_Control(pDX, 1013, plain);
        DDX_Control(pDX, IDOK, ok);
        DDX_Control(pDX, IDCANCEL, cancel);
    }
    BOOL OnInitDialog() override {
        CGUIDialog::OnInitDialog();
        // The controls are registered under their ids before ApplyControlProperties is called for
        // the dialog.
        RegisterControl(&slices, &slices, 1010);
        RegisterControl(&noSlices, &noSlices, 1011);
        RegisterControl(&faces, &faces, 1012);
        RegisterControl(&plain, &plain, 1013);
        RegisterControl(&ok, &ok, IDOK);
        RegisterControl(&cancel, &cancel, IDCANCEL);
        ApplyControlProperties();
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (HIWORD(wParam) == BN_CLICKED) {
            // A missing id starts at zero in the map. OK and Cancel are counted here as well,
            // because passing them on would let the base class close the dialog.
            ++clicks[LOWORD(wParam)];
            return TRUE;  // no dialog end
        }
        return CGUIDialog::OnCommand(wParam, lParam);
    }
};

class ButtonsTest : public qh::uitest::FixtureDialogTest<CButtonsDialog> {
protected:
    static CSize SizeOf(CWnd& wnd) {
        CRect r;
        wnd.GetWindowRect(&r);
        return r.Size();
    }
    // Draws the button as the owner-draw notification would.
    static void Draw(CGUIButtonBase& b, Canvas& canvas, UINT itemState = 0) {
        // The structure is filled by hand and DrawItem called directly, so the pixels land in the
        // memory canvas. The rectangle comes from the canvas, so the caller must give it the
        // button's size for a true picture.
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = b.m_hWnd;
        dis.hDC = canvas.dc.GetSafeHdc();
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = itemState;
        dis.rcItem = CRect(0, 0, canvas.w, canvas.h);
        b.DrawItem(&dis);
    }
};

TEST_F(ButtonsTest, MultiSliceButtonComposesItsFacesAtTheTextsWidth) {
    CGUIButtonML& b = dlg.slices;
    // The low four bits of the style hold the button type.
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), b.GetStyle() & 0xF);
    EXPECT_EQ(CSize(75, 26), SizeOf(b));  // "OK" is short: 5 + 5 + 13 x 5, the face's height
    EXPECT_EQ(75, b.GetComputedWidth());
    for (int face = 0; face < CGUIButtonBase::FACE_COUNT; ++face) {
        ASSERT_NE(nullptr, b.GetFace(face)) << face;
        BITMAP bm = {};
        ::GetObjectW(b.GetFace(face), sizeof(bm), &bm);
        EXPECT_EQ(75, bm.bmWidth);
        EXPECT_EQ(26, bm.bmHeight);
    }
    // The window is cut to the mask's rounded corners.
    HRGN rgn = ::CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that must already exist, and returns ERROR when the window
    // has none. The copy belongs to the test, which deletes it below.
    ASSERT_NE(ERROR, b.GetWindowRgn(rgn));
    EXPECT_FALSE(::PtInRegion(rgn, 0, 0));
    EXPECT_TRUE(::PtInRegion(rgn, 37, 13));
    // Column 74 is the last one of a 75 pixel wide button; at half height the rounded corners do
    // not reach it.
    EXPECT_TRUE(::PtInRegion(rgn, 74, 13));
    ::DeleteObject(rgn);
    EXPECT_EQ(CSize(75, 26), b.GetLayoutRect().Size());

    // A longer text grows by whole middle strips.
    ASSERT_TRUE(b.SetText(L"A considerably longer button text"));
    CSize size = SizeOf(b);
    EXPECT_GT(size.cx, 75);
    // Taking off the two 5 pixel ends must leave a multiple of the 5 pixel middle strip.
    EXPECT_EQ(0, (size.cx - 10) % 5);
    EXPECT_EQ(26, size.cy);
}

TEST_F(ButtonsTest, WidthSnapping) {
    CGUIButtonML& b = dlg.noSlices;
    // Expected widths are at least 75 and are rounded up to the ends plus whole middle strips.
    // With 5, 5, 5 a width of 76 leaves 66 for the middle, so 14 strips give 80. With 4, 7, 6 a
    // width of 75 leaves 65, so 10 strips give 80. A middle of 0 means no rounding, so 76 stays
    // 76. Ends of 30 and 50 already exceed 75, yet one strip is still added, giving 85.
    struct Case {
        WORD left, mid, right;
        int width, snapped;
    } cases[] = {
        {5, 5, 5, 62, 75},   {5, 5, 5, 75, 75},  {5, 5, 5, 76, 80}, {1, 0, 1, 76, 76},
        {1, 0, 1, 10, 75},   {4, 7, 6, 75, 80},  {5, 5, 5, 200, 200}, {30, 5, 50, 10, 85},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(b.SetSlices(c.left, c.mid, c.right));
        EXPECT_EQ(c.snapped, b.SnapWidth(c.width)) << c.left << "," << c.mid << "," << c.right << " " << c.width;
    }
    // Refused slices must leave the old ones in place: 30 is the left slice of the last case
    // above.
    EXPECT_FALSE(b.SetSlices(0, 0, 0));
    EXPECT_EQ(30, b.GetLeftSlice());
}

TEST_F(ButtonsTest, WithoutSlicesTheButtonIsSizedToItsTextAndDrawnPlain) {
    CGUIButtonML& b = dlg.noSlices;
    // The face and mask ids are kept although no face image was composed, so a null face does not
    // mean that its id is unset.
    for (int face = 0; face < CGUIButtonBase::FACE_COUNT; ++face) EXPECT_EQ(nullptr, b.GetFace(face));
    EXPECT_EQ(404u, b.GetFaceID(CGUIButtonBase::FACE_UP));
    EXPECT_EQ(401u, b.GetFaceID(CGUIButtonBase::FACE_DOWN));
    EXPECT_EQ(403u, b.GetFaceID(CGUIButtonBase::FACE_OVER));
    EXPECT_EQ(405u, b.GetMaskID());
    CSize size = SizeOf(b);
    EXPECT_EQ(75, size.cx);
    EXPECT_EQ(24, size.cy);
    Canvas canvas(75, 24);
    Draw(b, canvas);
    // This point is near the top edge, at half the width, and shows the system face colour instead
    // of a bitmap.
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), canvas.at(37, 3));
}

TEST_F(ButtonsTest, BitmapButtonTakesTheSizeOfItsFacesAndDrawsNoText) {
    CGUIBitmapButton& b = dlg.faces;
    EXPECT_EQ(CSize(15, 26), SizeOf(b));
    EXPECT_FALSE(b.GetShowText());
    EXPECT_FALSE(b.GetDrawFocus());
    EXPECT_EQ(402u, b.GetFaceID(CGUIButtonBase::FACE_DEFAULT));
    // A call with a zero id fails as a whole, and the default face set before it stays.
    EXPECT_FALSE(b.SetBitmaps(404, 0, 403, 402, 404));
    EXPECT_EQ(402u, b.GetFaceID(CGUIButtonBase::FACE_DEFAULT));
    EXPECT_FALSE(b.SetMask(0));

    // Faces by state: up, hot (over), pressed (down); outside the mask the background stays.
    const int cx = 7, cy = 13;
    // The rows run in order on one button, so each state builds on the one before: the press
    // arrives while the button is already hot. Message 0 sends nothing and tests the untouched
    // button.
    struct Case {
        UINT message;
        UINT face;
    } cases[] = {{0, 404}, {WM_MOUSEMOVE, 403}, {WM_LBUTTONDOWN, 401}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        if (c.message != 0) b.SendMessage(c.message, c.message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(5, 5));
        Canvas canvas(15, 26);
        // The focus flag is passed although this button has focus drawing turned off; the sampled
        // pixel must still match the bitmap.
        Draw(b, canvas, ODS_FOCUS);
        EXPECT_EQ(BitmapPixel(c.face, cx, cy), canvas.at(cx, cy));
        EXPECT_EQ(kSentinel, canvas.at(0, 0));
    }
    // Ends the press begun by the last row; the click is counted on release.
    b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(1, dlg.clicks[1012]);
}

TEST_F(ButtonsTest, StatesFromMouseAndKeys) {
    CGUIButtonML& b = dlg.slices;
    // Each step starts from the state the previous one left, so reordering rows changes the
    // expected results. Releasing the mouse gives the normal state, not hot, and releasing the
    // space bar gives normal, not focused, although no leave or kill-focus message has come yet.
    struct Step {
        UINT message;
        WPARAM wParam;
        UINT state;
        BOOL pressed;
    } steps[] = {
        {WM_MOUSEMOVE, 0, CGUIButtonBase::STATE_HOT, FALSE},
        {WM_LBUTTONDOWN, MK_LBUTTON, CGUIButtonBase::STATE_PRESSED, TRUE},
        {WM_LBUTTONUP, 0, CGUIButtonBase::STATE_NORMAL, FALSE},
        {WM_MOUSELEAVE, 0, CGUIButtonBase::STATE_NORMAL, FALSE},
        {WM_SETFOCUS, 0, CGUIButtonBase::STATE_FOCUSED, FALSE},
        {WM_KEYDOWN, VK_SPACE, CGUIButtonBase::STATE_PRESSED, TRUE},
        {WM_KEYUP, VK_SPACE, CGUIButtonBase::STATE_NORMAL, FALSE},
        {WM_KILLFOCUS, 0, CGUIButtonBase::STATE_NORMAL, FALSE},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message);
        b.SendMessage(s.message, s.wParam, MAKELPARAM(10, 10));
        EXPECT_EQ(s.state, b.GetState());
        EXPECT_EQ(s.pressed, b.IsPressed());
    }
    // Pressed while the mouse comes in: the pressed state.
    b.SendMessage(WM_MOUSELEAVE);
    b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // A move would make an idle button hot, but must not replace the pressed state.
    b.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(11, 10));
    EXPECT_EQ(static_cast<UINT>(CGUIButtonBase::STATE_PRESSED), b.GetState());
    b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(3, dlg.clicks[1010]);  // two clicks and the space bar
}

TEST_F(ButtonsTest, DoubleClickGivesTwoPresses) {
    CGUIButtonML& b = dlg.cancel;
    LPARAM at = MAKELPARAM(10, 10);
    b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    b.SendMessage(WM_LBUTTONUP, 0, at);
    // Windows sends the second press of a double click as this message instead of another
    // WM_LBUTTONDOWN. The button has to treat it as a press, or the second release would give no
    // click.
    b.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    EXPECT_TRUE(b.IsPressed());
    b.SendMessage(WM_LBUTTONUP, 0, at);
    EXPECT_EQ(2, dlg.clicks[IDCANCEL]);
}

TEST_F(ButtonsTest, PlainFaceEdgesAndEmbossedDisabledText) {
    CGUIBitmapButton& b = dlg.plain;  // BS_FLAT, no faces
    EXPECT_TRUE(b.GetShowText());
    CSize size = SizeOf(b);
    {
        Canvas canvas(size.cx, size.cy);
        Draw(b, canvas);
        EXPECT_EQ(RGB(0, 0, 128), canvas.at(0, 0));  // flat: a frame in the shade colour
        EXPECT_EQ(RGB(250, 240, 200), canvas.at(2, 2));
        // Black pixels stand for the enabled text; a count is used because their exact places
        // depend on the font.
        EXPECT_GT(canvas.count(RGB(0, 0, 0)), 5);
    }
    b.EnableWindow(FALSE);
    Canvas canvas(size.cx, size.cy);
    Draw(b, canvas);
    // Disabled text must lose its black completely and appear in the two system colours instead.
    EXPECT_EQ(0, canvas.count(RGB(0, 0, 0)));
    EXPECT_GT(canvas.count(::GetSysColor(COLOR_GRAYTEXT)), 5);
    EXPECT_GT(canvas.count(::GetSysColor(COLOR_HIGHLIGHTTEXT)), 5);
    // The highlight lies one pixel down-right of the grey text: the lowest text row is light.
    int lowest = -1;
    // Rows are scanned downwards, so the last match is the lowest text row. Two columns on each
    // side are skipped to keep the frame out.
    for (int y = 0; y < size.cy; ++y)
        for (int x = 2; x < size.cx - 2; ++x)
            if (canvas.at(x, y) == ::GetSysColor(COLOR_GRAYTEXT) ||
                canvas.at(x, y) == ::GetSysColor(COLOR_HIGHLIGHTTEXT))
                lowest = y;
    // Stops here if no text was found, since -1 is not a row to read from.
    ASSERT_GE(lowest, 0);
    bool light = false;
    // One light pixel in the row is enough.
    for (int x = 2; x < size.cx - 2; ++x) light |= canvas.at(x, lowest) == ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    EXPECT_TRUE(light);
}

TEST_F(ButtonsTest, DefaultButtonStyleStaysOwnerDrawn) {
    EXPECT_TRUE(dlg.ok.IsDefaultButton());
    EXPECT_TRUE(dlg.ok.IsPushButton());
    EXPECT_FALSE(dlg.cancel.IsDefaultButton());
    // The dialog manager learns from this reply which button is the default, so it has to agree
    // with IsDefaultButton.
    EXPECT_NE(0u, dlg.ok.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    EXPECT_NE(0u, dlg.cancel.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);
    // The dialog manager moves the default to Cancel when it gets the focus.
    dlg.cancel.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // Both messages are needed for the move: the first makes Cancel the default and this one takes
    // it from OK.
    dlg.ok.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_TRUE(dlg.cancel.IsDefaultButton());
    EXPECT_FALSE(dlg.ok.IsDefaultButton());
    // A standard button would take the new type into its style and stop being owner-drawn. Here
    // the type bits must stay BS_OWNERDRAW, so the default state shows in IsDefaultButton and the
    // dialog code, not in the style.
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), dlg.cancel.GetStyle() & 0xF);
    EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), dlg.ok.GetStyle() & 0xF);
    EXPECT_NE(0u, dlg.cancel.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    EXPECT_NE(0u, dlg.ok.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);
}

}  // namespace
