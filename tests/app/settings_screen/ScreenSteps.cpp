/*
 * Works on dialog controls through window messages and simulated mouse input. The combo and check
 * box readers send their messages and return at once, while Hover and ShownToolTipText poll
 * through the driver until the screen has settled. A tool tip test calls Hover first and
 * ShownToolTipText after it, as the tip comes up for a resting cursor. StringIn switches the
 * process-wide language for the length of one lookup and puts the former one back.
 */
#include "ScreenSteps.h"

#include <commctrl.h>

#include "UTMLString.h"

namespace qh::dlgtest {

std::wstring StringIn(LANGID language, UINT id) {
    const LANGID former = CUTMLString::GetLanguage();
    CUTMLString::SetLanguage(language);
    const std::wstring text = static_cast<LPCWSTR>(CUTMLString::GetString(id));
    CUTMLString::SetLanguage(former);
    return text;
}

int ComboIndexOf(HWND combo, LANGID language) {
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (static_cast<LANGID>(SendMessageW(combo, CB_GETITEMDATA, i, 0)) == language) return i;
    return -1;
}

void Hover(Driver& driver, HWND window) {
    driver.foreground(GetAncestor(window, GA_ROOT));
    RECT rc;
    GetWindowRect(window, &rc);
    const POINT centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute moves run from 0 to 65535 over the virtual screen, so pixels are scaled and rounded
    // by adding half the width. On a screen 1920 wide, x 960 gives (62913600 + 960) / 1919 =
    // 32785.
    input.mi.dx = static_cast<LONG>((centre.x * 65535LL + width / 2) / (width - 1));
    input.mi.dy = static_cast<LONG>((centre.y * 65535LL + height / 2) / (height - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    SendInput(1, &input, sizeof(input));
    // A late report of an earlier move can undo this one.
    int steady = 0;
    // Five polls in a row must find the cursor on the centre; a miss sets the count back to zero
    // and sends the move again.
    driver.waitUntil(
        [&] {
            POINT now = {};
            GetCursorPos(&now);
            if (now.x == centre.x && now.y == centre.y) return ++steady >= 5;
            steady = 0;
            SendInput(1, &input, sizeof(input));
            return false;
        },
        "the cursor resting on the control");
}

namespace {

BOOL CALLBACK FindShownTip(HWND window, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && lstrcmpiW(name, TOOLTIPS_CLASSW) == 0) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::wstring ShownToolTipText(Driver& driver, DWORD timeoutMs) {
    HWND tip = nullptr;
    driver.waitUntil(
        [&] {
            // FindShownTip writes only on a match, so a handle from an earlier poll has to be
            // cleared.
            tip = nullptr;
            EnumWindows(FindShownTip, reinterpret_cast<LPARAM>(&tip));
            return tip != nullptr;
        },
        "a shown tool tip", timeoutMs);
    wchar_t text[512] = {};
    TTTOOLINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpszText = text;
    driver.check(SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0,
                 "the tool tip has a current tool");
    return text;
}

bool Checked(HWND checkBox) {
    return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

}  // namespace qh::dlgtest
