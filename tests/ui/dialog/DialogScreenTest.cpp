// Skinned dialogs on the virtual screen: the background picture painted
// through the off-screen context (upright, at its natural size), labels
// over it, a window cut by its mask, and the program's own about and splash
// dialogs as their document describes them, kept as screenshots.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string>
#include <vector>

#include "GUIDialog.h"
#include "GUIPicture.h"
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

// Compared with exact equality, so the picture must reach the screen unscaled and undithered.
const COLORREF kBand = RGB(27, 58, 92), kBody = RGB(236, 242, 248), kMarker = RGB(240, 180, 60);

// UpdateWindow paints the dialog at once; the 600 ms of pumping lets its controls and the queued
// messages finish before pixels are read.
void ShowAndSettle(CWnd& wnd) {
    wnd.ShowWindow(SW_SHOW);
    wnd.UpdateWindow();
    PumpFor(600);
}

// The picture as it draws itself, for comparison with the screen.
class Reference {
public:
    // Renders the picture into a memory bitmap of its natural size. A failed load is reported, but
    // the test goes on, since a constructor can't use the ASSERT macros.
    explicit Reference(UINT id) {
        EXPECT_TRUE(m_picture.LoadFromResourceId(L"GIF", static_cast<int>(id)));
        HDC screen = GetDC(nullptr);
        m_dc.Attach(CreateCompatibleDC(screen));
        CDC screenDC;
        screenDC.Attach(screen);
        m_size = m_picture.GetSize(&screenDC);
        // Made compatible with the screen, not with m_dc: a new memory context holds a one-pixel
        // monochrome bitmap, and a bitmap compatible with it would lose the colours.
        m_bitmap.CreateCompatibleBitmap(&screenDC, m_size.cx, m_size.cy);
        // The screen context is only borrowed; left attached, the CDC destructor would delete it
        // instead of leaving it to ReleaseDC.
        screenDC.Detach();
        ReleaseDC(nullptr, screen);
        m_old = m_dc.SelectObject(&m_bitmap);
        EXPECT_TRUE(m_picture.Render(&m_dc));
    }
    ~Reference() {
        // m_bitmap is destroyed after this body runs, and GDI does not delete a bitmap still
        // selected into a context, so the old one goes back first.
        m_dc.SelectObject(m_old);
        m_dc.DeleteDC();
    }
    // Gives CLR_INVALID for a point outside the picture.
    COLORREF at(int x, int y) const { return m_dc.GetPixel(x, y); }
    CSize size() const { return m_size; }

private:
    CGUIPicture m_picture;
    CDC m_dc;
    CBitmap m_bitmap;
    CBitmap* m_old = nullptr;
    CSize m_size;
};

class DialogScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(nullptr, CUTXMLParser::GetInstance());
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        CUTMLString::SetLanguage(1033);
        WaitForQuietScreen();
    }
};

TEST_F(DialogScreenTest, PictureLabelsAndControlsOfAFixtureDialog) {
    // The document has to be loaded before Create, because the dialog looks up its node while it
    // initialises.
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(951));
    CSkinTestDialog dlg(970);
    ASSERT_TRUE(dlg.Create(970));
    ShowAndSettle(dlg);

    // The picture at the client origin, upright (the marker is at the top right).
    EXPECT_EQ(kBand, ClientPixel(dlg, 2, 2));
    EXPECT_EQ(kBand, ClientPixel(dlg, 150, 40));
    // Painted upside down, the 160 rows would show row 146 here (159 - 13), far below the band.
    EXPECT_EQ(kMarker, ClientPixel(dlg, 201, 13));
    EXPECT_EQ(kMarker, ClientPixel(dlg, 222, 34));
    EXPECT_EQ(kBand, ClientPixel(dlg, 201, 37));
    EXPECT_EQ(kBody, ClientPixel(dlg, 2, 48));
    EXPECT_EQ(kBody, ClientPixel(dlg, 220, 100));
    EXPECT_EQ(kBody, ClientPixel(dlg, 239, 159));

    // The labels paint their text in their node's colour over the picture.
    CRect label;
    dlg.m_one.GetClientRect(&label);
    int text = 0;
    for (int y = 0; y < label.Height(); ++y) {
        for (int x = 0; x < label.Width(); ++x) {
            CPoint p(x, y);
            dlg.m_one.ClientToScreen(&p);
            COLORREF c = ScreenPixel(p.x, p.y);
            // Only pixels of exactly the text colour count; smoothed glyph edges are blends and
            // are missed, so the test asks for a modest minimum and not an exact number.
            if (c == dlg.m_one.GetTxtColor()) ++text;
        }
    }
    EXPECT_GT(text, 10);
    // The loop used whatever colour the label reports; this ties that colour to the expected one.
    EXPECT_EQ(RGB(150, 30, 30), dlg.m_one.GetTxtColor());
    EXPECT_GE(dlg.m_drawn.drawCalls, 1);
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-dialog-fixture").empty());
    dlg.DestroyWindow();
    // Lets the screen behind the closed dialog repaint before another test samples it.
    PumpFor(100);
}

