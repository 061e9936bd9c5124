// A skinned dialog of edits, a combo box, progress bars and a slider on the
// virtual screen: the colours each control paints itself with, read back
// from the screen, and a screenshot of the whole dialog.
#include <gtest/gtest.h>

#include <afxcmn.h>
#include <afxwin.h>

#include <cstdlib>

#include "GUIComboBox.h"
#include "GUIDialog.h"
#include "GUIEdit.h"
#include "GUIPicture.h"
#include "GUIProgress.h"
#include "GUISlider.h"
#include "SkinTestControls.h"
#include "TestSupport.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/ScreenReading.h"

namespace {

using qh::uitest::ClientPixel;
using qh::uitest::PumpFor;
using qh::uitest::ScreenPixel;
using qh::uitest::WaitForQuietScreen;

const COLORREF kBar = RGB(96, 156, 222), kBarEnd = RGB(200, 225, 250), kFrame = RGB(120, 140, 165);
const COLORREF kReadOnlyBack = RGB(232, 236, 242), kReadOnlyText = RGB(70, 80, 95);
const COLORREF kFieldFrame = RGB(46, 110, 190);

class CControlsDialog : public CGUIDialog {
public:
    CControlsDialog() : CGUIDialog(980) {}

    CSkinTestLabel m_labels[5];
    CGUIEdit m_password, m_confirm, m_hint;
    CGUIComboBox m_language;
    CGUIProgress m_solid, m_gradient, m_drive;
    CGUISlider m_slider;
    CSkinTestButton m_ok, m_cancel;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CGUIDialog::DoDataExchange(pDX);
        for (int i = 0; i < 5; ++i) DDX_Control(pDX, 1001 + i, m_labels[i]);
        DDX_Control(pDX, 1011, m_password);
        DDX_Control(pDX, 1012, m_confirm);
        DDX_Control(pDX, 1013, m_hint);
        DDX_Control(pDX, 1014, m_language);
        DDX_Control(pDX, 1015, m_solid);
        DDX_Control(pDX, 1016, m_gradient);
        DDX_Control(pDX, 1017, m_drive);
        DDX_Control(pDX, 1018, m_slider);
        DDX_Control(pDX, IDOK, m_ok);
        DDX_Control(pDX, IDCANCEL, m_cancel);
    }
    BOOL OnInitDialog() override {
        CGUIDialog::OnInitDialog();
        for (int i = 0; i < 5; ++i) RegisterControl(&m_labels[i], &m_labels[i], 1001 + i);
        RegisterControl(&m_password, &m_password, 1011);
        RegisterControl(&m_confirm, &m_confirm, 1012);
        RegisterControl(&m_hint, &m_hint, 1013);
        RegisterControl(&m_language, &m_language, 1014);
        RegisterControl(&m_solid, &m_solid, 1015);
        RegisterControl(&m_gradient, &m_gradient, 1016);
        RegisterControl(&m_drive, &m_drive, 1017);
        RegisterControl(&m_slider, &m_slider, 1018);
        RegisterControl(&m_ok, &m_ok, IDOK);
        RegisterControl(&m_cancel, &m_cancel, IDCANCEL);
        ApplyControlProperties();

        m_password.SetText(L"secret");
        m_confirm.SetText(L"secret");
        m_confirm.SetFrameBrush(kFieldFrame);
        m_hint.SetColors(kReadOnlyBack, kReadOnlyText);
        m_hint.SetText(L"The name of my first boat");
        m_language.AddItem(L"English", 1033);
        m_language.AddItem(L"Deutsch", 1031);
        m_language.AddItem(L"Fran\u00e7ais", 1036);
        m_language.SetCurSel(m_language.FindStringExact(-1, L"English"));

        m_solid.SetRange32(0, 100);
        m_solid.SetPos(50);
        m_solid.SetColors(kBar, kBarEnd, RGB(255, 255, 255), kFrame, FALSE);
        m_solid.SetBorder(TRUE);
        m_solid.SetTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        m_solid.ShowText(TRUE);
        m_gradient.SetRange32(10, 110);
        m_gradient.SetPos(85);
        m_gradient.SetColors(kBar, kBarEnd, RGB(255, 255, 255), kFrame, TRUE);
        m_gradient.SetBorder(TRUE);
        m_drive.SetRange32(0, 107);
        m_drive.SetPos(40);
        m_drive.SetPictures(IDR_GIF_DEVICE, IDR_GIF_DEVICE_ZONE, L"GIF");
        m_slider.SetRange(0, 107, TRUE);
        m_slider.SetPos(40);
        // The caret at the end of the password, nothing selected.
        GotoDlgCtrl(&m_password);
        m_password.SetSel(6, 6);
        return FALSE;
    }
};

class ControlsScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        ASSERT_NE(nullptr, CUTXMLParser::GetInstance());
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        CUTMLString::SetLanguage(1033);
        WaitForQuietScreen();
    }
};

