/*
 * Wraps a window handle in an object, so that Win32 calls become methods and messages can be
 * handled in virtual functions. The inline methods largely pass m_hWnd to the Win32 function of
 * the same name, and a window that comes back is turned into an object by FromHandle. Derived
 * classes step in by overriding the message functions, and the simple default handlers end in
 * Default. The procedure a window had before subclassing is kept in m_pfnSuper, and the modal loop
 * bits live in m_nFlags.
 */
#pragma once
// Window objects: the permanent handle map, subclassing, message routing,
// reflection to controls and modal loops.

#include <windows.h>

#include "afx/AfxCore.h"
#include "afx/AfxGdi.h"

// Forward declarations are enough here, because this header uses both classes only through
// pointers.
class CMenu;
class CScrollBar;

// Flags of RunModalLoop.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// m_nFlags
#define WF_MODALLOOP 0x0008
// The two flags are separate bits, so both can be set at once (0x0018) and tested one by one.
#define WF_CONTINUEMODAL 0x0010

// Declared ahead of the class so that the friend declaration inside CWnd names this same function
// and opens the protected members to it. CALLBACK sets the calling convention Windows expects of a
// window procedure.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

class CWnd : public CCmdTarget {
public:
    // Null as long as the object has no window. The inline methods pass it on unchecked, and some
    // Win32 functions give null a meaning of its own: GetDC, for one, then returns the context of
    // the whole screen.
    HWND m_hWnd = nullptr;

    CWnd() = default;
    // Only stores the handle; nothing is attached or subclassed. That also allows handle values
    // that stand for no real window, as the insert-after constants need.
    explicit CWnd(HWND hWndSpecial) : m_hWnd(hWndSpecial) {}
    // Not copyable, since a copy would leave two objects claiming the same window.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    // The object itself is tested for null before m_hWnd is read. SetParent, IsChild and
    // MapWindowPoints rely on the same test in GetSafeHwnd, as they call it on their pointer
    // argument without a check.
    operator HWND() const { return afx_detail::IsNullObject(this) ? nullptr : m_hWnd; }
    HWND GetSafeHwnd() const { return afx_detail::IsNullObject(this) ? nullptr : m_hWnd; }
    // Compares handles and not objects, so a temporary wrapper equals the permanent object of the
    // same window.
    bool operator==(const CWnd& wnd) const { return wnd.m_hWnd == m_hWnd; }
    bool operator!=(const CWnd& wnd) const { return wnd.m_hWnd != m_hWnd; }

    // The object that owns hWnd, else a temporary wrapper kept for the life of the process.
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Insert-after values for SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
    // The active window, the focus and the capture are those of the calling thread's message
    // queue, and null is a normal answer. GetForegroundWindow looks at the whole desktop.
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    // Searches top-level windows only. Either name may be null and then matches anything.
    static CWnd* FindWindow(LPCWSTR lpszClassName, LPCWSTR lpszWindowName) {
        return FromHandle(::FindWindowW(lpszClassName, lpszWindowName));
    }

