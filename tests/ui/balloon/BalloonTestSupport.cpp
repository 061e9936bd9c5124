/*
 * Puts up a real parent window, sends it system input and reads text sizes and screen pixels back
 * for the balloon tests. Creating or destroying a parent, and moving the cursor, go through
 * pumpFor, so pending messages are dispatched before the caller goes on. Key and button input is
 * just queued, so a test has to pump after it. Recorded animation calls collect in one list shared
 * by the whole process.
 */
#include "BalloonTestSupport.h"

namespace balloon_test {

namespace {

LRESULT CALLBACK parentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(RGB(236, 240, 244));
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const wchar_t* parentClass() {
    // The lambda runs on the first call, so the class is registered once per process and later
    // calls just return the name.
    static const wchar_t* name = [] {
        WNDCLASSW wc = {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = parentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"QhBalloonTestParent";
        RegisterClassW(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

void sendMouse(DWORD flags, LONG x = 0, LONG y = 0) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.dx = x;
    input.mi.dy = y;
    SendInput(1, &input, sizeof(input));
}

// Counts a visible top-level window unless it belongs to this process or to the process owning the
// desktop window. Returning TRUE keeps EnumWindows going.
BOOL CALLBACK countForeignWindow(HWND wnd, LPARAM param) {
    DWORD pid = 0, shell = 0;
    GetWindowThreadProcessId(wnd, &pid);
    GetWindowThreadProcessId(GetDesktopWindow(), &shell);
    if (IsWindowVisible(wnd) && pid != GetCurrentProcessId() && pid != shell) ++*reinterpret_cast<int*>(param);
    return TRUE;
}

// The stock font is just read for its description; the caller owns the new font and must delete
// it.
HFONT guiFont(bool bold) {
    LOGFONTW lf = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    if (bold) lf.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&lf);
}

SIZE measure(const wchar_t* text, bool bold, int width, UINT flags) {
    HDC dc = GetDC(nullptr);
    HFONT font = guiFont(bold);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rc = {0, 0, width, 0};
    // DT_CALCRECT draws nothing and resizes rc instead: a single line widens it, while wrapped
    // text keeps to the width and grows in height.
    DrawTextW(dc, text, -1, &rc, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | flags);
    // The font must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

}  // namespace

ParentWindow::ParentWindow(const RECT& rect, DWORD style) {
    m_hwnd = CreateWindowExW(0, parentClass(), L"Balloon test", style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(m_hwnd, SW_SHOW);
    UpdateWindow(m_hwnd);
    SetForegroundWindow(m_hwnd);
    SetFocus(m_hwnd);
    pumpFor(100);
}

ParentWindow::~ParentWindow() {
    // A test may already have destroyed the window itself.
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    pumpFor(20);
}

POINT ParentWindow::screen(int x, int y) const {
    POINT pt = {x, y};
    ClientToScreen(m_hwnd, &pt);
    return pt;
}

void pumpFor(DWORD ms) {
    // The sum may wrap around; the signed difference below still works. From 0xFFFFFFF0, 100 ms
    // gives end 0x54, and the difference is again 100.
    DWORD end = GetTickCount() + ms;
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

bool pumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD end = GetTickCount() + timeoutMs;
    // The condition is checked before the time, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (static_cast<LONG>(end - GetTickCount()) <= 0) return false;
        pumpFor(10);
    }
    return true;
}

void moveCursor(POINT pt) {
    // Absolute coordinates run from 0 to 65535 across the primary screen.
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // The 64-bit product avoids overflow, and adding half the width offsets truncation: pixel 960
    // of 1920 gives 32768.
    LONG x = static_cast<LONG>((pt.x * 65536LL + cx / 2) / cx);
    LONG y = static_cast<LONG>((pt.y * 65536LL + cy / 2) / cy);
    sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y);
    // Sets the exact pixel in case the scaled move landed beside it.
    SetCursorPos(pt.x, pt.y);
    // The display reports earlier moves back a little later: wait until the
    // cursor has stayed on the pixel for a while.
    DWORD end = GetTickCount() + 2000;
    // Four matching readings in a row are needed, about 100 ms; one miss starts the count again.
    int steady = 0;
    while (steady < 4 && static_cast<LONG>(end - GetTickCount()) > 0) {
        pumpFor(25);
        POINT now = {};
        GetCursorPos(&now);
        if (now.x == pt.x && now.y == pt.y) {
            ++steady;
        } else {
            steady = 0;
            SetCursorPos(pt.x, pt.y);
        }
    }
}

void mouseButton(DWORD flags) {
    sendMouse(flags);
}

void keyPress(WORD vk) {
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = vk;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

RECT workAreaAt(POINT pt) {
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

SIZE measureTitle(const wchar_t* text) {
    return measure(text, true, 0, DT_SINGLELINE);
}

SIZE measureWrapped(const wchar_t* text, int width) {
    return measure(text, false, width, DT_WORDBREAK);
}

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

std::vector<AnimateCall>& animateCalls() {
    // Nothing here empties the list, so a test that counts calls must clear it through the
    // reference.
    static std::vector<AnimateCall> calls;
    return calls;
}

BOOL WINAPI recordAnimate(HWND hwnd, DWORD time, DWORD flags) {
    animateCalls().push_back(AnimateCall{hwnd, time, flags});
    return TRUE;
}

}  // namespace balloon_test
