/*
 * Gives the tests a real modal dialog to steer and observe. They set the flags and policy values
 * before DoModal, since OnInitDialog reads the policy and processAtInit once; confirm is read at
 * each OK. The base class's checks run from OnOK, while validations and shown keep a record that
 * can be read after the dialog has closed.
 */
#pragma once
// A password dialog on the change-password template: its three password
// edits, OK validating the new password (and confirming it when asked), the
// failed-attempt processing at initialisation when asked.

#include "GUIButtonML.h"
#include "PasswordDlg.h"
#include "PasswordEdit.h"
#include "resource.h"

class CPasswordProbe : public CPasswordDlg {
public:
    CPasswordProbe() : CPasswordDlg(IDD_CHANGE_PASSWORD) {}

    bool processAtInit = false;
    bool confirm = false;
    // Replaces the document's policy when set.
    bool ownPolicy = false;
    // These three take effect only with ownPolicy set.
    UINT minLength = 1;
    int verifyType = 0;
    BOOL isAlpha = TRUE;

    CPasswordEdit m_old, m_new, m_confirm;
    CGUIButtonML m_ok, m_cancel;
    int validations = 0;
    bool shown = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CPasswordDlg::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_EDIT_OLD_PASSWORD, m_old);
        DDX_Control(pDX, IDC_EDIT_NEW_PASSWORD, m_new);
        DDX_Control(pDX, IDC_EDIT_CONFIRM_PASSWORD, m_confirm);
        DDX_Control(pDX, IDOK, m_ok);
        DDX_Control(pDX, IDCANCEL, m_cancel);
    }
    BOOL OnInitDialog() override {
        CPasswordDlg::OnInitDialog();
        RegisterControl(&m_ok, &m_ok, IDOK, L"IDOK");
        RegisterControl(&m_cancel, &m_cancel, IDCANCEL, L"IDCANCEL");
        RegisterControl(&m_old, &m_old, IDC_EDIT_OLD_PASSWORD, L"IDC_EDIT_OLD_PASSWORD");
        RegisterControl(&m_new, &m_new, IDC_EDIT_NEW_PASSWORD, L"IDC_EDIT_NEW_PASSWORD");
        RegisterControl(&m_confirm, &m_confirm, IDC_EDIT_CONFIRM_PASSWORD, L"IDC_EDIT_CONFIRM_PASSWORD");
        // Init takes every setting at once, so the ones a test does not choose are filled in from
        // the current getters.
        if (ownPolicy)
            GetPasswordHandler().Init(minLength, GetPasswordMaxLength(), GetPasswordHandler().GetMaxNOA(), GetNotify(),
                                      verifyType, isAlpha);
        // Ending here, before the window is shown, leaves shown false.
        if (processAtInit && !ProcessNOA()) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
        ApplyControlProperties();
        CenterWindow();
        return TRUE;
    }
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus) {
        CPasswordDlg::OnShowWindow(bShow, nStatus);
        if (bShow) shown = true;
    }
    // ConfirmPassword runs only after ValidatePassword has passed, so a refusal comes from one
    // check alone. The dialog stays open until both pass.
    void OnOK() override {
        ++validations;
        CString strPassword, strConfirmation;
        m_new.GetWindowText(strPassword);
        m_confirm.GetWindowText(strConfirmation);
        if (!ValidatePassword(strPassword) || (confirm && !ConfirmPassword(strPassword, strConfirmation))) {
            m_new.SetWindowText(L"");
            m_confirm.SetWindowText(L"");
            m_new.SetFocus();
            return;
        }
        EndDialog(IDOK);
    }
    DECLARE_MESSAGE_MAP()
};
