#pragma once
// Shared pieces of the balloon tests: a probe that opens the balloon's
// protected state, a visible parent window, message pumping and input.

#include <afxwin.h>

#include <functional>
#include <vector>

#include "GUIBalloonHelp.h"

namespace balloon_test {

class CProbe : public CGUIBalloonHelp {
public:
    using CGUIBalloonHelp::AnimateWindowFn;
    using CGUIBalloonHelp::DrawContent;
    using CGUIBalloonHelp::DrawHeader;
    using CGUIBalloonHelp::GetAnchorQuadrant;
    using CGUIBalloonHelp::GetCloseButtonRect;
    using CGUIBalloonHelp::GetWorkArea;
    using CGUIBalloonHelp::HOOK_CALLWNDRET;
    using CGUIBalloonHelp::HOOK_KEYBOARD;
    using CGUIBalloonHelp::HOOK_MOUSE;
    using CGUIBalloonHelp::m_bClosePressed;
    using CGUIBalloonHelp::m_crBackground;
    using CGUIBalloonHelp::m_crForeground;
    using CGUIBalloonHelp::m_hHook;
    using CGUIBalloonHelp::m_ilIcon;
    using CGUIBalloonHelp::m_nMouseMoveTolerance;
    using CGUIBalloonHelp::m_pfnAnimateWindow;
    using CGUIBalloonHelp::m_ptMouseOrig;
    using CGUIBalloonHelp::m_uCloseState;
    using CGUIBalloonHelp::m_unOptions;

    bool* pDeleted = nullptr;
    ~CProbe() override {
        if (pDeleted != nullptr) *pDeleted = true;
    }
};

// A visible, active top-level window with a caption at a known place.
class ParentWindow {
public:
    explicit ParentWindow(const RECT& rect, DWORD style = WS_OVERLAPPEDWINDOW);
    ~ParentWindow();
    HWND hwnd() const { return m_hwnd; }
    CWnd* wnd() const { return CWnd::FromHandle(m_hwnd); }
    // Screen point of a client point.
    POINT screen(int x, int y) const;

private:
    HWND m_hwnd = nullptr;
};

// Pumps the thread's messages (removing each one) for the time given.
void pumpFor(DWORD ms);
// A generous bound for waiting on an event that is due at once or after a
// short timer: a loaded machine may take long, a fault never comes.
const DWORD kEventBoundMs = 30000;
// Pumps until the condition holds or the time is up; returns the condition.
bool pumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Input through the system's input queue (hooks see it as a user's input).
void moveCursor(POINT pt);
void mouseButton(DWORD flags);
void keyPress(WORD vk);

// The work area of the monitor nearest a point.
RECT workAreaAt(POINT pt);
// Size of a text in the default GUI font (bold for titles), one line or
// wrapped at a width.
SIZE measureTitle(const wchar_t* text);
SIZE measureWrapped(const wchar_t* text, int width);

// Waits (at most 20 s) until no other program's window is shown.
void waitForQuietScreen();
COLORREF screenPixel(int x, int y);

// Records the calls of the animation entry instead of animating.
struct AnimateCall {
    HWND hwnd;
    DWORD time;
    DWORD flags;
};
std::vector<AnimateCall>& animateCalls();
BOOL WINAPI recordAnimate(HWND hwnd, DWORD time, DWORD flags);

}  // namespace balloon_test
