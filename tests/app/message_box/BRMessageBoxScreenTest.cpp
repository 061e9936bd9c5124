// The application's message box on the virtual screen: the button bar in the
// document's colour under the buttons, the icon at its place, and a
// screenshot in English and in German.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string>

#include "BRMessageBox.h"
#include "BoxWatcher.h"
#include "TestSupport.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace {

// Opens the real message box, lets it paint, and then reads colours from the screen itself. The
// box blocks the test, so a watcher starts a timer on it, and the timer's callback takes the
// measurements and the screenshot before pressing a button. A timer callback has no parameter for
// the test's own data, so the box, the file name and the results travel through this global, which
// is reset for each language.
struct Shown {
    std::wstring shot;
    COLORREF barLeft = CLR_INVALID, barRight = CLR_INVALID, aboveBar = CLR_INVALID;
    bool iconDrawn = false;
    bool buttonAboveBar = false;
    CBRMessageBox* box = nullptr;
    std::wstring name;
} g_shown;

// Reads from the screen's device context, so it sees what is really displayed, child windows
// included. The coordinates are relative to the client area.
COLORREF ScreenPixel(HWND hWnd, int x, int y) {
    POINT p = {x, y};
    ::ClientToScreen(hWnd, &p);
    HDC hdc = ::GetDC(nullptr);
    COLORREF c = ::GetPixel(hdc, p.x, p.y);
    ::ReleaseDC(nullptr, hdc);
    return c;
}

void CALLBACK OnShown(HWND hWnd, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(hWnd, id);
    CBRMessageBox& box = *g_shown.box;
    CRect client;
    box.GetClientRect(&client);
    // The bar fills the bottom of the client area. With a height of 200 and a bar of 34 it starts
    // at 166, and the samples are taken at y 198, 167 and 164.
    const int barTop = client.bottom - box.GetBarHeight();
    g_shown.barLeft = ScreenPixel(hWnd, 2, client.bottom - 2);
    g_shown.barRight = ScreenPixel(hWnd, client.right - 3, barTop + 1);
    g_shown.aboveBar = ScreenPixel(hWnd, 2, barTop - 2);
    // Something other than the background inside the icon's cell.
    for (int y = 0; y < 32 && !g_shown.iconDrawn; ++y)
        for (int x = 0; x < 32 && !g_shown.iconDrawn; ++x)
            g_shown.iconDrawn = ScreenPixel(hWnd, box.GetIconX() + x, box.GetIconY() + y) != RGB(236, 242, 236);
    CRect button;
    box.GetButton(1).GetWindowRect(&button);
    box.ScreenToClient(&button);
    // The button may start up to 12 pixels above the bar but must end inside the client area.
    g_shown.buttonAboveBar = button.top >= barTop - 12 && button.bottom <= client.bottom;
    g_shown.shot = qh::test::takeScreenshot(g_shown.name);
    // Pressed last, since this ends the box and the measurements need its window.
    CBoxWatcher::Press(box, 2);
}

class BRMessageBoxScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    }
};

TEST_F(BRMessageBoxScreenTest, BarIconAndScreenshotsInTwoLanguages) {
    struct Case {
        LANGID language;
        const wchar_t* name;
        const wchar_t* cancel;
    } cases[] = {{1033, L"app-message-box-en", L"Cancel"}, {1031, L"app-message-box-de", L"Abbrechen"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_EQ(c.language, CUTMLString::SetLanguage(c.language));
        // Clears the previous language's results, so that they cannot satisfy the checks below.
        g_shown = Shown();
        g_shown.name = c.name;
        CBoxWatcher watcher([](CBRMessageBox& box) {
            // The 700 ms give the box time to paint; reading pixels at once could catch an
            // unfinished window.
            g_shown.box = &box;
            ::SetTimer(box.m_hWnd, 77, 700, &OnShown);
        });
        EXPECT_EQ(2, BRMessageBox(nullptr, IDS_DEVICE_REMOVED, 0x102));
        EXPECT_STREQ(c.cancel, (LPCWSTR)watcher.seen.buttonTexts[1]);
        EXPECT_EQ(RGB(215, 215, 215), g_shown.barLeft);
        EXPECT_EQ(RGB(215, 215, 215), g_shown.barRight);
        EXPECT_EQ(RGB(236, 242, 236), g_shown.aboveBar);
        EXPECT_TRUE(g_shown.iconDrawn);
        EXPECT_TRUE(g_shown.buttonAboveBar);
        EXPECT_FALSE(g_shown.shot.empty());
    }
}

}  // namespace
