/*
 * A help balloon: a pop-up window cut to a rounded body with a tail whose tip points at an anchor,
 * closed by time-out, click, key or mouse. Create stores texts and options and makes the window,
 * PositionWindow measures, places and shapes it, and Show displays it and may start the timer.
 * Measuring and drawing share the same functions, so layout and picture agree. Hooks post
 * WM_CLOSE, which like the timer ends in CloseRequest; that either starts a delay or destroys the
 * window. Hook procedures get no user data, so global slots lead from each one to its balloon.
 */
#include "GUIBalloonHelp.h"

#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Slots per hook kind: as many balloons of one kind can hold a hook at once.
constexpr int kHookSlots = 32;
// The first index is the hook kind, the second the slot; null means free. Slots are claimed and
// freed under the lock, but HookEntry reads them without it, which is why they are atomic.
std::atomic<CGUIBalloonHelp*> g_hookOwner[3][kHookSlots];
// Finding a free slot and claiming it are two steps; without the lock two threads could take the
// same one.
std::mutex g_hookSlotLock;

const int kHeaderGap = 8;  // between header and content, and between header parts
const int kMargin = 8;     // body border around the client area
const int kTail = 20;      // height of the tail
const int kCornerEllipse = 24;

// Maps a channel from 0..255 to 170..255, so the result is light whatever the input and cannot
// overflow: 0 gives 170 and 255 gives 85 + 170 = 255.
COLORREF LightTint(COLORREF c) {
    return RGB(GetRValue(c) / 3 + 170, GetGValue(c) / 3 + 170, GetBValue(c) / 3 + 170);
}

// One third of a, two thirds of b, per channel.
COLORREF Blend(COLORREF a, COLORREF b) {
    // The multiplication is done in int, so it does not overflow, and the sum stays within 255.
    // Each division rounds down: 100 with 100 gives 33 + 66 = 99.
    return RGB(GetRValue(a) / 3 + GetRValue(b) * 2 / 3, GetGValue(a) / 3 + GetGValue(b) * 2 / 3,
               GetBValue(a) / 3 + GetBValue(b) * 2 / 3);
}

struct BalloonClasses {
    BOOL bShadow = FALSE;
    BOOL bPlain = FALSE;
};

// Both classes are registered once per process; the drop-shadow style is
// refused where the system does not know it.
const BalloonClasses& RegisterBalloonClasses() {
    // The initialiser of a local static runs once, even when several threads arrive together;
    // later calls only read the result.
    static const BalloonClasses classes = [] {
        BalloonClasses result;
        WNDCLASSW wc = {};
        // With AfxWndProc as the window procedure, messages reach the message map of the CWnd that
        // is attached to the handle.
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.style = CS_DROPSHADOW | CS_SAVEBITS | CS_DBLCLKS;
        wc.lpszClassName = CGUIBalloonHelp::ClassNameShadow();
        // A class that is registered already is just as usable, so that error counts as success.
        result.bShadow = ::RegisterClassW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        wc.style = CS_SAVEBITS | CS_DBLCLKS;
        wc.lpszClassName = CGUIBalloonHelp::ClassName();
        result.bPlain = ::RegisterClassW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        return result;
    }();
    return classes;
}

BOOL SystemFlag(UINT uAction) {
    BOOL bValue = FALSE;
    // A setting the system does not know counts as switched off, the same as one that is off.
    if (!::SystemParametersInfoW(uAction, 0, &bValue, 0)) return FALSE;
    return bValue;
}

}  // namespace

// Each pair of kind and slot is compiled to a function of its own; its address alone tells which
// balloon is meant.
template <int Kind, int Slot>
LRESULT CALLBACK CGUIBalloonHelp::HookEntry(int nCode, WPARAM wParam, LPARAM lParam) {
    // Null when the slot has been given up; the event is then just passed on.
    CGUIBalloonHelp* pOwner = g_hookOwner[Kind][Slot].load();
    if (pOwner == nullptr) return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
    return pOwner->HookProc(static_cast<HookKind>(Kind), nCode, wParam, lParam);
}

// Expands to one function per slot, in order, so entries[n] is the procedure that looks up slot n.
// The array is static, so the pointer stays valid after the return.
template <int Kind, size_t... Slots>
const HOOKPROC* CGUIBalloonHelp::HookEntries(std::index_sequence<Slots...>) {
    static const HOOKPROC entries[] = {&HookEntry<Kind, static_cast<int>(Slots)>...};
    return entries;
}

BEGIN_MESSAGE_MAP(CGUIBalloonHelp, CWnd)
ON_WM_PAINT()
ON_WM_NCPAINT()
ON_MESSAGE(WM_PRINT, OnPrint)
ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
ON_WM_ERASEBKGND()
ON_WM_NCCALCSIZE()
ON_WM_NCHITTEST()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGUIBalloonHelp::CGUIBalloonHelp()
    : m_crBackground(::GetSysColor(COLOR_INFOBK)), m_crForeground(::GetSysColor(COLOR_INFOTEXT)) {
    // Looked up at run time; where it is not found the pointer stays null and Create switches
    // fading off.
    if (HMODULE hUser32 = ::GetModuleHandleW(L"USER32.DLL"))
        m_pfnAnimateWindow =
            reinterpret_cast<AnimateWindowFn>(reinterpret_cast<void*>(::GetProcAddress(hUser32, "AnimateWindow")));
    UINT uHoverWidth = 0;
    // The tolerance keeps its initial value when the call fails or reports 0.
    if (::SystemParametersInfoW(SPI_GETMOUSEHOVERWIDTH, 0, &uHoverWidth, 0) && uHoverWidth > 0)
        m_nMouseMoveTolerance = static_cast<int>(uHoverWidth);
}

