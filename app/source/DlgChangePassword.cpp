/*
 * Runs one password change per press of OK. OnOK reads the four edits, stops at the first check
 * that fails, asks the drive facade for the change under a wait cursor and lets HandleError turn
 * the result code into a yes or no. Success ends the dialog with IDOK; after a failure ProcessNOA
 * decides whether the user may try again or the dialog ends with IDCANCEL. ClearForm runs on every
 * way out of OnOK, so passwords do not stay in the edits.
 */
#include "DlgChangePassword.h"

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "LogScope.h"
#include "UFDOperations.h"
#include "resource.h"

namespace {

const UINT kErrorType = 0x101;
const UINT kInformationType = 0x401;

}  // namespace

CDlgChangePassword::CDlgChangePassword(CWnd* pParent) : CPasswordDlg(IDD_CHANGE_PASSWORD, pParent) {}

CDlgChangePassword::~CDlgChangePassword() = default;

void CDlgChangePassword::DoDataExchange(CDataExchange* pDX) {
    CPasswordDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_CHANGE_PASSWORD_HELP, m_stcHelp);
    DDX_Control(pDX, IDC_STATIC_OLD_PASSWORD, m_stcOldPassword);
    DDX_Control(pDX, IDC_STATIC_NEW_PASSWORD, m_stcNewPassword);
    DDX_Control(pDX, IDC_STATIC_CONFIRM_PASSWORD, m_stcConfirmPassword);
    DDX_Control(pDX, IDC_STATIC_HINT, m_stcHint);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_EDIT_OLD_PASSWORD, m_edtOldPassword);
    DDX_Control(pDX, IDC_EDIT_NEW_PASSWORD, m_edtNewPassword);
    DDX_Control(pDX, IDC_EDIT_CONFIRM_PASSWORD, m_edtConfirmPassword);
    DDX_Control(pDX, IDC_EDIT_HINT, m_edtHint);
}

// The base call comes first because MFC attaches the member controls to their windows there,
// through DoDataExchange; registering them and setting their limits needs live windows.
BOOL CDlgChangePassword::OnInitDialog() {
    CLogScope log(L"CDlgChangePassword::OnInitDialog");
    CPasswordDlg::OnInitDialog();
    RegisterControl(&m_stcHelp, &m_stcHelp, IDC_STATIC_CHANGE_PASSWORD_HELP, L"IDC_STATIC_CHANGE_PASSWORD_HELP");
    RegisterControl(&m_stcOldPassword, &m_stcOldPassword, IDC_STATIC_OLD_PASSWORD, L"IDC_STATIC_OLD_PASSWORD");
    RegisterControl(&m_stcNewPassword, &m_stcNewPassword, IDC_STATIC_NEW_PASSWORD, L"IDC_STATIC_NEW_PASSWORD");
    RegisterControl(&m_stcConfirmPassword, &m_stcConfirmPassword, IDC_STATIC_CONFIRM_PASSWORD,
                    L"IDC_STATIC_CONFIRM_PASSWORD");
    RegisterControl(&m_stcHint, &m_stcHint, IDC_STATIC_HINT, L"IDC_STATIC_HINT");
    RegisterControl(&m_btnOK, &m_btnOK, IDOK, L"IDOK");
    RegisterControl(&m_btnCancel, &m_btnCancel, IDCANCEL, L"IDCANCEL");
    RegisterControl(&m_edtOldPassword, &m_edtOldPassword, IDC_EDIT_OLD_PASSWORD, L"IDC_EDIT_OLD_PASSWORD");
    RegisterControl(&m_edtNewPassword, &m_edtNewPassword, IDC_EDIT_NEW_PASSWORD, L"IDC_EDIT_NEW_PASSWORD");
    RegisterControl(&m_edtConfirmPassword, &m_edtConfirmPassword, IDC_EDIT_CONFIRM_PASSWORD,
                    L"IDC_EDIT_CONFIRM_PASSWORD");
    RegisterControl(&m_edtHint, &m_edtHint, IDC_EDIT_HINT, L"IDC_EDIT_HINT");
    // These limits only stop the user from typing more; OnOK still validates what was entered.
    m_edtOldPassword.SetLimitText(GetPasswordMaxLength());
    m_edtNewPassword.SetLimitText(GetPasswordMaxLength());
    m_edtConfirmPassword.SetLimitText(GetPasswordMaxLength());
    m_edtHint.SetLimitText(GetHintMaxLength());
    ApplyControlProperties();
    CenterWindow();
    return TRUE;
}