TEST_F(DialogScreenTest, MaskedDialogShowsWhatLiesBehindItsCorners) {
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(951));
    CSkinTestDialog dlg(972);
    dlg.autoRegister = false;
    ASSERT_TRUE(dlg.Create(972));
    CRect window;
    dlg.GetWindowRect(&window);
    // Sampled before the dialog is shown, as the reference for its cut corners. Right and bottom
    // are exclusive, so right - 3 is the third pixel from the edge, just as left + 2 is.
    COLORREF underTopLeft = ScreenPixel(window.left + 2, window.top + 2);
    COLORREF underBottomRight = ScreenPixel(window.right - 3, window.bottom - 3);
    ShowAndSettle(dlg);
    // Makes the windows behind repaint immediately, so the corners hold current pixels and not
    // leftovers from showing the dialog.
    RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(300);
    EXPECT_EQ(underTopLeft, ScreenPixel(window.left + 2, window.top + 2));
    EXPECT_EQ(underBottomRight, ScreenPixel(window.right - 3, window.bottom - 3));
    EXPECT_EQ(kBand, ClientPixel(dlg, 20, 10));
    EXPECT_EQ(kMarker, ClientPixel(dlg, 210, 20));
    EXPECT_EQ(kBody, ClientPixel(dlg, 120, 100));
    dlg.DestroyWindow();
    PumpFor(100);
}

// The program's about dialog as its document describes it.
class CAboutSkinDialog : public CGUIDialog {
public:
    CAboutSkinDialog() : CGUIDialog(IDD_ABOUT) {}
    CSkinTestLabel m_version, m_versionNumber, m_firmwareHeader, m_firmware, m_copyright;
    CSkinTestButton m_ok;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CGUIDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_STATIC_APP_VERSION, m_version);
        DDX_Control(pDX, IDC_STATIC_APP_VERSION_NUM, m_versionNumber);
        DDX_Control(pDX, IDC_STATIC_FIRMWARE_VERSION_HEADER, m_firmwareHeader);
        DDX_Control(pDX, IDC_STATIC_FIRMWARE_VERSION, m_firmware);
        DDX_Control(pDX, IDC_STATIC_COPYRIGHT, m_copyright);
        DDX_Control(pDX, IDOK, m_ok);
    }
    BOOL OnInitDialog() override {
        // Has to come first: the data exchange during base initialisation attaches the members to
        // their windows, and RegisterControl refuses an object without a window.
        CGUIDialog::OnInitDialog();
        RegisterControl(&m_version, &m_version, IDC_STATIC_APP_VERSION, L"IDC_STATIC_APP_VERSION");
        RegisterControl(&m_versionNumber, &m_versionNumber, IDC_STATIC_APP_VERSION_NUM, L"IDC_STATIC_APP_VERSION_NUM");
        RegisterControl(&m_copyright, &m_copyright, IDC_STATIC_COPYRIGHT, L"IDC_STATIC_COPYRIGHT");
        RegisterControl(&m_firmwareHeader, &m_firmwareHeader, IDC_STATIC_FIRMWARE_VERSION_HEADER,
                        L"IDC_STATIC_FIRMWARE_VERSION_HEADER");
        RegisterControl(&m_firmware, &m_firmware, IDC_STATIC_FIRMWARE_VERSION, L"IDC_STATIC_FIRMWARE_VERSION");
        RegisterControl(&m_ok, &m_ok, IDOK, L"IDOK");
        // Set after registration, which already writes the text a control's node names and could
        // otherwise replace these.
        m_versionNumber.SetWindowText(L"1.0.0.1");
        m_firmware.SetWindowText(L"5.12");
        m_copyright.SetWindowText(L"Copyright (C) 2008-2024 Quillhaven Developers. All rights reserved.");
        // Runs once all controls are registered, because a control's position may refer to another
        // control.
        ApplyControlProperties();
        CenterWindow();
        return TRUE;
    }
};

TEST_F(DialogScreenTest, TheProgramsAboutDialog) {
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    Reference picture(IDR_GIF_CONFIRM);
    CAboutSkinDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_ABOUT));
    ShowAndSettle(dlg);
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(picture.size(), client.Size());
    // The CString returned by the lambda lives until the end of the whole expression, so the
    // characters compared stay valid.
    EXPECT_STREQ(CUTMLString::GetString(49), [&] {
        CString caption;
        dlg.GetWindowText(caption);
        return caption;
    }());
    // Away from the controls the screen shows the picture itself.
    for (CPoint p : {CPoint(200, 10), CPoint(5, 45), CPoint(390, 60), CPoint(5, 190), CPoint(200, 175)})
        EXPECT_EQ(picture.at(p.x, p.y), ClientPixel(dlg, p.x, p.y)) << p.x << "," << p.y;
    // The labels sit where the document puts them.
    CRect header;
    dlg.m_version.GetWindowRect(&header);
    dlg.ScreenToClient(&header);
    // 150 by 14 pixels, relative to the client origin and not to the screen.
    EXPECT_EQ(CRect(24, 68, 174, 82), header);
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-dialog-about").empty());
    dlg.DestroyWindow();
    PumpFor(100);
}

TEST_F(DialogScreenTest, TheProgramsSplash) {
    ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    Reference picture(IDR_GIF_SPLASH);
    CGUIDialog dlg(IDD_SPLASH);
    ASSERT_TRUE(dlg.Create(IDD_SPLASH));
    // A plain CGUIDialog has no OnInitDialog override here to call this, so the test does.
    dlg.ApplyControlProperties();
    ShowAndSettle(dlg);
    CRect client;
    dlg.GetClientRect(&client);
    EXPECT_EQ(picture.size(), client.Size());
    for (CPoint p : {CPoint(10, 10), CPoint(180, 100), CPoint(300, 150), CPoint(359, 199)})
        EXPECT_EQ(picture.at(p.x, p.y), ClientPixel(dlg, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-dialog-splash").empty());
    dlg.DestroyWindow();
    PumpFor(100);
}

}  // namespace