CGUIBalloonHelp::~CGUIBalloonHelp() {
    // The object is going away already: the window's end must not delete it.
    m_unOptions &= ~BH_DELETE_THIS_ON_CLOSE;
    // Destroys the window only if MFC still maps the handle to this very object.
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
    // SetAnchorPoint can install a hook before there is a window, and then no WM_DESTROY removes
    // it. Calling RemoveHook for a kind without a hook does nothing harmful.
    for (int kind = 0; kind < HOOK_KINDS; ++kind) RemoveHook(static_cast<HookKind>(kind));
}

BOOL CGUIBalloonHelp::Create(LPCWSTR pszTitle, LPCWSTR pszContent, const CPoint& ptAnchor, unsigned int unOptions,
                             CWnd* pParentWnd, LPCWSTR pszURL, unsigned int unTimeout, HICON hIcon) {
    // One object has one window at a time; a second call changes nothing and fails.
    if (m_hWnd != nullptr) return FALSE;
    m_strContent = pszContent;
    // No window exists yet, so this only stores the point and sets the hook that follows the
    // parent. The anchor has to be known before CreateEx, because the client area is worked out
    // from its quadrant.
    SetAnchorPoint(ptAnchor, pParentWnd);
    m_unOptions = unOptions;
    m_strURL = pszURL;
    m_unTimeout = unTimeout;
    if (hIcon != nullptr) SetIcon(hIcon);

    HWND hWndOwner = GetSafeOwner_(pParentWnd->GetSafeHwnd(), nullptr);
    if (hWndOwner == nullptr) return FALSE;

    // The fonts are made once and kept for a later Create. If the bold one fails, the other is
    // deleted too, so that this test sends the next call through both steps again.
    if (m_fontContent.GetSafeHandle() == nullptr) {
        LOGFONTW lf = {};
        if (::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf) == 0) return FALSE;
        if (!m_fontContent.CreateFontIndirect(&lf)) return FALSE;
        lf.lfWeight = FW_BOLD;
        if (!m_fontTitle.CreateFontIndirect(&lf)) {
            m_fontContent.DeleteObject();
            return FALSE;
        }
    }

    const BalloonClasses& classes = RegisterBalloonClasses();
    LPCWSTR pszClass = ClassName();
    if (!(m_unOptions & BH_DISABLE_XP_SHADOW) && classes.bShadow) pszClass = ClassNameShadow();

    // Fading needs both system settings and the function. Recording the answer in the options here
    // leaves OnShowWindow with just the option bits to look at.
    if (!SystemFlag(SPI_GETTOOLTIPANIMATION) || !SystemFlag(SPI_GETTOOLTIPFADE) || m_pfnAnimateWindow == nullptr)
        m_unOptions |= BH_DISABLE_FADEIN | BH_DISABLE_FADEOUT;

    DWORD dwExStyle = WS_EX_TOOLWINDOW;
    if (m_unOptions & BH_SHOW_TOPMOST) dwExStyle |= WS_EX_TOPMOST;
    // The 10 by 10 size is only a start: the title is measured from the window text and the fonts
    // through a DC of the window, so the real size can be found only once the window exists.
    if (!CreateEx(dwExStyle, pszClass, pszTitle, WS_POPUP, 0, 0, 10, 10, hWndOwner, nullptr)) return FALSE;

    PositionWindow();

    // Movement is measured from where the cursor is now, so the position has to be stored before
    // the hook can see its first event.
    if (m_unOptions & BH_CLOSE_ON_MOUSE_MASK) {
        ::GetCursorPos(&m_ptMouseOrig);
        InstallHook(HOOK_MOUSE);
    }
    // With the capture, a button release outside the balloon can still reach this thread, where
    // the mouse hook sees it. A capture that a window of this thread already holds is left alone.
    if ((m_unOptions & BH_CLOSE_ON_UP_MASK) && ::GetCapture() == nullptr) SetCapture();
    // The result is not checked: without a hook the balloon still appears, but keys do not close
    // it.
    if (m_unOptions & BH_CLOSE_ON_KEYPRESS) InstallHook(HOOK_KEYBOARD);
    return TRUE;
}

void CGUIBalloonHelp::Show() {
    if (m_hWnd == nullptr) return;
    // Shown without activation, so the keyboard focus stays where the user is working.
    ShowWindow(SW_SHOWNOACTIVATE);
    // With a delayed close the time-out starts at the first close request, in DelayedClose, and
    // not when the balloon appears.
    if (!(m_unOptions & BH_DELAY_CLOSE)) {
        if (m_unTimeout > 0)
            SetTimer(m_unTimerClose, m_unTimeout);
        else
            KillTimer(m_unTimerClose);
    }
}

