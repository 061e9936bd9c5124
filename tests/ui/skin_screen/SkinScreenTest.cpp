// Skinned labels, buttons and check boxes over a dialog picture, and a
// message box, on the virtual screen: pixels read back and screenshots kept.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "GUIBitmap.h"
#include "GUIBitmapButton.h"
#include "GUIButtonML.h"
#include "GUICheckBox.h"
#include "GUIDialog.h"
#include "GUILabel.h"
#include "GUIMessageBox.h"
#include "TestSupport.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/ScreenReading.h"

namespace {

using qh::uitest::BitmapPixel;
using qh::uitest::ClientPixel;
using qh::uitest::PumpFor;

// Binds ten controls of dialog template 981 to skinned members. DoDataExchange attaches the
// windows and OnInitDialog then registers them and applies their properties, in that order.
class CSkinDialog : public CGUIDialog {
public:
    CSkinDialog() : CGUIDialog(981) {}
    CGUILabel title, text, gradient, shade, faceText;
    CGUICheckBox check, toggle;
    CGUIBitmapButton flat;
    CGUIButtonML ok, cancel;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CGUIDialog::DoDataExchange(pDX);
        DDX_Control(pDX, 1001, title);
        DDX_Control(pDX, 1002, text);
        DDX_Control(pDX, 1003, gradient);
        DDX_Control(pDX, 1005, shade);
        DDX_Control(pDX, 1023, faceText);
        DDX_Control(pDX, 1020, check);
        DDX_Control(pDX, 1021, toggle);
        DDX_Control(pDX, 1013, flat);
        DDX_Control(pDX, IDOK, ok);
        DDX_Control(pDX, IDCANCEL, cancel);
    }
    BOOL OnInitDialog() override {
        // Has to come first: MFC runs DoDataExchange from the base initialisation, and until then
        // the members have no window to register.
        CGUIDialog::OnInitDialog();
        // The same object is listed as a window and as a skin element because the two base class
        // pointers can hold different addresses; the compiler converts each one here.
        struct {
            CWnd* wnd;
            CGUIElement* element;
            UINT id;
        } controls[] = {{&title, &title, 1001},       {&text, &text, 1002},     {&gradient, &gradient, 1003},
                        {&shade, &shade, 1005},       {&faceText, &faceText, 1023}, {&check, &check, 1020},
                        {&toggle, &toggle, 1021},     {&flat, &flat, 1013},     {&ok, &ok, IDOK},
                        {&cancel, &cancel, IDCANCEL}};
        for (auto& c : controls) RegisterControl(c.wnd, c.element, c.id);
        ApplyControlProperties();
        return TRUE;
    }
};

class SkinScreenTest : public ::testing::Test {
protected:
    // Runs once for the suite, before any dialog is built, and fixes the language to US English.
    static void SetUpTestSuite() {
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        CUTMLString::SetLanguage(1033);
    }
};