    BOOL Attach(HWND hWndNew);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // The position comes as edges in rect, not as width and height. nID is the identifier by which
    // the parent finds a child window again, as in GetDlgItem.
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // Like the menu argument of the Win32 call, nIDorHMenu has two readings: the control ID for a
    // child window, a menu handle for other windows.
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                          int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The return value says whether the message was handled, while the message's own result
    // travels through pResult. The two are kept apart because zero is a valid result for a handled
    // message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // This hook and PostNcDestroy do nothing here, so an override loses nothing by not calling the
    // base version.
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);
    BOOL OnCmdMsg(UINT nID, int nCode, AFX_MSGDATA* pMsg) override;

    // The message being handled, passed on to the previous window procedure.
    LRESULT Default();
    static const MSG* GetCurrentMessage();
    // Calls PreTranslateMessage from the message's window up its parents and owners to hWndStop.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
    BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);

    virtual int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Owner of a modal window: hParent, or the main window's last active popup;
    // a child is replaced by its first non-child ancestor. With pWndTop the
    // top-level window is disabled and returned there.
    static HWND GetSafeOwner_(HWND hParent, HWND* pWndTop);
    static CWnd* GetSafeOwner(CWnd* pParent = nullptr, HWND* pWndTop = nullptr);

    // For a child window ::GetParent returns the parent, for an owned popup its owner. GetOwner
    // asks for the owner alone and finds none for a child window.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    // A null pWndNewParent reaches Win32 as a null handle, which makes the desktop the new parent.
    CWnd* SetParent(CWnd* pWndNewParent) { return FromHandle(::SetParent(m_hWnd, pWndNewParent->GetSafeHwnd())); }
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
    CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
    CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
    // Gives the bare handle and so does without the wrapper that FromHandle keeps for a window
    // with no object of its own. Better suited to code that looks up many controls.
    void GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
    CWnd* GetDescendantWindow(int nID, BOOL bOnlyPerm = FALSE) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the ID the window had before.
    int SetDlgCtrlID(int nID) {
        return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(nID)));
    }
    // True at any depth of nesting, not just for direct children; a window does not count as its
    // own child.
    BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, pWnd->GetSafeHwnd()); }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

    void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
    void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
    void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
    void ClientToScreen(LPRECT lpRect) const;
    // A null pwndTo stands for the screen, so the points are then converted from client to screen
    // coordinates.
    void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const {
        ::MapWindowPoints(m_hWnd, pwndTo->GetSafeHwnd(), lpPoint, nCount);
    }
    // A RECT is laid out as two POINTs, upper left and lower right, hence the cast and the count
    // of 2.
    void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const {
        ::MapWindowPoints(m_hWnd, pwndTo->GetSafeHwnd(), reinterpret_cast<LPPOINT>(lpRect), 2);
    }
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) {
        // Win32 wants a width and a height, so the edges are subtracted: (10, 20, 110, 70) becomes
        // position 10, 20 and size 100 by 50. For a child window the position is relative to the
        // parent's client area.
        MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
    }
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // Centres on pAlternateOwner or the owner; an invisible or missing owner
    // gives the work area of the window's monitor.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    // Returns whether the window was visible before, not whether the call succeeded.
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    // Returns nonzero if the window was disabled before the call, so the result can be used to
    // restore the earlier state.
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }

    // Only marks the client area as out of date. Painting follows with a later WM_PAINT, so
    // several calls in a row cost one repaint; UpdateWindow brings it forward.
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
    // Windows only reads the region, so it still belongs to the caller afterwards.
    void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE) {
        ::InvalidateRgn(m_hWnd, static_cast<HRGN>(pRgn->GetSafeHandle()), bErase);
    }
    void ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
    // With the default arguments the whole client area is invalidated, erased and painted before
    // the call returns, unlike Invalidate, which leaves painting for later.
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn* prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, lpRectUpdate, static_cast<HRGN>(prgnUpdate->GetSafeHandle()), flags);
    }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }

    void SetWindowText(LPCWSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }
    // nMaxCount includes the terminating zero: a buffer of 10 receives at most 9 characters, and
    // longer text is cut off. The return value is the number of characters copied, without the
    // terminator.
    int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const {
        return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
    }
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    void SetDlgItemText(int nID, LPCWSTR lpszString) { ::SetDlgItemTextW(m_hWnd, nID, lpszString); }
    int GetDlgItemText(int nID, CString& rString) const;
    // The window uses the font without owning it, so the font must live at least as long as the
    // window shows text with it.
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont->GetSafeHandle()), bRedraw);
    }
    // The window answers with a null handle when it draws in the system font.
    CFont* GetFont() const {
        return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    }
    // Returns the icon set before for that size, or null. The window does not take ownership of
    // hIcon.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon) {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
    }
    HICON GetIcon(BOOL bBigIcon) const {
        return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
    }

    // Waits until the window has handled the message, so pointers to local variables may be passed
    // in lParam.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    // Returns at once and the message is handled later, so data behind wParam or lParam must still
    // exist then. The result only says whether the message was queued.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
    }

    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    // With nFlags, SetWindowPos(SWP_NOSIZE|SWP_NOMOVE|SWP_NOZORDER|SWP_NOACTIVATE|nFlags) follows.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) {
        return ModifyStyle(m_hWnd, dwRemove, dwAdd, nFlags);
    }
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) {
        return ModifyStyleEx(m_hWnd, dwRemove, dwAdd, nFlags);
    }
    // Static, so that a window known only by its handle can be changed without an object; the
    // member forms above pass their m_hWnd to it.
    static BOOL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    static BOOL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);

    // After a successful call the region belongs to the system: the caller must neither use nor
    // delete hRgn any more.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw) { return ::SetWindowRgn(m_hWnd, hRgn, bRedraw); }
    // Copies into hRgn, which has to be an existing region created by the caller.
    int GetWindowRgn(HRGN hRgn) const { return ::GetWindowRgn(m_hWnd, hRgn); }

    // Without lpfnTimer the window gets WM_TIMER messages. An nIDEvent already in use for this
    // window replaces that timer instead of adding a second one.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    // A WM_TIMER already waiting in the queue is not removed, so one more may still arrive after
    // this call.
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static BOOL ReleaseCapture() { return ::ReleaseCapture(); }
    // Each context obtained here or from GetWindowDC has to go back through ReleaseDC of the same
    // window, since that call passes m_hWnd along with the context.
    CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
    CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
    int ReleaseDC(CDC* pDC) { return ::ReleaseDC(m_hWnd, pDC->GetSafeHdc()); }
    CMenu* GetMenu() const;
    CMenu* GetSystemMenu(BOOL bRevert) const;
    void CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }
    // Returns 0 for unchecked, 1 for checked and 2 for the third state of a three-state button.
    UINT IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }
    int MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // Starts with both modal loop bits clear.
    UINT m_nFlags = 0;

