#pragma once
// A self-drawn balloon: a borderless pop-up with a rounded body and a tail
// pointing at an anchor point, an optional icon, a bold title, an optional
// close button and a wrapped content text. It stays on the monitor's work
// area, follows its anchor window, and closes on a time-out or on the user
// input its options name.

#include <afxcmn.h>

#include <utility>

class CGUIBalloonHelp : public CWnd {
public:
    // Option bits.
    enum : unsigned int {
        BH_CLOSE_ON_LBUTTON_UP = 0x1,
        BH_CLOSE_ON_MBUTTON_UP = 0x2,
        BH_CLOSE_ON_RBUTTON_UP = 0x4,
        BH_CLOSE_ON_LBUTTON_DOWN = 0x8,
        BH_CLOSE_ON_MBUTTON_DOWN = 0x10,
        BH_CLOSE_ON_RBUTTON_DOWN = 0x20,
        BH_CLOSE_ON_MOUSE_MOVE = 0x40,
        BH_CLOSE_ON_KEYPRESS = 0x80,
        // The first close request starts the time-out; the next one, or the
        // timer, closes.
        BH_DELAY_CLOSE = 0x100,
        BH_DELETE_THIS_ON_CLOSE = 0x200,
        BH_SHOW_CLOSEBUTTON = 0x400,
        BH_SHOW_INNERSHADOW = 0x800,
        BH_SHOW_TOPMOST = 0x1000,
        BH_DISABLE_XP_SHADOW = 0x2000,
        BH_DISABLE_FADEIN = 0x4000,
        BH_DISABLE_FADEOUT = 0x8000,
    };
    // Bits 0x1 to 0x40: closing on the mouse.
    static const unsigned int BH_CLOSE_ON_MOUSE_MASK = 0x7F;
    static const unsigned int BH_CLOSE_ON_UP_MASK = 0x7;
    static const UINT_PTR TIMER_CLOSE = 1;
    static const UINT FADE_TIME_MS = 200;

    CGUIBalloonHelp();
    ~CGUIBalloonHelp() override;

    // Creates the balloon hidden; TRUE on success. Without an anchor window
    // the anchor point is in screen coordinates, else in the window's client
    // coordinates. The owner is the anchor window's top-level owner (or the
    // main window's active pop-up without one); no owner fails.
    BOOL Create(LPCWSTR pszTitle, LPCWSTR pszContent, const CPoint& ptAnchor, unsigned int unOptions,
                CWnd* pParentWnd = nullptr, LPCWSTR pszURL = L"", unsigned int unTimeout = 0, HICON hIcon = nullptr);
    // Shows without activating; starts the time-out (unless closing is delayed).
    void Show();
    // Hides the window (and destroys it when asked); with BH_DELAY_CLOSE the
    // first call only starts the time-out.
    void Hide(BOOL bDestroy);
    void SetAnchorPoint(CPoint ptAnchor, CWnd* pWndAnchor = nullptr);
    void SetIcon(HICON hIcon);
    void SetIconBitmap(HBITMAP hBitmap, HBITMAP hMask);
    void SetTimeout(unsigned int unTimeout);

    // The window classes, with and without the system's drop shadow.
    static LPCWSTR ClassNameShadow() { return L"BalloonHelpClassDS"; }
    static LPCWSTR ClassName() { return L"BalloonHelpClass"; }

protected:
    using AnimateWindowFn = BOOL(WINAPI*)(HWND, DWORD, DWORD);
    enum HookKind { HOOK_KEYBOARD = 0, HOOK_MOUSE = 1, HOOK_CALLWNDRET = 2, HOOK_KINDS = 3 };

    void PostNcDestroy() override;
    virtual void DrawNonClient(CDC* pDC);
    virtual void DrawClient(CDC* pDC);
    // Size of the header (icon, close button, title); draws it when bDraw.
    virtual CSize DrawHeader(CDC* pDC, BOOL bDraw = TRUE);
    // Size of the content text wrapped at half the work area's width, placed
    // at nTop; draws it when bDraw.
    virtual CSize DrawContent(CDC* pDC, int nTop, BOOL bDraw = TRUE);

    CSize CalcClientSize();
    void PositionWindow();
    CRect GetWorkArea();
    // 0 upper right, 1 upper left, 2 lower right, 3 lower left half of the work area.
    int GetAnchorQuadrant();
    CPoint GetAnchorScreenPoint() const;
    CRect GetCloseButtonRect() const;

    // Closing by timer, WM_CLOSE or input: the delayed step, or hide and destroy.
    void CloseRequest();
    void DelayedClose();
    void HideAndDestroy();
    void DrawCloseButton(UINT uState);

    BOOL InstallHook(HookKind kind);
    void RemoveHook(HookKind kind);
    LRESULT HookProc(HookKind kind, int nCode, WPARAM wParam, LPARAM lParam);
    LRESULT KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam);
    LRESULT MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);
    LRESULT CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam);
    // One entry per hook kind and slot; a slot reaches the object bound to it.
    template <int Kind, int Slot>
    static LRESULT CALLBACK HookEntry(int nCode, WPARAM wParam, LPARAM lParam);
    template <int Kind, size_t... Slots>
    static const HOOKPROC* HookEntries(std::index_sequence<Slots...>);

    afx_msg void OnPaint();
    afx_msg void OnNcPaint();
    afx_msg LRESULT OnPrint(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();

    // Hook entries: the slot of each kind bound to this object (-1: none).
    int m_nHookSlot[HOOK_KINDS] = {-1, -1, -1};
    HHOOK m_hHook[HOOK_KINDS] = {nullptr, nullptr, nullptr};
    AnimateWindowFn m_pfnAnimateWindow = nullptr;
    unsigned int m_unOptions = 0;
    unsigned int m_unTimeout = 0;
    UINT_PTR m_unTimerClose = TIMER_CLOSE;
    CString m_strContent;
    CString m_strURL;
    HWND m_hwndAnchor = nullptr;
    CPoint m_ptAnchor;
    CImageList m_ilIcon;
    CFont m_fontTitle;
    CFont m_fontContent;
    COLORREF m_crBackground;
    COLORREF m_crForeground;
    CRect m_rcWork;
    CRgn m_rgnComplete;
    CPoint m_ptMouseOrig;
    UINT m_uCloseState = DFCS_FLAT;
    BOOL m_bClosePressed = FALSE;
    int m_nMouseMoveTolerance = 3;
    BOOL m_bAnimating = FALSE;

    DECLARE_MESSAGE_MAP()
};
