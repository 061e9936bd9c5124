// What a user sees: checked on the screen's pixels and kept as screenshots.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "GUIBitmap.h"
#include "GUIGradient.h"
#include "GUIIcon.h"
#include "MemDC.h"
#include "TestSupport.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

void pumpFor(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    MSG msg;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

BOOL CALLBACK countForeignWindow(HWND wnd, LPARAM param) {
    DWORD pid = 0, shell = 0;
    GetWindowThreadProcessId(wnd, &pid);
    GetWindowThreadProcessId(GetDesktopWindow(), &shell);
    if (IsWindowVisible(wnd) && pid != GetCurrentProcessId() && pid != shell) ++*reinterpret_cast<int*>(param);
    return TRUE;
}

// Other test programs share the virtual screen: wait (at most 20 s) until
// no window of another program is shown.
void waitForQuietScreen() {
    for (int i = 0; i < 200; ++i) {
        int foreign = 0;
        EnumWindows(countForeignWindow, reinterpret_cast<LPARAM>(&foreign));
        if (foreign == 0) return;
        Sleep(100);
    }
}

COLORREF screenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

const COLORREF kTop = RGB(27, 58, 92), kTopRight = RGB(42, 111, 151);
const COLORREF kBody = RGB(248, 250, 252), kBodyBottom = RGB(214, 222, 230);
const int kWidth = 420, kHeight = 240, kBand = 64;

// Paints through the off-screen context: a horizontal gradient band, a
// vertical gradient body and the program's icon.
LRESULT CALLBACK paintedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    {
        CDC target;
        target.Attach(ps.hdc);
        CRect client;
        GetClientRect(hwnd, &client);
        {
            CMemDC mem(&target, &client);
            CGUIGradient band;
            band.SetColors(kTop, kTopRight);
            band.Draw(&mem, CRect(0, 0, client.Width(), kBand), TRUE);
            CGUIGradient body;
            body.SetColors(kBody, kBodyBottom);
            body.Draw(&mem, CRect(0, kBand, client.Width(), client.Height()), FALSE);
            CGUIIcon icon;
            icon.Load(IDI_QUILLHAVEN, 4);
            icon.Draw(&mem, 24, kBand + 24, 48, 48);
        }
        target.Detach();
    }
    EndPaint(hwnd, &ps);
    return 0;
}

// A rounded mask drawn at run time: black shape on white.
HRGN roundedRegion(int w, int h) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    RoundRect(dc, 0, 0, w, h, 48, 48);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    CGUIBitmap mask;
    mask.Attach(bmp);
    return mask.CreateRegion(TRUE, 0);
}

TEST(Screenshots, WindowPaintedThroughTheOffScreenContextWithAMaskedRegion) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = paintedProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QhPaintedWindow";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_TRUE(RegisterClassW(&wc));
    const int x = 200, y = 150;
    HWND wnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"painted", WS_POPUP, x, y, kWidth, kHeight, nullptr,
                               nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, wnd);
    waitForQuietScreen();
    // What lies under the corners before the window appears.
    COLORREF underTopLeft = screenPixel(x + 1, y + 1);
    COLORREF underBottomRight = screenPixel(x + kWidth - 2, y + kHeight - 2);
    HRGN region = roundedRegion(kWidth, kHeight);
    ASSERT_NE(nullptr, region);
    ASSERT_TRUE(SetWindowRgn(wnd, region, TRUE));  // the window owns it now
    ShowWindow(wnd, SW_SHOW);
    UpdateWindow(wnd);
    // The desktop repaints what the cut corners uncover.
    RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpFor(500);

    // The gradient as painted: first colour at the left of the band, the
    // last band's colour at its right.
    EXPECT_EQ(CGUIGradient::BandColor(kTop, kTopRight, kWidth, 30), screenPixel(x + 30, y + 30));
    EXPECT_EQ(CGUIGradient::BandColor(kTop, kTopRight, kWidth, 400), screenPixel(x + 401, y + 30));
    EXPECT_EQ(CGUIGradient::BandColor(kBody, kBodyBottom, kHeight - kBand, 100), screenPixel(x + 300, y + kBand + 100));
    // Outside the rounded region the desktop shows through.
    EXPECT_EQ(underTopLeft, screenPixel(x + 1, y + 1));
    EXPECT_EQ(underBottomRight, screenPixel(x + kWidth - 2, y + kHeight - 2));
    EXPECT_EQ(CGUIGradient::BandColor(kTop, kTopRight, kWidth, 24), screenPixel(x + 24, y + 1));
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-memdc-gradient-region").empty());
    DestroyWindow(wnd);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// The welcome dialog as the program supplies it: the template's controls and
// the string table's texts in each language, each text measured with the
// dialog's font against its control.
struct StringEntry {
    UINT id;
    LANGID language;
    const wchar_t* text;
};

const StringEntry kStrings[] = {
#include "strings_table.inc"
};

const wchar_t* sourceText(UINT id, LANGID language) {
    for (const StringEntry& e : kStrings)
        if (e.id == id && e.language == language) return e.text;
    return nullptr;
}

INT_PTR CALLBACK plainDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

