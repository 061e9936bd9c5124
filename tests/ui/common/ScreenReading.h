#pragma once
// Reading back what skinned windows painted: message pumping, pixels of the
// screen and of the program's bitmaps, and waiting for other programs to
// leave the shared virtual screen.

#include <afxwin.h>

#include "GUIBitmap.h"

namespace qh::uitest {

// Dispatches the thread's messages for the given time.
inline void PumpFor(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

inline COLORREF ScreenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

// Screen pixel at a point of the window's client area.
inline COLORREF ClientPixel(CWnd& wnd, int x, int y) {
    CPoint p(x, y);
    wnd.ClientToScreen(&p);
    return ScreenPixel(p.x, p.y);
}

// Pixel of a bitmap resource of the program.
inline COLORREF BitmapPixel(UINT id, int x, int y) {
    CGUIBitmap bitmap;
    if (!bitmap.Load(id)) return CLR_INVALID;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap.GetSafeHandle());
    COLORREF clr = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return clr;
}

inline BOOL CALLBACK CountForeignWindow(HWND wnd, LPARAM param) {
    DWORD pid = 0, shell = 0;
    GetWindowThreadProcessId(wnd, &pid);
    GetWindowThreadProcessId(GetDesktopWindow(), &shell);
    if (IsWindowVisible(wnd) && pid != GetCurrentProcessId() && pid != shell) ++*reinterpret_cast<int*>(param);
    return TRUE;
}

// Other programs share the virtual screen: wait (at most 20 s) until none shows a window.
inline void WaitForQuietScreen() {
    for (int i = 0; i < 200; ++i) {
        int foreign = 0;
        EnumWindows(CountForeignWindow, reinterpret_cast<LPARAM>(&foreign));
        if (foreign == 0) return;
        Sleep(100);
    }
}

}  // namespace qh::uitest