protected:
    // Default handlers: they pass the message on, reflecting control messages
    // to the control's own object first.
    afx_msg int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    afx_msg void OnDestroy() { Default(); }
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint() { Default(); }
    // The result tells Windows whether the background has been erased; after a zero the area stays
    // marked for erasing.
    afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    afx_msg int OnCompareItem(int nIDCtl, LPCOMPAREITEMSTRUCT lpCompareItemStruct);
    afx_msg void OnDeleteItem(int nIDCtl, LPDELETEITEMSTRUCT lpDeleteItemStruct);
    // The parameters have no names because Default takes none and works on the message being
    // handled. An override that calls this version with changed arguments therefore does not
    // change what is passed on.
    afx_msg void OnSysCommand(UINT, LPARAM) { Default(); }
    afx_msg void OnTimer(UINT_PTR) { Default(); }
    afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
    afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
    afx_msg void OnKeyUp(UINT, UINT, UINT) { Default(); }
    afx_msg void OnSetFocus(CWnd*) { Default(); }
    afx_msg void OnKillFocus(CWnd*) { Default(); }
    afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    afx_msg void OnNcPaint() { Default(); }
    afx_msg void OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
    // WM_NCHITTEST carries screen coordinates, whereas the mouse messages above carry client
    // coordinates.
    afx_msg LRESULT OnNcHitTest(CPoint) { return Default(); }
    afx_msg void OnSysColorChange() { Default(); }
    afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
    afx_msg void OnClose() { Default(); }
    afx_msg void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
    afx_msg void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
    // F1 in a top-level window asks the main window for help.
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    // Procedure the window had before it was subclassed.
    WNDPROC m_pfnSuper = nullptr;
    // Set while the window is subclassed by the creation hook (CreateEx, dialogs).
    friend struct AfxCreationHook;
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    int m_nModalResult = 0;

    // Needs a matching message map for CWnd in one source file.
    DECLARE_MESSAGE_MAP()
};

// Registers (once) a window class with DefWindowProc and returns its name.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
