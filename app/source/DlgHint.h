#pragma once
// The pane below the login dialog that shows the stored password hint; a
// child of the login dialog, which moves, shows and hides it.

#include <afxwin.h>

#include "GUIDialog.h"
#include "GUILabel.h"

class CDlgHint : public CGUIDialog {
public:
    explicit CDlgHint(CWnd* pParent = nullptr);
    ~CDlgHint() override;

    BOOL OnInitDialog() override;
    // The facade's hint becomes the label's text; the pane is repainted.
    void RefreshHint();

    CGUILabel& GetHintLabel() { return m_stcHint; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);

    CGUILabel m_stcHint;

    DECLARE_MESSAGE_MAP()
};
