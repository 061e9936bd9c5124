/*
 * Adds tools to a tip control, looking up their texts by id and setting a maximum width when a
 * text needs several lines.
 */
#include "GUIToolTip.h"

#include "UTMLString.h"

namespace {

const int kLongText = 80;

bool IsNtPlatform() {
    // The extended structure is tried first, then the shorter one; both start with the same
    // fields, so the cast holds.
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
    }
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

}  // namespace

BEGIN_MESSAGE_MAP(CGUIToolTip, CToolTipCtrl)
END_MESSAGE_MAP()

CGUIToolTip::~CGUIToolTip() = default;

BOOL CGUIToolTip::Create(CWnd* pParentWnd, DWORD dwStyle) {
    return CToolTipCtrl::Create(pParentWnd, dwStyle);
}

BOOL CGUIToolTip::AddTool(CWnd* pWnd, UINT uTextId, LPCRECT lpRectTool, UINT_PTR uIdTool) {
    CString text = CUTMLString::GetString(uTextId);
    return AddToolText(pWnd, text, lpRectTool, uIdTool);
}

BOOL CGUIToolTip::AddToolText(CWnd* pWnd, LPCWSTR pszText, LPCRECT lpRectTool, UINT_PTR uIdTool) {
    if (pszText == nullptr) return FALSE;
    // The width belongs to the whole control, so it also affects tools added earlier and stays set
    // for later short texts.
    if (lstrlenW(pszText) > kLongText || wcschr(pszText, L'\n') != nullptr) SetMaxTipWidth(LongTextMaxWidth());
    return CToolTipCtrl::AddTool(pWnd, pszText, lpRectTool, uIdTool);
}

int CGUIToolTip::LongTextMaxWidth() {
    return IsNtPlatform() ? 0xFFFF : 360;
}

LRESULT CGUIToolTip::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages go on to the window procedure that subclassing replaced, if there is one.
    if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}
