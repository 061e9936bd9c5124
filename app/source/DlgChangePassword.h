#pragma once
// Changes the Privacy Zone's password and hint: the old password and the
// new one are checked against the policy, the new one against its
// confirmation, then the drive is asked. The fields are emptied after every
// attempt.

#include <afxwin.h>

#include "GUIButtonML.h"
#include "GUIEdit.h"
#include "GUILabel.h"
#include "PasswordDlg.h"
#include "PasswordEdit.h"

class CDlgChangePassword : public CPasswordDlg {
public:
    explicit CDlgChangePassword(CWnd* pParent = nullptr);
    ~CDlgChangePassword() override;

    BOOL OnInitDialog() override;
    // Empties the four edits and puts the focus on the old password's.
    void ClearForm();
    // True when it showed an error for the facade's result.
    bool HandleError(int nResult);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

    CGUILabel m_stcHelp;
    CGUILabel m_stcOldPassword;
    CGUILabel m_stcNewPassword;
    CGUILabel m_stcConfirmPassword;
    CGUILabel m_stcHint;
    CGUIButtonML m_btnOK;
    CGUIButtonML m_btnCancel;
    CPasswordEdit m_edtOldPassword;
    CPasswordEdit m_edtNewPassword;
    CPasswordEdit m_edtConfirmPassword;
    CGUIEdit m_edtHint;
};
