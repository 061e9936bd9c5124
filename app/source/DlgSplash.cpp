/*
 * Shows and removes a modeless window. Init creates it on first use and shows it, UnInit hides and
 * destroys it, and a null window handle stands for "not created", so either can be called again
 * without harm.
 */
#include "DlgSplash.h"

#include "LogScope.h"
#include "resource.h"

CDlgSplash::CDlgSplash(CWnd* pParent) : CGUIDialog(IDD_SPLASH, pParent) {}

CDlgSplash::~CDlgSplash() {
    // Destroys the window while this object is still whole, before the base destructors run.
    UnInit();
}

bool CDlgSplash::Init(CWnd* pParent) {
    CLogScope scope(L"CDlgSplash::Init");
    if (GetSafeHwnd() == nullptr && !Create(IDD_SPLASH, pParent)) {
        CLogScope trace(L"Create fail, return false", TRUE);
        return false;
    }
    ShowWindow(SW_SHOW);
    return true;
}

bool CDlgSplash::UnInit() {
    CLogScope scope(L"CDlgSplash::UnInit");
    if (GetSafeHwnd() == nullptr) {
        CLogScope trace(L"GetSafeHwnd() == NULL, return", TRUE);
        return true;
    }
    ShowWindow(SW_HIDE);
    if (!DestroyWindow()) {
        CLogScope trace(L"DestroyWindow fail, return false", TRUE);
        return false;
    }
    return true;
}

BOOL CDlgSplash::OnInitDialog() {
    CLogScope scope(L"CDlgSplash::OnInitDialog");
    CGUIDialog::OnInitDialog();
    SetBlockCloseKeys(TRUE);
    ApplyControlProperties();
    CenterWindow();
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}