TEST_F(ControlsScreenTest, DialogOfEditsComboProgressBarsAndSlider) {
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(963));
    CControlsDialog dlg;
    ASSERT_TRUE(dlg.Create(980));
    dlg.CenterWindow();
    dlg.ShowWindow(SW_SHOW);
    dlg.UpdateWindow();
    PumpFor(800);

    // Edits: their own background; the framed one has its frame one pixel
    // outside its client area; the read-only one its read-only colours.
    CRect rc;
    dlg.m_password.GetClientRect(&rc);
    EXPECT_EQ(RGB(255, 255, 255), ClientPixel(dlg.m_password, rc.right - 3, rc.bottom - 3));
    dlg.m_confirm.GetClientRect(&rc);
    EXPECT_EQ(RGB(255, 255, 240), ClientPixel(dlg.m_confirm, rc.right - 3, rc.bottom - 3));
    EXPECT_EQ(kFieldFrame, ClientPixel(dlg.m_confirm, -1, -1));
    EXPECT_EQ(kFieldFrame, ClientPixel(dlg.m_confirm, rc.right, rc.bottom));
    EXPECT_EQ(kFieldFrame, ClientPixel(dlg.m_confirm, rc.right / 2, -1));
    EXPECT_NE(kFieldFrame, ClientPixel(dlg.m_password, -1, -1));
    dlg.m_hint.GetClientRect(&rc);
    EXPECT_EQ(kReadOnlyBack, ClientPixel(dlg.m_hint, rc.right - 3, rc.bottom - 3));
    // The password is hidden: its field shows as many mask characters.
    CString text;
    dlg.m_password.GetWindowText(text);
    EXPECT_STREQ(L"secret", text);
    EXPECT_NE(L'\0', dlg.m_password.GetPasswordChar());

    // Solid bar: framed, half filled, the percentage over it.
    dlg.m_solid.GetClientRect(&rc);
    EXPECT_EQ(kFrame, ClientPixel(dlg.m_solid, 0, 0));
    EXPECT_EQ(kBar, ClientPixel(dlg.m_solid, 4, rc.Height() / 2));
    EXPECT_EQ(RGB(255, 255, 255), ClientPixel(dlg.m_solid, rc.right - 4, rc.Height() / 2));
    EXPECT_STREQ(L"50 %", dlg.m_solid.GetBarText());
    // Gradient bar: 75 % filled, the bar colour at the top of the fill and
    // the end colour across its middle.
    dlg.m_gradient.GetClientRect(&rc);
    int inner = rc.Width() - 2;
    int filled = (inner * 3 + 2) / 4;
    EXPECT_EQ(kBar, ClientPixel(dlg.m_gradient, 2, 1));
    EXPECT_EQ(kBarEnd, ClientPixel(dlg.m_gradient, 2, 1 + (rc.Height() - 2) / 2));
    EXPECT_EQ(RGB(255, 255, 255), ClientPixel(dlg.m_gradient, 1 + filled + 2, rc.Height() / 2));

    // Drive: the zone picture over the top 40 / 107 of the device picture.
    CGUIPicture device, zone;
    ASSERT_TRUE(device.LoadFromResourceId(L"GIF", IDR_GIF_DEVICE));
    ASSERT_TRUE(zone.LoadFromResourceId(L"GIF", IDR_GIF_DEVICE_ZONE));
    dlg.m_drive.GetClientRect(&rc);
    CSize natural = device.GetSize(dlg.m_drive.GetDC());
    EXPECT_EQ(natural, rc.Size());
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), rc.Width(), -rc.Height() * 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP both = CreateDIBSection(memory.GetSafeHdc(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory.GetSafeHdc(), both);
    device.Render(&memory, 0, 0, rc.Width(), rc.Height());
    zone.Render(&memory, 0, rc.Height(), rc.Width(), rc.Height());
    const int boundary = (2 * 40 * rc.Height() + 107) / (2 * 107);
    int wrong = 0;
    for (int y = 2; y < rc.Height() - 2; y += 3) {
        if (std::abs(y - boundary) <= 1) continue;
        for (int x = 2; x < rc.Width() - 2; x += 3) {
            COLORREF expected = y < boundary ? memory.GetPixel(x, rc.Height() + y) : memory.GetPixel(x, y);
            if (ClientPixel(dlg.m_drive, x, y) != expected) ++wrong;
        }
    }
    SelectObject(memory.GetSafeHdc(), old);
    DeleteObject(both);
    EXPECT_EQ(0, wrong);

    EXPECT_EQ(40, dlg.m_slider.GetPos());
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-controls-dialog").empty());

    // The dropped list takes the combo's colours from its own list window.
    // The list selects the item the cursor passes over, and the previous
    // program on this screen may have left the cursor anywhere: it rests
    // beside the combo, outside the list whether that drops down or up, and
    // the selection is put back once the list is down.
    CRect combo;
    dlg.m_language.GetWindowRect(&combo);
    SetCursorPos(combo.right + 10, combo.CenterPoint().y);
    dlg.m_language.SetBkColor(RGB(236, 244, 255));
    dlg.m_language.ShowDropDown(TRUE);
    PumpFor(500);
    ASSERT_TRUE(dlg.m_language.GetDroppedState());
    CWnd* list = CWnd::FromHandle(dlg.m_language.GetListWnd());
    CRect dropped;
    list->GetWindowRect(&dropped);
    POINT cursor = {};
    GetCursorPos(&cursor);
    ASSERT_FALSE(PtInRect(&dropped, cursor)) << "the cursor is over the dropped list";
    const int english = dlg.m_language.FindStringExact(-1, L"English");
    dlg.m_language.SetCurSel(english);
    PumpFor(100);
    list->GetClientRect(&rc);
    const LRESULT row = ::SendMessageW(list->GetSafeHwnd(), LB_ITEMFROMPOINT, 0, MAKELPARAM(rc.right - 4, rc.bottom - 3));
    ASSERT_NE(english, static_cast<int>(LOWORD(row))) << "the pixel read is in the selected row";
    EXPECT_EQ(RGB(236, 244, 255), ClientPixel(*list, rc.right - 4, rc.bottom - 3));
    // (No screenshot of it: the X capture does not show the dropped list's window.)
    dlg.m_language.ShowDropDown(FALSE);
    dlg.DestroyWindow();
    PumpFor(100);
}

}  // namespace