TEST_F(SkinScreenTest, ControlsOverTheDialogPicture) {
    // Loaded before Create, because OnInitDialog runs inside Create and applies the control
    // properties there.
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(961));
    CSkinDialog dlg;
    ASSERT_TRUE(dlg.Create(981));
    dlg.check.SetCheck(TRUE);
    ::SetCursorPos(0, 0);  // no control under the mouse
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    // Leaves time for the paint messages to be handled and to reach the screen before pixels are
    // read.
    PumpFor(600);

    // The multi-slice button shows its up face's middle strip, the gradient
    // label starts in its left colour, the toggle shows its unchecked face.
    CRect ok;
    dlg.ok.GetWindowRect(&ok);
    // Window rectangles are in screen coordinates, while ClientPixel is given positions inside the
    // dialog.
    dlg.ScreenToClient(&ok);
    // Column 37 of the button must match column 7 of the picture, because the middle strip fills
    // the width; column 0 on the next line maps to column 0.
    EXPECT_EQ(BitmapPixel(404, 7, 20), ClientPixel(dlg, ok.left + 37, ok.top + 20));
    EXPECT_EQ(BitmapPixel(404, 0, 13), ClientPixel(dlg, ok.left, ok.top + 13));
    CRect gradient;
    dlg.gradient.GetWindowRect(&gradient);
    dlg.ScreenToClient(&gradient);
    // The bottom edge is exclusive, so the last row of the label is bottom - 1.
    EXPECT_EQ(RGB(60, 125, 192), ClientPixel(dlg, gradient.left, gradient.bottom - 1));
    CRect toggle;
    dlg.toggle.GetWindowRect(&toggle);
    dlg.ScreenToClient(&toggle);
    // The pixel offsets (8, 3) match those in the picture only if the control has exactly this
    // size.
    EXPECT_EQ(CSize(16, 16), toggle.Size());
    EXPECT_EQ(BitmapPixel(408, 8, 3), ClientPixel(dlg, toggle.left + 8, toggle.top + 3));
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-skin-controls").empty());

    // Hot and pressed faces of the button; the toggle checked.
    dlg.ok.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
    dlg.toggle.SetCheck(TRUE);
    PumpFor(300);
    EXPECT_EQ(BitmapPixel(401, 7, 20), ClientPixel(dlg, ok.left + 37, ok.top + 20));
    EXPECT_EQ(BitmapPixel(406, 8, 3), ClientPixel(dlg, toggle.left + 8, toggle.top + 3));
    // The point (-50, -50) lies outside the button, so the press ends without a click on OK.
    dlg.ok.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-50, -50));
    dlg.DestroyWindow();
    PumpFor(100);
}

// DoModal blocks the test, so the box examines itself: a timer reads the pixels, takes the
// screenshot and presses a button, and the test checks the stored results afterwards.
class CShotBox : public CGUIMessageBox {
public:
    // CLR_INVALID is no real colour, so a timer that never fired cannot look like a match.
    COLORREF background = CLR_INVALID;
    COLORREF iconCentre = CLR_INVALID;
    bool shot = false;

protected:
    BOOL OnInitDialog() override {
        BOOL result = CGUIMessageBox::OnInitDialog();
        ::SetTimer(m_hWnd, 1, 800, &CShotBox::OnShot);
        return result;
    }
    // A plain callback without an object pointer; the box is found through its window handle.
    static void CALLBACK OnShot(HWND hWnd, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(hWnd, id);
        // The permanent map holds just the objects attached to a window, never temporary wrappers,
        // which is what makes the cast to CShotBox valid.
        CShotBox* box = static_cast<CShotBox*>(CWnd::FromHandlePermanent(hWnd));
        box->background = ClientPixel(*box, 3, 3);
        box->iconCentre = ClientPixel(*box, 28, 28);
        box->shot = !qh::test::takeScreenshot(L"ui-skin-message-box").empty();
        // Posted and not sent, so this callback returns before the box closes. Control 1002 is the
        // second button, which makes DoModal return 2.
        box->PostMessage(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
    }
};

TEST_F(SkinScreenTest, MessageBoxWithIconAndThreeButtons) {
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    LOGFONTW lf = {};
    // A negative height asks for a character height of 11 pixels, without the internal leading.
    lf.lfHeight = -11;
    wcscpy(lf.lfFaceName, L"Tahoma");
    CGUIMessageBox::SetDefaultFont(&lf);
    CShotBox box;
    box.SetType(0x323);
    box.SetCaption(L"Quillhaven");
    box.SetMessage(L"The drive was removed while files were open.\r\nDo you want to save a copy of the open files "
                   L"on this computer before closing?");
    box.SetButtonText(1, L"Save");
    box.SetButtonText(2, L"Don't save");
    box.SetButtonText(3, L"Cancel");
    EXPECT_EQ(2, box.DoModal());
    EXPECT_TRUE(box.shot);
    EXPECT_EQ(RGB(236, 242, 236), box.background);
    // The icon's colour is not fixed by the test; it is enough that something other than the
    // background was drawn there.
    EXPECT_NE(RGB(236, 242, 236), box.iconCentre);
    // The default font is set on the class and would outlast this test, so it is put back.
    CGUIMessageBox::SetDefaultFont(nullptr);
}

}  // namespace