void CDlgChangePassword::ClearForm() {
    m_edtOldPassword.SetWindowText(L"");
    m_edtNewPassword.SetWindowText(L"");
    m_edtConfirmPassword.SetWindowText(L"");
    m_edtHint.SetWindowText(L"");
    m_edtOldPassword.SetFocus();
}

// The result reads as "failed", not "succeeded": OnOK goes on to its success path when this
// returns false. Every code other than success shows the same message.
bool CDlgChangePassword::HandleError(int nResult) {
    CLogScope log(L"CDlgChangePassword::HandleError");
    if (nResult == CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) {
        CLogScope line(L"E_UFDOPERATIONS_ERRORS_SUCCESS, return false", TRUE);
        return false;
    }
    CLogScope line(L"nMsgID = IDS_ERROR_CHANGE_PASSWORD", TRUE);
    BRMessageBox(nullptr, IDS_SET_PASSWORD_FAILED, kErrorType, IDS_ERROR, IDS_OK);
    return true;
}

void CDlgChangePassword::OnOK() {
    CLogScope log(L"CDlgChangePassword::OnOK");
    CString strOld, strNew, strConfirmation, strHint;
    m_edtOldPassword.GetWindowText(strOld);
    m_edtNewPassword.GetWindowText(strNew);
    m_edtConfirmPassword.GetWindowText(strConfirmation);
    m_edtHint.GetWindowText(strHint);
    // The old password is only checked for its form here; whether it is the right one is known
    // once the facade answers.
    if (!ValidatePassword(strOld)) {
        CLogScope line(L"ValidatePassword of strOldPassword fail, ClearForm and return", TRUE);
        ClearForm();
        return;
    }
    if (!ValidatePassword(strNew)) {
        CLogScope line(L"ValidatePassword of strNewPassword fail, ClearForm and return", TRUE);
        ClearForm();
        return;
    }
    if (!ConfirmPassword(strNew, strConfirmation)) {
        CLogScope line(L"ConfirmPassword fail, ClearForm and return", TRUE);
        ClearForm();
        return;
    }
    CUFDOperations* pOperations = GetUFDOperations();
    // Starting from an error code makes a missing facade take the failure path. Success can
    // therefore only come from a real call, which is why the success branch uses pOperations
    // without testing it again.
    int nResult = CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
    {
        // The inner block ends the wait cursor before a message box can appear.
        CBusyCursor busy;
        if (pOperations != nullptr) nResult = pOperations->ChangePassword(strOld, strNew, strHint);
    }
    if (!HandleError(nResult)) {
        BRMessageBox(nullptr, IDS_PASSWORD_SET, kInformationType, IDS_CHANGE_PASSWORD_TITLE, IDS_OK);
        pOperations->RevokeTrust();
        ClearForm();
        EndDialog(IDOK);
        return;
    }
    // Both outputs count: the dialog stays open for another try only when ProcessNOA says to go on
    // and did not format the drive. After a format the old password has nothing left to apply to.
    BOOL bFormatted = FALSE;
    const BOOL bGoOn = ProcessNOA(&bFormatted);
    ClearForm();
    if (!bGoOn || bFormatted) {
        CLogScope line(L"ProcessNOA fail, EndDialog", TRUE);
        EndDialog(IDCANCEL);
    }
}