// With BH_DELAY_CLOSE the first call only starts the countdown and the balloon stays visible,
// whatever bDestroy says. Otherwise FALSE keeps the hidden window, so that Show can bring it back.
void CGUIBalloonHelp::Hide(BOOL bDestroy) {
    if (m_hWnd == nullptr) return;
    if (m_unOptions & BH_DELAY_CLOSE) {
        DelayedClose();
        return;
    }
    ShowWindow(SW_HIDE);
    // Only a capture held by this balloon is released, not that of another window.
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    if (bDestroy) DestroyWindow();
}

void CGUIBalloonHelp::CloseRequest() {
    if (m_unOptions & BH_DELAY_CLOSE)
        DelayedClose();
    else
        HideAndDestroy();
}

void CGUIBalloonHelp::DelayedClose() {
    // Clearing the delay bit makes the next request final, and clearing the mouse bits keeps
    // further mouse events from being that request. With a time-out of 3000 the first request
    // starts three seconds, then OnTimer asks again and CloseRequest destroys the window. A key
    // press in between still closes it at once.
    m_unOptions &= ~(BH_CLOSE_ON_MOUSE_MASK | BH_DELAY_CLOSE);
    // A time-out of 0 never closes by timer: the next request does.
    if (m_unTimeout > 0) SetTimer(m_unTimerClose, m_unTimeout);
}

// Callers must return straight after this call without touching a member, as the object may be
// gone.
void CGUIBalloonHelp::HideAndDestroy() {
    ShowWindow(SW_HIDE);
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    DestroyWindow();  // may delete this (BH_DELETE_THIS_ON_CLOSE)
}

// The point is in client coordinates of the anchor window, or in screen coordinates when there is
// none.
void CGUIBalloonHelp::SetAnchorPoint(CPoint ptAnchor, CWnd* pWndAnchor) {
    m_ptAnchor = ptAnchor;
    m_hwndAnchor = pWndAnchor->GetSafeHwnd();
    // The hook lets the balloon follow when the anchor window moves; a fixed screen point does not
    // need it. InstallHook returns at once if the hook is already there.
    if (m_hwndAnchor != nullptr)
        InstallHook(HOOK_CALLWNDRET);
    else
        RemoveHook(HOOK_CALLWNDRET);
    if (m_hWnd != nullptr) PositionWindow();
}

void CGUIBalloonHelp::SetIcon(HICON hIcon) {
    ICONINFO info = {};
    if (hIcon != nullptr && ::GetIconInfo(hIcon, &info)) {
        // A monochrome icon (no colour bitmap) gives no image.
        SetIconBitmap(info.hbmColor, info.hbmMask);
        // GetIconInfo makes new bitmaps that the caller has to delete. The image list has its own
        // copy by now, and the icon itself is left alone.
        if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
        return;
    }
    // A null or unreadable icon takes away the image shown before, and the balloon is measured
    // again without it.
    m_ilIcon.DeleteImageList();
    if (m_hWnd != nullptr) PositionWindow();
}

void CGUIBalloonHelp::SetIconBitmap(HBITMAP hBitmap, HBITMAP hMask) {
    m_ilIcon.DeleteImageList();
    BITMAP bm = {};
    // The list is made to the size of this one bitmap. With a null or unreadable bitmap no list is
    // created, and DrawHeader then leaves no room for an image.
    if (hBitmap != nullptr && ::GetObjectW(hBitmap, sizeof(bm), &bm) != 0 &&
        m_ilIcon.Create(bm.bmWidth, bm.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 0)) {
        // A list without an image is deleted again, so that a valid handle means there is
        // something to draw.
        if (ImageList_Add(m_ilIcon.GetSafeHandle(), hBitmap, hMask) < 0) m_ilIcon.DeleteImageList();
    }
    if (m_hWnd != nullptr) PositionWindow();
}

void CGUIBalloonHelp::SetTimeout(unsigned int unTimeout) {
    m_unTimeout = unTimeout;
    if (m_hWnd == nullptr) return;
    // Takes effect on an existing window at once: setting the same timer again restarts the full
    // time, and 0 stops it.
    if (unTimeout > 0)
        SetTimer(m_unTimerClose, unTimeout);
    else
        KillTimer(m_unTimerClose);
}

// Sizes and position.

CSize CGUIBalloonHelp::CalcClientSize() {
    // Both parts are only measured here, as FALSE stops them from drawing.
    CClientDC dc(this);
    CSize header = DrawHeader(&dc, FALSE);
    CSize content = DrawContent(&dc, 0, FALSE);
    return CSize(header.cx > content.cx ? header.cx : content.cx, header.cy + content.cy + kHeaderGap);
}

CRect CGUIBalloonHelp::GetWorkArea() {
    // The result is kept until PositionWindow empties it; an empty rectangle means that it has to
    // be looked up again.
    if (m_rcWork.IsRectEmpty()) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        // An anchor that lies on no monitor goes to the nearest one. If that fails, the work area
        // of the primary monitor is used.
        HMONITOR hMonitor = ::MonitorFromPoint(GetAnchorScreenPoint(), MONITOR_DEFAULTTONEAREST);
        if (hMonitor != nullptr && ::GetMonitorInfoW(hMonitor, &info))
            m_rcWork = info.rcWork;
        else
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &m_rcWork, 0);
    }
    return m_rcWork;
}

