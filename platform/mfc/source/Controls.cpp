/*
 * Hands owner-draw messages reflected to a control on to its own virtual functions, and wraps list
 * text, menus, tooltips and image lists. Each OnChildNotify deals with the drawing messages it
 * knows and leaves the rest to CWnd. The tooltip calls build their tool description in
 * FillInToolInfo, so adding, updating and deleting identify a tool in the same way. Menu and
 * image-list objects give up their handle before destroying it, so a second destroy finds nothing
 * to do.
 */
#include <afxcmn.h>
#include <afxwin.h>

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    // The result is optional: a caller that passes null still learns from the return value that
    // the message was handled.
    if (pResult != nullptr) *pResult = TRUE;
    return TRUE;
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult != nullptr) *pResult = TRUE;
    return TRUE;
}

namespace {

// Owner-draw messages of list-type controls go to their virtual functions.
template <class Control>
BOOL NotifyOwnerDrawList(Control* pControl, UINT message, LPARAM lParam, LRESULT* pResult, BOOL& handled) {
    // When this comes back FALSE, pResult has not been touched and the caller passes the message
    // on to CWnd.
    handled = TRUE;
    LRESULT lResult = TRUE;
    switch (message) {
        case WM_DRAWITEM:
            pControl->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
            break;
        case WM_MEASUREITEM:
            pControl->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
            break;
        case WM_COMPAREITEM:
            // The comparison result is the answer to the message, as the control sorts by it; the
            // other three messages answer TRUE.
            lResult = pControl->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
            break;
        case WM_DELETEITEM:
            pControl->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
            break;
        default:
            handled = FALSE;
            return FALSE;
    }
    if (pResult != nullptr) *pResult = lResult;
    return TRUE;
}

}  // namespace

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    BOOL handled;
    BOOL result = NotifyOwnerDrawList(this, message, lParam, pResult, handled);
    return handled ? result : CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    BOOL handled;
    BOOL result = NotifyOwnerDrawList(this, message, lParam, pResult, handled);
    return handled ? result : CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    int length = GetLBTextLen(nIndex);
    // An invalid index gives CB_ERR, which must not reach GetBufferSetLength as a length; the
    // caller gets an empty string.
    if (length == CB_ERR) {
        rString.Empty();
        return;
    }
    // GetBufferSetLength provides room for the terminating null besides the text. ReleaseBuffer
    // then sets the string's length from that terminator.
    GetLBText(nIndex, rString.GetBufferSetLength(length));
    rString.ReleaseBuffer();
}

void CListBox::GetText(int nIndex, CString& rString) const {
    int length = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTEXTLEN, nIndex, 0));
    // Same pattern as CComboBox::GetLBText: a bad index empties the string instead of being used
    // as a length.
    if (length == LB_ERR) {
        rString.Empty();
        return;
    }
    ::SendMessageW(m_hWnd, LB_GETTEXT, nIndex, reinterpret_cast<LPARAM>(rString.GetBufferSetLength(length)));
    rString.ReleaseBuffer();
}

// A menu still attached is destroyed with the object, so Detach it first when a window or another
// owner is to keep it.
CMenu::~CMenu() {
    DestroyMenu();
}

BOOL CMenu::DestroyMenu() {
    if (m_hMenu == nullptr) return FALSE;
    return ::DestroyMenu(Detach());
}

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    // The static initialiser runs on the first Create, so the tooltip class is registered before
    // CreateEx needs it and later calls skip the step.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        return ::InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)registered;
    return CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, pParentWnd->GetSafeHwnd(), nullptr);
}

void CToolTipCtrl::FillInToolInfo(TOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) const {
    memset(&ti, 0, sizeof(ti));
    // The size of the first common-controls version, understood by every comctl32.
    ti.cbSize = TTTOOLINFOW_V1_SIZE;
    HWND hWnd = pWnd->GetSafeHwnd();
    // With id 0 the whole window is the tool, known by its handle and its parent. Any other id
    // names an area inside pWnd. Update and delete need the same window and id as AddTool, since
    // the control finds a tool by hwnd and uId.
    if (nIDTool == 0) {
        ti.hwnd = ::GetParent(hWnd);
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(hWnd);
    } else {
        ti.hwnd = hWnd;
        ti.uFlags = 0;
        ti.uId = nIDTool;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    TOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    // Without a rectangle the zeros from FillInToolInfo remain. The control ignores them for a
    // whole-window tool, but a tool with its own id needs a rectangle to cover any area.
    if (lpRectTool != nullptr) ti.rect = *lpRectTool;
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    // The string id travels in the pointer argument, and the tooltip control loads the text itself
    // from the module in ti.hinst.
    return AddTool(pWnd, MAKEINTRESOURCEW(nIDText), lpRectTool, nIDTool);
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
    TOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
    TOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    // ti.hinst stays null here, unlike in AddTool, so lpszText should point to real text and not
    // carry a string id.
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

BOOL CImageList::Attach(HIMAGELIST hImageList) {
    if (hImageList == nullptr) return FALSE;
    // The object owns one list at a time, so the old one is destroyed before the new handle is
    // stored. A null handle is refused above and leaves the old list in place.
    DeleteImageList();
    m_hImageList = hImageList;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    // Ownership passes to the caller, who then has to destroy the list.
    HIMAGELIST hImageList = m_hImageList;
    m_hImageList = nullptr;
    return hImageList;
}

BOOL CImageList::DeleteImageList() {
    if (m_hImageList == nullptr) return FALSE;
    return ImageList_Destroy(Detach());
}
