/*
 * Manages a hidden helper window and the handle of its owner. Calling Init again keeps the window
 * and replaces the owner.
 */
#include "MessageWnd.h"

#include "LogScope.h"

CMessageWnd::CMessageWnd() : m_hOwner(nullptr) {}

CMessageWnd::~CMessageWnd() {
    if (GetSafeHwnd() != nullptr) DestroyWindow();
}

bool CMessageWnd::Init(CWnd* pOwner) {
    CLogScope scope(L"CMessageWnd::Init");
    if (GetSafeHwnd() == nullptr) {
        const CRect rect(0, 0, 0, 0);
        // Without WS_VISIBLE and with an empty rectangle the window never appears; a null class
        // name makes MFC use its default window class.
        if (!CreateEx(0, nullptr, AfxGetAppName(), WS_CHILD, rect, CWnd::GetDesktopWindow(), kControlId)) {
            CLogScope line(L"CreateEx fail, return false", TRUE);
            return false;
        }
    }
    m_hOwner = pOwner != nullptr ? pOwner->GetSafeHwnd() : nullptr;
    return true;
}

bool CMessageWnd::UnInit() {
    CLogScope scope(L"CMessageWnd::UnInit");
    return DestroyWindow() != FALSE;
}
