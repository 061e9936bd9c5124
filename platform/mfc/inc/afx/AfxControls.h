/*
 * Maps C++ calls onto the window messages of the standard controls, so nearly all state lives in
 * the control and not in the object. The window must therefore exist before the wrappers are used,
 * and return values are the raw message results, including negative error codes. Owner drawing
 * runs the other way: the parent's message comes back through OnChildNotify to virtual functions
 * whose defaults do nothing. CMenu is the exception, holding a menu handle instead of a window.
 */
#pragma once
// Thin wrappers of the standard controls. Owner-drawn controls receive their
// WM_DRAWITEM, WM_MEASUREITEM, WM_COMPAREITEM and WM_DELETEITEM through the
// virtual functions below, reflected from the parent.

#include "afx/AfxWnd.h"

// DrawItem matters only for a static with the SS_OWNERDRAW style; the empty default leaves such a
// control blank.
class CStatic : public CWnd {
public:
    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff) {
        return CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
    }
    // Returns the icon shown before, or null. The control does not free it, so the caller must
    // keep track of who owns both icons.
    HICON SetIcon(HICON hIcon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, STM_GETICON, 0, 0)); }
    HBITMAP SetBitmap(HBITMAP hBitmap) {
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
    }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(L"BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
    }
    // The result is a set of bits: check state in the low two, then pushed (4) and focus (8). A
    // checked button with the focus gives 9, so mask before comparing.
    UINT GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
    // Changes only the pressed look; no click is reported to the parent.
    void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, bHighlight); }
    int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
    // 0 clears, 1 checks and 2 sets the undetermined state, which needs a three-state button.
    void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, nCheck); }
    // The low byte holds more than the button type. An owner-drawn button (0x0B) with BS_BITMAP
    // (0x80) gives 0x8B, so a type comparison has to mask with 0x0F.
    UINT GetButtonStyle() const { return static_cast<UINT>(::GetWindowLongW(m_hWnd, GWL_STYLE)) & 0xff; }
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, bRedraw); }
    // The image type goes in wParam and must match the handle. The previous bitmap is returned and
    // stays the caller's to free.
    HBITMAP SetBitmap(HBITMAP hBitmap) {
        return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
    }
    HICON SetIcon(HICON hIcon) {
        return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon)));
    }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(L"EDIT", nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // 0 asks for the control's largest limit, not for an empty field. The limit restrains typing
    // and pasting; text already present is not cut.
    void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, nChars); }
    void SetLimitText(UINT nMax) { SendMessage(EM_SETLIMITTEXT, nMax); }
    UINT GetLimitText() const { return static_cast<UINT>(::SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
    // 0 and -1 select everything; a start of -1 removes the selection. EM_SETSEL does not scroll,
    // so the caret is brought into view by a second message.
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE) {
        SendMessage(EM_SETSEL, nStartChar, nEndChar);
        if (!bNoScroll) SendMessage(EM_SCROLLCARET);
    }
    // Takes the packed form that GetSel returns: 0x00050002 selects from 2 to 5. Each position has
    // 16 bits, so an end of -1 cannot be expressed here.
    void SetSel(DWORD dwSelection, BOOL bNoScroll = FALSE) {
        SetSel(LOWORD(dwSelection), HIWORD(dwSelection), bNoScroll);
    }
    DWORD GetSel() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, EM_GETSEL, 0, 0)); }
    // With nothing selected the text is inserted at the caret.
    void ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo = FALSE) {
        SendMessage(EM_REPLACESEL, bCanUndo, reinterpret_cast<LPARAM>(lpszNewText));
    }
    // 0 turns masking off and shows the text as typed.
    void SetPasswordChar(wchar_t ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
    wchar_t GetPasswordChar() const { return static_cast<wchar_t>(::SendMessageW(m_hWnd, EM_GETPASSWORDCHAR, 0, 0)); }
    BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly)); }
    void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, bModified); }
    BOOL GetModify() const { return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_GETMODIFY, 0, 0)); }
    // Deletes the selected text only; without a selection nothing changes.
    void Clear() { SendMessage(WM_CLEAR); }
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(L"COMBOBOX", nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
    // -1 (CB_ERR) means that nothing is selected, so test it before using it as an index.
    int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }
    // -1 clears the selection. The parent gets no CBN_SELCHANGE for a change made this way, so
    // dependent controls must be updated by the caller.
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, nSelect)); }
    // Returns the item's index, which in a sorted list need not be the last one. Negative values
    // report an error or lack of memory.
    int AddString(LPCWSTR lpszString) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
    }
    // Puts the item at nIndex even in a sorted list; -1 appends.
    int InsertString(int nIndex, LPCWSTR lpszString) {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, nIndex, reinterpret_cast<LPARAM>(lpszString)));
    }
    // Returns the number of items left. Later items move down by one, so delete several from the
    // highest index to the lowest.
    int DeleteString(UINT nIndex) { return static_cast<int>(SendMessage(CB_DELETESTRING, nIndex)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // An error reads as -1, the same as a stored value of -1.
    DWORD_PTR GetItemData(int nIndex) const {
        return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, nIndex, 0));
    }
    int SetItemData(int nIndex, DWORD_PTR dwItemData) {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, nIndex, static_cast<LPARAM>(dwItemData)));
    }
    // Matches items that begin with the text, ignoring case. The search starts after nStartAfter
    // and wraps round; -1 covers the whole list.
    int FindString(int nStartAfter, LPCWSTR lpszString) const {
        return static_cast<int>(
            ::SendMessageW(m_hWnd, CB_FINDSTRING, nStartAfter, reinterpret_cast<LPARAM>(lpszString)));
    }
    // Same search order as FindString, but the whole item must match.
    int FindStringExact(int nIndexStart, LPCWSTR lpszFind) const {
        return static_cast<int>(
            ::SendMessageW(m_hWnd, CB_FINDSTRINGEXACT, nIndexStart, reinterpret_cast<LPARAM>(lpszFind)));
    }
    int SelectString(int nStartAfter, LPCWSTR lpszString) {
        return static_cast<int>(SendMessage(CB_SELECTSTRING, nStartAfter, reinterpret_cast<LPARAM>(lpszString)));
    }
    // No buffer size is passed. The buffer needs GetLBTextLen plus one character: 6 for a text of
    // 5.
    int GetLBText(int nIndex, LPWSTR lpszText) const {
        return static_cast<int>(::SendMessageW(m_hWnd, CB_GETLBTEXT, nIndex, reinterpret_cast<LPARAM>(lpszText)));
    }
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, nIndex, 0)); }
    // Index -1 addresses the selection field, 0 and above the list items.
    int SetItemHeight(int nIndex, UINT cyItemHeight) {
        return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, nIndex, cyItemHeight));
    }
    int GetItemHeight(int nIndex) const {
        return static_cast<int>(::SendMessageW(m_hWnd, CB_GETITEMHEIGHT, nIndex, 0));
    }
    void ShowDropDown(BOOL bShowIt = TRUE) { SendMessage(CB_SHOWDROPDOWN, bShowIt); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(::SendMessageW(m_hWnd, CB_GETDROPPEDSTATE, 0, 0)); }
    BOOL LimitText(int nMaxChars) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, nMaxChars)); }

    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    // 0 means equal, so a sorted owner-drawn list without strings needs an override to get an
    // order.
    virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    // The place to release memory that an item's data points to.
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CListBox : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
        return CWnd::Create(L"LISTBOX", nullptr, dwStyle, rect, pParentWnd, nID);
    }
    int GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)); }
    // For single-selection lists; -1 (LB_ERR) means no selection.
    int GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(LB_SETCURSEL, nSelect)); }
    int AddString(LPCWSTR lpszItem) {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)));
    }
    int DeleteString(UINT nIndex) { return static_cast<int>(SendMessage(LB_DELETESTRING, nIndex)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    DWORD_PTR GetItemData(int nIndex) const {
        return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, LB_GETITEMDATA, nIndex, 0));
    }
    int SetItemData(int nIndex, DWORD_PTR dwItemData) {
        return static_cast<int>(SendMessage(LB_SETITEMDATA, nIndex, static_cast<LPARAM>(dwItemData)));
    }
    void GetText(int nIndex, CString& rString) const;

    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Adds no fields or virtual functions. The scroll entries of the message map cast a CWnd pointer
