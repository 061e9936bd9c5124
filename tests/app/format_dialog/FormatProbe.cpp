/*
 * Entries in a derived message map are found before those of CDlgFormat, so progress and show
 * messages arrive here first. Both handlers call the base version, then record the state it left
 * behind.
 */
#include "FormatProbe.h"

BEGIN_MESSAGE_MAP(CFormatProbe, CDlgFormat)
ON_MESSAGE(WM_FORMAT_PROGRESS, OnProgressProbe)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

LRESULT CFormatProbe::OnProgressProbe(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = OnFormatProgress(wParam, lParam);
    // A key the user presses while the drive is formatted.
    MSG key = {};
    key.hwnd = m_editPassword.GetSafeHwnd();
    key.message = WM_KEYDOWN;
    key.wParam = 'A';
    Step step;
    step.percent = static_cast<int>(wParam);
    step.barPosition = m_progress.GetPos();
    step.formatting = IsFormatting() != FALSE;
    // The && skips PreTranslateMessage while the flag is clear, so keySwallowed is then false.
    step.keySwallowed = step.formatting && PreTranslateMessage(&key) != FALSE;
    step.barVisible = m_progress.IsWindowVisible() != FALSE;
    steps.push_back(step);
    if (onProgress) onProgress(*this, step.percent);
    return result;
}

void CFormatProbe::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDlgFormat::OnShowWindow(bShow, nStatus);
    if (bShow) shown = true;
}
