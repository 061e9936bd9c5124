#pragma once
// The login dialog: opens the Privacy Zone with the password or, from a
// trusted computer, without one; offers the hint pane, the trust of this
// computer and the settings. After a login it writes the drive root's
// folder-appearance file and a fresh logout shortcut.

#include <afxwin.h>

#include "DlgHint.h"
#include "GUIButtonML.h"
#include "GUICheckBox.h"
#include "GUILabel.h"
#include "PasswordDlg.h"
#include "PasswordEdit.h"
#include "SHWinShell.h"

class CDlgLogin : public CPasswordDlg {
public:
    explicit CDlgLogin(CWnd* pParent = nullptr);
    ~CDlgLogin() override;

    BOOL OnInitDialog() override;

    // True when it showed an error for the facade's result.
    bool HandleError(int nResult);
    void UpdateControls();
    // The drive root's "desktop.ini" (string 36, hidden, system, read-only).
    bool SetPrivacyZoneBackground();
    // Deletes the logout shortcut of every offered language; true.
    bool DeleteExistingShortcuts();
    // The logout shortcut in the drive's root.
    bool CreateShortcut();

    CDlgHint& GetHintPane() { return m_dlgHint; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedCheckTrust();
    afx_msg void OnBnClickedButtonSettings();
    afx_msg void OnBnClickedCheckShowHint();

    // The settings dialog, modal with this dialog as parent.
    virtual INT_PTR RunSettingsDialog();
    // Clears the edit, refreshes the hint and puts the focus on the edit.
    void ResetPassword(bool bFocus);

    CGUILabel m_stcPassword;
    CPasswordEdit m_edtPassword;
    CGUILabel m_stcHintHeader;
    CGUICheckBox m_chkShowHint;
    CGUICheckBox m_chkTrust;
    CGUIButtonML m_btnSettings;
    CGUIButtonML m_btnOK;
    CGUIButtonML m_btnCancel;
    CDlgHint m_dlgHint;

    DECLARE_MESSAGE_MAP()
};
