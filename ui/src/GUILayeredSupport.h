#pragma once
// Layered windows and window animation, looked up in USER32 at start-up.

#include <afxwin.h>

class CGUILayeredSupport {
public:
    using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    using AnimateWindowFn = BOOL(WINAPI*)(HWND, DWORD, DWORD);

    // Looks the two functions up (both cleared first); TRUE when the library loaded.
    static BOOL Load();
    // Frees the library and clears both entries; 0 when nothing was loaded.
    static BOOL Unload();
    static BOOL HasLayeredAttributes();
    static AnimateWindowFn GetAnimateWindow();

    static BOOL SetLayeredAttributes(HWND hWnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
    static BOOL IsLayered(HWND hWnd);
    // Alpha of an opacity in percent: values above 100 (compared without sign)
    // count as 100; percent x 255 / 100 in integer arithmetic.
    static BYTE AlphaFromPercent(UINT uPercent) {
        if (uPercent > 100) uPercent = 100;
        return static_cast<BYTE>(uPercent * 255 / 100);
    }
    // TRUE: adds WS_EX_LAYERED with alpha 255; FALSE: removes it and redraws.
    static BOOL SetLayered(HWND hWnd, BOOL bLayered);
};