// to this type and rely on that.
class CScrollBar : public CWnd {
public:
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    // SB_CTL addresses the control itself, not a bar on a window's edge. Returns the previous
    // position.
    int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
};

class CMenu : public CObject {
public:
    HMENU m_hMenu = nullptr;

    ~CMenu() override;
    static CMenu* FromHandle(HMENU hMenu) { return afx_detail::TemporaryFromHandle<CMenu>(hMenu); }
    operator HMENU() const { return afx_detail::IsNullObject(this) ? nullptr : m_hMenu; }
    HMENU GetSafeHmenu() const { return afx_detail::IsNullObject(this) ? nullptr : m_hMenu; }
    // A handle already held is overwritten, so detach or destroy it first. Attaching null leaves
    // the object empty and returns FALSE.
    BOOL Attach(HMENU hMenu) {
        m_hMenu = hMenu;
        return hMenu != nullptr;
    }
    // Gives the handle up without destroying the menu, which then belongs to the caller.
    HMENU Detach() {
        HMENU hMenu = m_hMenu;
        m_hMenu = nullptr;
        return hMenu;
    }
    BOOL DestroyMenu();
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) { return ::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable); }
    // Also destroys a submenu opened by the item, unlike RemoveMenu, which leaves it alive for the
    // caller to reuse or destroy.
    BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
    BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    // Owner-drawn items.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
};
