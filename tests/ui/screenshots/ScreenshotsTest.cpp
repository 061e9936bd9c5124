// What a user sees: checked on the screen's pixels and kept as screenshots.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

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

// The welcome dialog with its background picture and texts of one language.
struct WelcomeState {
    IPicture* picture = nullptr;
};

IPicture* loadGif(UINT id) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"GIF");
    DWORD size = SizeofResource(nullptr, res);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(mem), LockResource(LoadResource(nullptr, res)), size);
    GlobalUnlock(mem);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(mem, TRUE, &stream);
    IPicture* picture = nullptr;
    OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
    stream->Release();
    return picture;
}

INT_PTR CALLBACK welcomeProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    WelcomeState* state = reinterpret_cast<WelcomeState*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            return TRUE;
        case WM_ERASEBKGND:
            if (state && state->picture) {
                OLE_XSIZE_HIMETRIC w = 0;
                OLE_YSIZE_HIMETRIC h = 0;
                state->picture->get_Width(&w);
                state->picture->get_Height(&h);
                state->picture->Render(reinterpret_cast<HDC>(wParam), 0, 0, 400, 230, 0, h, w, -h, nullptr);
                SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
                return TRUE;
            }
            return FALSE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkMode(dc, TRANSPARENT);
            int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            SetTextColor(dc, id == IDC_STATIC_WELCOME_HEADER ? RGB(27, 58, 92) : RGB(33, 43, 54));
            return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
        }
    }
    return FALSE;
}

TEST(Screenshots, WelcomeDialogInEachLanguage) {
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    std::vector<LANGID> offered;
    CUTMLString::GetAvailableLanguages(offered);
    const LANGID languages[] = {1033, 1031, 1036, 1040, 3082, 1046, 1041, 2052, 1028};
    WelcomeState state;
    state.picture = loadGif(IDR_GIF_WELCOME);
    ASSERT_NE(nullptr, state.picture);
    for (LANGID language : languages) {
        SCOPED_TRACE(language);
        ASSERT_EQ(language, CUTMLString::SetLanguage(language)) << "offered by Wine's locales";
        HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_WELCOME), nullptr, welcomeProc,
                                      reinterpret_cast<LPARAM>(&state));
        ASSERT_NE(nullptr, dlg);
        // Client area of the picture's size, as the skinned dialog makes it.
        RECT frame = {0, 0, 400, 230};
        AdjustWindowRectEx(&frame, GetWindowLongW(dlg, GWL_STYLE), FALSE, GetWindowLongW(dlg, GWL_EXSTYLE));
        SetWindowPos(dlg, HWND_TOPMOST, 250, 180, frame.right - frame.left, frame.bottom - frame.top, 0);
        struct {
            int id;
            UINT text;
        } texts[] = {{IDC_STATIC_WELCOME_HEADER, IDS_WELCOME_HEADER},
                     {IDC_STATIC_LANGUAGE_TEST, IDS_LANGUAGE_TEST},
                     {IDC_CHECK_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN},
                     {IDOK, IDS_OK},
                     {IDCANCEL, IDS_EXIT}};
        SetWindowTextW(dlg, CUTMLString::GetString(IDS_WELCOME_TITLE));
        for (const auto& t : texts) SetDlgItemTextW(dlg, t.id, CUTMLString::GetString(t.text));
        SetWindowPos(GetDlgItem(dlg, IDC_STATIC_WELCOME_HEADER), nullptr, 24, 66, 352, 16, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(dlg, IDC_STATIC_LANGUAGE_TEST), nullptr, 24, 88, 352, 30, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(dlg, IDC_COMBO_LANGUAGE), nullptr, 24, 130, 220, 160, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(dlg, IDC_CHECK_DONT_SHOW_AGAIN), nullptr, 16, 197, 210, 18, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(dlg, IDCANCEL), nullptr, 313, 193, 75, 26, SWP_NOZORDER);
        SetWindowPos(GetDlgItem(dlg, IDOK), nullptr, 230, 193, 75, 26, SWP_NOZORDER);
        // The language list by each language's own name, the current one selected.
        HWND combo = GetDlgItem(dlg, IDC_COMBO_LANGUAGE);
        for (LANGID item : offered) {
            CUTMLString::SetLanguage(item);
            CString name = CUTMLString::GetString(IDS_LANGUAGE_NAME);
            LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(name)));
            SendMessageW(combo, CB_SETITEMDATA, at, item);
        }
        CUTMLString::SetLanguage(language);
        SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(CUTMLString::GetString(IDS_LANGUAGE_NAME))));
        // The prefix links no CJK font to the dialog font: the East Asian
        // texts are shown in the CJK font that the set-up installs.
        HFONT cjk = nullptr;
        if (language == 1041 || language == 2052 || language == 1028) {
            cjk = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"WenQuanYi Micro Hei");
            for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(cjk), TRUE);
        }
        waitForQuietScreen();
        ShowWindow(dlg, SW_SHOW);
        UpdateWindow(dlg);
        pumpFor(400);

        wchar_t shown[256] = {};
        GetDlgItemTextW(dlg, IDC_STATIC_WELCOME_HEADER, shown, 256);
        EXPECT_STREQ(CUTMLString::GetString(IDS_WELCOME_HEADER), shown);
        GetWindowTextW(dlg, shown, 256);
        EXPECT_STREQ(CUTMLString::GetString(IDS_WELCOME_TITLE), shown);
        EXPECT_EQ(language,
                  static_cast<LANGID>(SendMessageW(combo, CB_GETITEMDATA, SendMessageW(combo, CB_GETCURSEL, 0, 0), 0)));
        std::wstring name = L"ui-welcome-" + std::to_wstring(language);
        EXPECT_FALSE(qh::test::takeScreenshot(name).empty());
        DestroyWindow(dlg);
        if (cjk != nullptr) DeleteObject(cjk);
    }
    state.picture->Release();
}

}  // namespace