// Returns 0 for upper right, 1 for upper left, 2 for lower right and 3 for lower left. Below 2 the
// anchor is in the upper half and the tail goes on top, which OnNcCalcSize relies on too. A point
// exactly on the middle counts as right or lower.
int CGUIBalloonHelp::GetAnchorQuadrant() {
    CRect rcWork = GetWorkArea();
    CPoint pt = GetAnchorScreenPoint();
    bool left = pt.x < rcWork.left + rcWork.Width() / 2;
    bool upper = pt.y < rcWork.top + rcWork.Height() / 2;
    if (upper) return left ? 1 : 0;
    return left ? 3 : 2;
}

CPoint CGUIBalloonHelp::GetAnchorScreenPoint() const {
    CPoint pt = m_ptAnchor;
    if (m_hwndAnchor != nullptr) ::ClientToScreen(m_hwndAnchor, &pt);
    return pt;
}

// Works in a fixed order: measure, find the quadrant, lay out tail and body, push the window into
// the work area, move it, and cut its shape last. It is called again whenever text size, image or
// anchor may have changed.
void CGUIBalloonHelp::PositionWindow() {
    if (m_hWnd == nullptr) return;
    CSize client = CalcClientSize();
    const int W = client.cx, H = client.cy;
    // For a client of 200 by 73 the window is 216 by 109. OnNcCalcSize takes the same margins off
    // again, so the two must change together.
    const int nWidth = W + 2 * kMargin;
    const int nHeight = H + 2 * kMargin + kTail;
    // Forget the old work area, as the anchor may be on another monitor by now.
    m_rcWork.SetRectEmpty();
    CRect rcWork = GetWorkArea();
    int nQuadrant = GetAnchorQuadrant();

    // A quarter of the width places the tail near the left or the right end. With W = 200 e is 49,
    // so its upright side is at 49 on the left and at 167 on the right.
    const int e = (W - 4) / 4;
    // In window coordinates; in each of the cases tail[1] is the tip and the other two are the
    // base.
    CPoint tail[3];
    // The body when the tail is on top: it begins below the tail, and H + 36 is the full window
    // height.
    CRect body(0, kTail, nWidth, H + 36);
    switch (nQuadrant) {
        case 0:
            // The base at 21 lies one row inside the body, which begins at 20, so the two regions
            // join without a gap.
            tail[0] = CPoint(3 * e, 21);
            tail[1] = CPoint(3 * e + 20, 1);
            tail[2] = CPoint(3 * e + 20, 21);
            break;
        case 1:
            tail[0] = CPoint(e + 20, 21);
            tail[1] = CPoint(e, 1);
            tail[2] = CPoint(e, 21);
            break;
        case 2:
            // Upside down: the body ends at H + 16, the base lies inside it at H + 14, and the tip
            // comes close to the lower edge at H + 34.
            tail[0] = CPoint(3 * e, H + 14);
            tail[1] = CPoint(3 * e + 20, H + 34);
            tail[2] = CPoint(3 * e + 20, H + 14);
            body = CRect(0, 0, nWidth, H + 16);
            break;
        default:
            tail[0] = CPoint(e + 20, H + 14);
            tail[1] = CPoint(e, H + 34);
            tail[2] = CPoint(e, H + 14);
            body = CRect(0, 0, nWidth, H + 16);
            break;
    }
    // In a narrow balloon the corners could leave the body: with W = 20, 3 * e + 20 is 32, which
    // is brought back to W + 8 = 28.
    for (CPoint& pt : tail) {
        if (pt.x < kMargin) pt.x = kMargin;
        if (pt.x > W + kMargin) pt.x = W + kMargin;
    }

    CPoint ptAnchor = GetAnchorScreenPoint();
    // Puts the window where the tip of the tail falls exactly on the anchor, before any
    // correction.
    CPoint ptTopLeft(ptAnchor.x - tail[1].x, ptAnchor.y - tail[1].y);
    int dx = 0;
    // Suppose the left edge is at 1800, the width 216 and the work area ends at 1920: then dx is
    // 1920 - 2016 = -96 and the window moves left by 96.
    if (ptTopLeft.x < rcWork.left)
        dx = rcWork.left - ptTopLeft.x;
    else if (ptTopLeft.x + nWidth >= rcWork.right)
        dx = rcWork.right - (ptTopLeft.x + nWidth);
    int dy = 0;
    // Up and down, 20 rows, the height of the tail, may reach over either edge of the work area
    // before the window is moved.
    if (ptTopLeft.y + kTail < rcWork.top)
        dy = rcWork.top - (ptTopLeft.y + kTail);
    else if (ptTopLeft.y + nHeight - kTail >= rcWork.bottom)
        dy = rcWork.bottom - (ptTopLeft.y + nHeight - kTail);
    ptTopLeft.Offset(dx, dy);
    // The window has moved by dx, so the tip goes the other way by the same amount and stays over
    // the anchor while the body shifts; the tail becomes slanted.
    tail[1].x -= dx;

    MoveWindow(ptTopLeft.x, ptTopLeft.y, nWidth, nHeight, TRUE);

    CRgn rgnTail, rgnBody, rgnComplete;
    rgnTail.CreatePolygonRgn(tail, 3, WINDING);
    rgnBody.CreateRoundRectRgn(body.left, body.top, body.right, body.bottom, kCornerEllipse, kCornerEllipse);
    // CombineRgn needs a destination region that exists already; the size given here does not
    // matter.
    rgnComplete.CreateRectRgn(0, 0, 1, 1);
    rgnComplete.CombineRgn(&rgnTail, &rgnBody, RGN_OR);
    // An unchanged shape is not set again, which saves a full repaint each time the anchor moves.
    if (m_rgnComplete.GetSafeHandle() == nullptr || !m_rgnComplete.EqualRgn(&rgnComplete)) {
        if (m_rgnComplete.GetSafeHandle() == nullptr) m_rgnComplete.CreateRectRgn(0, 0, 0, 0);
        // This copy has to be made before the region is handed over below. It serves for the
        // comparison next time and for drawing the frame.
        m_rgnComplete.CopyRgn(&rgnComplete);
        // The window owns the region it is given: hand it the new one.
        SetWindowRgn(static_cast<HRGN>(rgnComplete.Detach()), TRUE);
        RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

// In client coordinates, and the same rectangle that DrawHeader uses for the button. If they
// differed, clicks would miss what is drawn.
CRect CGUIBalloonHelp::GetCloseButtonRect() const {
    CRect rcClient;
    GetClientRect(&rcClient);
    return CRect(rcClient.right - ::GetSystemMetrics(SM_CXSIZE), 0, rcClient.right, ::GetSystemMetrics(SM_CYSIZE));
}

// Drawing.

CSize CGUIBalloonHelp::DrawHeader(CDC* pDC, BOOL bDraw) {
    CSize size(0, 0);
    CRect rcClient;
    GetClientRect(&rcClient);
    CRect rcText = rcClient;

    IMAGEINFO info = {};
    if (m_ilIcon.GetSafeHandle() != nullptr && m_ilIcon.GetImageInfo(0, &info)) {
        CRect rcImage(info.rcImage);
        size.cy = rcImage.Height();
        if (bDraw) {
            m_ilIcon.SetBkColor(m_crBackground);
            m_ilIcon.Draw(pDC, 0, CPoint(0, 0), ILD_NORMAL);
        }
        // The title gets what is left between the icon and the button.
        rcText.left = rcImage.Width();
        size.cx = rcImage.Width();
    }

    if (m_unOptions & BH_SHOW_CLOSEBUTTON) {
        const int cx = ::GetSystemMetrics(SM_CXSIZE), cy = ::GetSystemMetrics(SM_CYSIZE);
        // The gap is added only if something is already there, so a lone button takes no extra
        // room.
        size.cx = cx + (size.cx > 0 ? size.cx + kHeaderGap : 0);
        if (size.cy < cy) size.cy = cy;
        if (bDraw) {
            CRect rcButton(rcClient.right - cx, 0, rcClient.right, cy);
            pDC->DrawFrameControl(&rcButton, DFC_CAPTION, DFCS_CAPTIONCLOSE | DFCS_FLAT);
            // A repaint draws the button flat, so the remembered state has to follow; otherwise
            // OnMouseMove would compare with a look that is no longer on the screen.
            m_uCloseState = DFCS_FLAT;
        }
        rcText.right = rcClient.right - cx;
    }

    CString strTitle;
    GetWindowText(strTitle);
    if (!strTitle.IsEmpty()) {
        CFont* pOldFont = pDC->SelectObject(&m_fontTitle);
        CRect rcTitle(0, 0, 0, 0);
        // DT_CALCRECT only measures and fills in rcTitle; nothing is drawn by this call.
        pDC->DrawText(strTitle, &rcTitle, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE);
        if (size.cy < rcTitle.Height()) size.cy = rcTitle.Height();
        if (bDraw) {
            pDC->SetBkMode(TRANSPARENT);
            pDC->SetTextColor(m_crForeground);
            pDC->DrawText(strTitle, &rcText, DT_CENTER | DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE);
        }
        size.cx = (size.cx > 0 ? size.cx + kHeaderGap : 0) + rcTitle.Width();
        // The old font goes back in before the DC is released, so that m_fontTitle does not stay
        // selected in it.
        pDC->SelectObject(pOldFont);
    }
    return size;
}

CSize CGUIBalloonHelp::DrawContent(CDC* pDC, int nTop, BOOL bDraw) {
    CRect rcWork = GetWorkArea();
    // Text wraps at half the width of the work area, so at 960 on a screen 1920 wide. Measuring
    // then shrinks the rectangle to the width and height really used.
    CRect rcContent(0, nTop, rcWork.Width() / 2, nTop);
    if (m_strContent.IsEmpty()) return CSize(0, 0);
    CFont* pOldFont = pDC->SelectObject(&m_fontContent);
    pDC->DrawText(m_strContent, &rcContent, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
    if (bDraw) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetTextColor(m_crForeground);
        // Drawn into the rectangle just measured and with the same flags, so the lines break in
        // the same places as in the size computed for the window.
        pDC->DrawText(m_strContent, &rcContent, DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
    }
    pDC->SelectObject(pOldFont);
    return CSize(rcContent.Width(), rcContent.Height());
}

// The header returns its height, and the content starts 8 below it, as in CalcClientSize.
void CGUIBalloonHelp::DrawClient(CDC* pDC) {
    CSize header = DrawHeader(pDC, TRUE);
    DrawContent(pDC, header.cy + kHeaderGap, TRUE);
}

// Paints the border around the client area. The DC has its origin at the window's corner, not at
// that of the client area.
void CGUIBalloonHelp::DrawNonClient(CDC* pDC) {
    CRect rcWindow, rcClient;
    GetWindowRect(&rcWindow);
    GetClientRect(&rcClient);
    ClientToScreen(&rcClient);
    // The client rectangle has to be shifted first: the next line sets the window's left and top
    // to 0, and the offset would be lost.
    rcClient.OffsetRect(-rcWindow.left, -rcWindow.top);
    rcWindow.OffsetRect(-rcWindow.left, -rcWindow.top);

    // The DC may belong to the sender of WM_PRINT, so the clipping set here is undone at the end.
    int nSaved = pDC->SaveDC();
    // Keeps the fill below from painting over the content.
    pDC->ExcludeClipRect(&rcClient);
    pDC->FillSolidRect(&rcWindow, m_crBackground);
    if (m_rgnComplete.GetSafeHandle() != nullptr) {
        if (m_unOptions & BH_SHOW_INNERSHADOW) {
            CRgn rgnShadow;
            rgnShadow.CreateRectRgn(0, 0, 0, 0);
            rgnShadow.CopyRgn(&m_rgnComplete);
            CBrush brLight, brBlend;
            brLight.CreateSolidBrush(LightTint(m_crBackground));
            brBlend.CreateSolidBrush(Blend(m_crForeground, m_crBackground));
            // The order matters: the light frame is drawn one pixel to the lower right, the darker
            // one over it in place, and the outline last, so that it stays visible on top.
            rgnShadow.OffsetRgn(1, 1);
            pDC->FrameRgn(&rgnShadow, &brLight, 2, 2);
            rgnShadow.OffsetRgn(-1, -1);
            pDC->FrameRgn(&rgnShadow, &brBlend, 2, 2);
        }
        CBrush brFrame;
        brFrame.CreateSolidBrush(m_crForeground);
        pDC->FrameRgn(&m_rgnComplete, &brFrame, 1, 1);
    }
    pDC->RestoreDC(nSaved);
}

void CGUIBalloonHelp::DrawCloseButton(UINT uState) {
    CClientDC dc(this);
    CRect rcButton = GetCloseButtonRect();
    dc.DrawFrameControl(&rcButton, DFC_CAPTION, DFCS_CAPTIONCLOSE | uState);
    // Remembered so that OnMouseMove redraws the button only when its look changes.
    m_uCloseState = uState;
}

// Messages.

void CGUIBalloonHelp::OnPaint() {
    CPaintDC dc(this);
    DrawClient(&dc);
}

void CGUIBalloonHelp::OnNcPaint() {
    CWindowDC dc(this);
    DrawNonClient(&dc);
}

// A fading window is drawn through WM_PRINT into a DC of the system, not through WM_PAINT. The
// border is drawn here, and the default handling asks for the client area with WM_PRINTCLIENT.
LRESULT CGUIBalloonHelp::OnPrint(WPARAM wParam, LPARAM lParam) {
    if (lParam & PRF_NONCLIENT) DrawNonClient(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
    return Default();
}

LRESULT CGUIBalloonHelp::OnPrintClient(WPARAM wParam, LPARAM lParam) {
    // The erase goes first, or it would wipe out the content; the message takes the DC in wParam,
    // just as this one does.
    if (lParam & PRF_ERASEBKGND) SendMessage(WM_ERASEBKGND, wParam);
    if (lParam & PRF_CLIENT) DrawClient(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
    return 0;
}

BOOL CGUIBalloonHelp::OnEraseBkgnd(CDC* pDC) {
    CRect rcClient;
    GetClientRect(&rcClient);
    pDC->FillSolidRect(&rcClient, m_crBackground);
    // TRUE says that the background is done, so the brush of the window class is not used.
    return TRUE;
}

void CGUIBalloonHelp::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* lpncsp) {
    // Also right when wParam is FALSE: the first rectangle is then the only one.
    RECT& rc = lpncsp->rgrc[0];
    ::InflateRect(&rc, -kMargin, -kMargin);
    if (GetAnchorQuadrant() < 2)
        rc.top += kTail;
    else
        rc.bottom -= kTail;
    // The window is created 10 by 10, less than the two margins of 8 together, so without this the
    // rectangle would turn inside out.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
}

// The border and tail count as client area too, so the mouse handlers below also get clicks there,
// with points outside the client rectangle.
LRESULT CGUIBalloonHelp::OnNcHitTest(CPoint) {
    return HTCLIENT;
}

void CGUIBalloonHelp::OnMouseMove(UINT, CPoint point) {
    if (m_unOptions & BH_SHOW_CLOSEBUTTON) {
        BOOL bInside = GetCloseButtonRect().PtInRect(point);
        UINT uState = DFCS_FLAT;
        // The button looks pressed only while the cursor is over it: dragging off it shows it
        // flat, and coming back shows it pushed again.
        if (bInside) uState = m_bClosePressed ? (DFCS_PUSHED | DFCS_HOT) : DFCS_HOT;
        if (uState != m_uCloseState) DrawCloseButton(uState);
    }
    Default();
}

void CGUIBalloonHelp::OnLButtonDown(UINT, CPoint point) {
    if ((m_unOptions & BH_SHOW_CLOSEBUTTON) && GetCloseButtonRect().PtInRect(point)) {
        m_bClosePressed = TRUE;
        // With the capture the release arrives here even if the cursor has left the balloon, so
        // m_bClosePressed is reset in that case too.
        SetCapture();
        DrawCloseButton(DFCS_PUSHED | DFCS_HOT);
        return;
    }
    Default();
}

void CGUIBalloonHelp::OnLButtonUp(UINT, CPoint point) {
    if ((m_unOptions & BH_SHOW_CLOSEBUTTON) && m_bClosePressed) {
        ::ReleaseCapture();
        m_bClosePressed = FALSE;
        // As with ordinary buttons, letting go outside cancels the click. The close button does
        // not go through CloseRequest, so BH_DELAY_CLOSE does not hold it up.
        if (GetCloseButtonRect().PtInRect(point)) HideAndDestroy();
        return;
    }
    CRect rcClient;
    GetClientRect(&rcClient);
    // The test of the point leaves out clicks on the border and tail, which arrive here as well.
    if (!m_strURL.IsEmpty() && rcClient.PtInRect(point)) {
        ::ShellExecuteW(nullptr, nullptr, m_strURL, nullptr, nullptr, SW_SHOWNORMAL);
        HideAndDestroy();
        return;
    }
    Default();
}

void CGUIBalloonHelp::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != m_unTimerClose) return;
    // Windows timers repeat until they are stopped, so this one is ended before the request is
    // handled.
    KillTimer(m_unTimerClose);
    CloseRequest();
}

// The hooks post this message instead of closing directly, so the balloon is not destroyed while
// its own hook procedure is still running.
void CGUIBalloonHelp::OnClose() {
    CloseRequest();
}

void CGUIBalloonHelp::OnShowWindow(BOOL bShow, UINT nStatus) {
    // Where the system animates by showing the window again, the nested
    // message must not start another animation.
    if (m_pfnAnimateWindow != nullptr && !m_bAnimating) {
        // Set only around the calls, so the next ordinary show or hide is animated again.
        m_bAnimating = TRUE;
        if (bShow && !(m_unOptions & BH_DISABLE_FADEIN))
            m_pfnAnimateWindow(m_hWnd, FADE_TIME_MS, AW_BLEND);
        else if (!bShow && !(m_unOptions & BH_DISABLE_FADEOUT))
            m_pfnAnimateWindow(m_hWnd, FADE_TIME_MS, AW_HIDE | AW_BLEND);
        m_bAnimating = FALSE;
    }
    Default();
}

void CGUIBalloonHelp::OnDestroy() {
    // From here on no hook may lead to this window, which is about to lose its handle.
    for (int kind = 0; kind < HOOK_KINDS; ++kind) RemoveHook(static_cast<HookKind>(kind));
    Default();
}

void CGUIBalloonHelp::PostNcDestroy() {
    CWnd::PostNcDestroy();
    // The last message a window gets, so nothing uses the object afterwards. The option is meant
    // for balloons made with new.
    if (m_unOptions & BH_DELETE_THIS_ON_CLOSE) delete this;
}

// Hooks of the user-interface thread.

BOOL CGUIBalloonHelp::InstallHook(HookKind kind) {
    if (m_hHook[kind] != nullptr) return TRUE;
    // This table and the ids below are indexed by HookKind, so their order must follow its values.
    static const HOOKPROC* const entries[HOOK_KINDS] = {
        HookEntries<HOOK_KEYBOARD>(std::make_index_sequence<kHookSlots>()),
        HookEntries<HOOK_MOUSE>(std::make_index_sequence<kHookSlots>()),
        HookEntries<HOOK_CALLWNDRET>(std::make_index_sequence<kHookSlots>()),
    };
    static const int ids[HOOK_KINDS] = {WH_KEYBOARD, WH_MOUSE, WH_CALLWNDPROCRET};
    int nSlot = -1;
    {
        std::lock_guard<std::mutex> guard(g_hookSlotLock);
        for (int i = 0; i < kHookSlots && nSlot < 0; ++i) {
            if (g_hookOwner[kind][i].load() == nullptr) {
                // The owner is stored before the hook is set, so even the first event finds its
                // balloon.
                g_hookOwner[kind][i].store(this);
                nSlot = i;
            }
        }
    }
    if (nSlot < 0) return FALSE;
    m_nHookSlot[kind] = nSlot;
    // The hook sees only events of the calling thread, so this has to be called on the thread that
    // owns the balloon and its anchor.
    m_hHook[kind] = ::SetWindowsHookExW(ids[kind], entries[kind][nSlot], nullptr, ::GetCurrentThreadId());
    if (m_hHook[kind] == nullptr) {
        // No hook exists, but the slot is already noted in m_nHookSlot, and RemoveHook gives it
        // back.
        RemoveHook(kind);
        return FALSE;
    }
    return TRUE;
}

void CGUIBalloonHelp::RemoveHook(HookKind kind) {
    // Unhooked before the slot is freed, so that a new owner of the slot does not get events from
    // this old hook.
    if (m_hHook[kind] != nullptr) ::UnhookWindowsHookEx(m_hHook[kind]);
    m_hHook[kind] = nullptr;
    // -1 means no slot, so a second call, as from OnDestroy and then the destructor, changes
    // nothing.
    if (m_nHookSlot[kind] >= 0) {
        std::lock_guard<std::mutex> guard(g_hookSlotLock);
        g_hookOwner[kind][m_nHookSlot[kind]].store(nullptr);
    }
    m_nHookSlot[kind] = -1;
}

LRESULT CGUIBalloonHelp::HookProc(HookKind kind, int nCode, WPARAM wParam, LPARAM lParam) {
    switch (kind) {
        case HOOK_KEYBOARD:
            return KeyboardHookProc(nCode, wParam, lParam);
        case HOOK_MOUSE:
            return MouseHookProc(nCode, wParam, lParam);
        default:
            return CallWndRetProc(nCode, wParam, lParam);
    }
}

LRESULT CGUIBalloonHelp::KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    HHOOK hHook = m_hHook[HOOK_KEYBOARD];
    // Bit 31 of the key data is the transition state: clear when the key goes
    // down. Only the removal of the message counts, so that a loop that peeks
    // first does not count the key twice.
    if (nCode == HC_ACTION && !(static_cast<DWORD>(lParam) & 0x80000000u) && ::IsWindow(m_hWnd))
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return ::CallNextHookEx(hHook, nCode, wParam, lParam);
}

LRESULT CGUIBalloonHelp::MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    HHOOK hHook = m_hHook[HOOK_MOUSE];
    // As for keys, an event counts once: when its message is removed.
    if (nCode == HC_ACTION && ::IsWindow(m_hWnd)) {
        unsigned int unBit = 0;
        switch (static_cast<UINT>(wParam)) {
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE: {
                const MOUSEHOOKSTRUCT* pInfo = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
                // Measured from the position stored in Create and not from the last move, so slow
                // drifting adds up. With a tolerance of 4 and a start at x = 100, 104 keeps the
                // balloon and 105 closes it; either axis is enough.
                if ((m_unOptions & BH_CLOSE_ON_MOUSE_MOVE) && pInfo != nullptr &&
                    (std::abs(pInfo->pt.x - m_ptMouseOrig.x) > m_nMouseMoveTolerance ||
                     std::abs(pInfo->pt.y - m_ptMouseOrig.y) > m_nMouseMoveTolerance))
                    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
                break;
            }
            // Clicks on a title bar or border arrive as non-client messages and count like those
            // inside a window.
            case WM_LBUTTONUP:
            case WM_NCLBUTTONUP:
                unBit = BH_CLOSE_ON_LBUTTON_UP;
                break;
            case WM_MBUTTONUP:
            case WM_NCMBUTTONUP:
                unBit = BH_CLOSE_ON_MBUTTON_UP;
                break;
            case WM_RBUTTONUP:
            case WM_NCRBUTTONUP:
                unBit = BH_CLOSE_ON_RBUTTON_UP;
                break;
            case WM_LBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
                unBit = BH_CLOSE_ON_LBUTTON_DOWN;
                break;
            case WM_MBUTTONDOWN:
            case WM_NCMBUTTONDOWN:
                unBit = BH_CLOSE_ON_MBUTTON_DOWN;
                break;
            case WM_RBUTTONDOWN:
            case WM_NCRBUTTONDOWN:
                unBit = BH_CLOSE_ON_RBUTTON_DOWN;
                break;
            default:
                break;
        }
        // unBit is still 0 for moves and unrelated messages, so they end here without a request.
        if (unBit != 0 && (m_unOptions & unBit)) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
    return ::CallNextHookEx(hHook, nCode, wParam, lParam);
}

// Runs after the window procedure has dealt with the message, so the anchor is already at its new
// place when PositionWindow asks for it. WM_MOVE of other windows is ignored, including that of
// the balloon itself, which PositionWindow causes.
LRESULT CGUIBalloonHelp::CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam) {
    HHOOK hHook = m_hHook[HOOK_CALLWNDRET];
    const CWPRETSTRUCT* pInfo = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (nCode >= 0 && pInfo != nullptr && m_hwndAnchor != nullptr && pInfo->hwnd == m_hwndAnchor &&
        pInfo->message == WM_MOVE && m_hWnd != nullptr)
        PositionWindow();
    return ::CallNextHookEx(hHook, nCode, wParam, lParam);
}
