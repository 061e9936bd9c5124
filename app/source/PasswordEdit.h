#pragma once
// Skinned password edit that warns with a balloon while CAPS LOCK is on: the
// balloon shows when the edit gains the focus with CAPS LOCK toggled on or
// CAPS LOCK is switched on in it, and hides when it is switched off, the
// focus leaves, or the dialog is dragged (a thread hook on the messages the
// window procedures handled sees the parent's WM_MOVING).

#include <afxwin.h>

#include "GUIBalloonHelp.h"
#include "GUIEdit.h"

class CPasswordEdit : public CGUIEdit {
public:
    CPasswordEdit();
    ~CPasswordEdit() override;

    // Shows the balloon when bOn, hides it otherwise.
    virtual void OnCAPS(BOOL bOn);

    void ShowBalloon();
    // Hides the balloon; its window is destroyed only with bDestroy.
    void HideBalloon(BOOL bDestroy = FALSE);

    BOOL IsBalloonVisible() const;
    HWND GetBalloonHwnd() const { return m_balloon.GetSafeHwnd(); }
    HHOOK GetHook() const { return m_hHook; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnDestroy();

    BOOL SetCallWndRetHook();
    BOOL RemoveCallWndRetHook();
    static LRESULT CALLBACK CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam);

    CGUIBalloonHelp m_balloon;
    HHOOK m_hHook = nullptr;

    DECLARE_MESSAGE_MAP()
};