std::wstring classOf(HWND wnd) {
    wchar_t name[64] = {};
    GetClassNameW(wnd, name, 64);
    return name;
}

// Width and height the text takes in the window's font, wrapped at `width`
// when `wrap` (0 width: one line).
SIZE measured(HWND wnd, const CString& text, int width, bool wrap) {
    HDC dc = GetDC(wnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, width, 0};
    DrawTextW(dc, text, text.GetLength(), &r,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(wnd, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST(Screenshots, WelcomeDialogInEachLanguage) {
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    const LANGID languages[] = {1033, 1031, 1036, 1040, 3082, 1046, 1041, 2052, 1028};
    // The controls the template gives, with their kinds.
    struct Control {
        int id;
        UINT text;
        const wchar_t* cls;
        DWORD type;  // the style's low bits that make the kind
        DWORD typeMask;
    } controls[] = {
        {IDC_STATIC_WELCOME_HEADER, IDS_WELCOME_HEADER, L"Static", SS_LEFT, SS_TYPEMASK},
        {IDC_STATIC_LANGUAGE_TEST, IDS_LANGUAGE_TEST, L"Static", SS_LEFT, SS_TYPEMASK},
        {IDC_COMBO_LANGUAGE, 0, L"ComboBox", CBS_DROPDOWNLIST, 0x3},
        {IDC_CHECK_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN, L"Button", BS_AUTOCHECKBOX, BS_TYPEMASK},
        {IDOK, IDS_OK, L"Button", BS_DEFPUSHBUTTON, BS_TYPEMASK},
        {IDCANCEL, IDS_EXIT, L"Button", BS_PUSHBUTTON, BS_TYPEMASK},
    };
    for (LANGID language : languages) {
        SCOPED_TRACE(language);
        ASSERT_EQ(language, CUTMLString::SetLanguage(language)) << "offered by Wine's locales";
        HWND dlg =
            CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_WELCOME), nullptr, plainDialogProc, 0);
        ASSERT_NE(nullptr, dlg);
        SetWindowTextW(dlg, CUTMLString::GetString(IDS_WELCOME_TITLE));
        EXPECT_STREQ(sourceText(IDS_WELCOME_TITLE, language), CUTMLString::GetString(IDS_WELCOME_TITLE));
        for (const Control& c : controls) {
            HWND item = GetDlgItem(dlg, c.id);
            ASSERT_NE(nullptr, item) << c.id;
            EXPECT_EQ(0, _wcsicmp(c.cls, classOf(item).c_str())) << c.id;
            EXPECT_EQ(c.type, static_cast<DWORD>(GetWindowLongW(item, GWL_STYLE)) & c.typeMask) << c.id;
            if (c.text == 0) continue;
            const CString text = CUTMLString::GetString(c.text);
            const wchar_t* source = sourceText(c.text, language);
            ASSERT_NE(nullptr, source) << c.text;
            EXPECT_STREQ(source, text) << c.text;
            SetWindowTextW(item, text);
            RECT client;
            GetClientRect(item, &client);
            const int width = client.right, height = client.bottom;
            if (c.type == SS_LEFT) {
                // A left-aligned static wraps: every line within the width,
                // all lines within the height.
                const SIZE size = measured(item, text, width, true);
                EXPECT_LE(size.cx, width) << c.id << " " << static_cast<LPCWSTR>(text);
                EXPECT_LE(size.cy, height) << c.id << " " << static_cast<LPCWSTR>(text);
            } else if (c.type == BS_AUTOCHECKBOX) {
                // One line beside the box and the gap before the text.
                const int box = GetSystemMetrics(SM_CXMENUCHECK) + 4;
                const SIZE size = measured(item, text, 0, false);
                EXPECT_LE(size.cx, width - box) << c.id << " " << size.cx << " of " << (width - box);
                EXPECT_LE(size.cy, height) << c.id;
            } else {
                // A push button keeps its edges clear of the text.
                const int edges = 2 * (GetSystemMetrics(SM_CXEDGE) + 2);
                const SIZE size = measured(item, text, 0, false);
                EXPECT_LE(size.cx, width - edges) << c.id << " " << size.cx << " of " << (width - edges);
                EXPECT_LE(size.cy, height) << c.id;
            }
        }
        // The language list by each language's own name, the current one selected.
        HWND combo = GetDlgItem(dlg, IDC_COMBO_LANGUAGE);
        std::vector<LANGID> offered;
        CUTMLString::GetAvailableLanguages(offered);
        for (LANGID item : offered) {
            CUTMLString::SetLanguage(item);
            CString name = CUTMLString::GetString(IDS_LANGUAGE_NAME);
            LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(name)));
            SendMessageW(combo, CB_SETITEMDATA, at, item);
        }
        CUTMLString::SetLanguage(language);
        SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(CUTMLString::GetString(IDS_LANGUAGE_NAME))));
        waitForQuietScreen();
        SetWindowPos(dlg, HWND_TOPMOST, 250, 180, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        UpdateWindow(dlg);
        pumpFor(200);
        EXPECT_FALSE(qh::test::takeScreenshot(L"ui-welcome-" + std::to_wstring(language)).empty());
        DestroyWindow(dlg);
    }
}

}  // namespace
