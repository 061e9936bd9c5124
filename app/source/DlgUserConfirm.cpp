/*
 * Asks for a confirmation and stores whether to ask again. The base class binds and registers the
 * controls and does the storing; the login and logout classes supply the template, finish the
 * layout and choose the setter in OnOK. The dialog ends with IDOK once the setting is stored, and
 * after a failure it stays open for another try.
 */
#include "DlgUserConfirm.h"

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "LogScope.h"
#include "resource.h"

namespace {

const UINT kErrorType = 0x101;

}  // namespace

CDlgUserConfirm::CDlgUserConfirm(UINT nIDTemplate, CWnd* pParent) : CGUIDialog(nIDTemplate, pParent) {}

void CDlgUserConfirm::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_CONFIRM, m_labelConfirm);
    DDX_Control(pDX, IDC_CHECK_DONT_SHOW_AGAIN, m_checkDontShowAgain);
    DDX_Control(pDX, IDOK, m_buttonOK);
    DDX_Control(pDX, IDCANCEL, m_buttonCancel);
}

BOOL CDlgUserConfirm::OnInitDialog() {
    CLogScope log(L"CDlgUserConfirm::OnInitDialog");
    // The base call comes first: MFC's dialog initialisation runs DoDataExchange, which attaches
    // the members to their windows before they are registered below.
    CGUIDialog::OnInitDialog();
    RegisterControl(&m_labelConfirm, &m_labelConfirm, IDC_STATIC_CONFIRM, L"IDC_STATIC_CONFIRM");
    RegisterControl(&m_checkDontShowAgain, &m_checkDontShowAgain, IDC_CHECK_DONT_SHOW_AGAIN,
                    L"IDC_CHECK_DONT_SHOW_AGAIN");
    RegisterControl(&m_buttonOK, &m_buttonOK, IDOK, L"IDOK");
    RegisterControl(&m_buttonCancel, &m_buttonCancel, IDCANCEL, L"IDCANCEL");
    return TRUE;
}

bool CDlgUserConfirm::HandleError(UFD_RESULT result) {
    CLogScope log(L"CDlgUserConfirm::HandleError");
    if (result != CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) {
        BRMessageBox(this, IDS_SAVE_SETTINGS_FAILED, kErrorType, IDS_ERROR, IDS_OK);
        return true;
    }
    CLogScope line(L"E_UFDOPERATIONS_ERRORS_SUCCESS, return false", TRUE);
    return false;
}

// The setter receives the opposite of the box: a checked box gives GetCheck() 1 and passes false,
// an unchecked one gives 0 and passes true.
void CDlgUserConfirm::StoreAndEnd(UFD_RESULT (CUFDOperations::*pSetter)(bool)) {
    // Starts as a failure, so a null operations object takes the same error path as a failed
    // setter.
    UFD_RESULT result = CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
    {
        // The inner block ends before HandleError, so the busy cursor object is gone when the
        // message box opens.
        CBusyCursor busy;
        CUFDOperations* pOperations = GetUFDOperations();
        if (pOperations != nullptr)
            result = (pOperations->*pSetter)(!m_checkDontShowAgain.GetCheck());
        else
            CLogScope line(L"GetUFDOperations() == NULL", TRUE);
    }
    if (HandleError(result)) {
        CLogScope line(L"HandleError, return", TRUE);
        return;
    }
    EndDialog(IDOK);
}

CDlgUserConfirmLogin::CDlgUserConfirmLogin(CWnd* pParent) : CDlgUserConfirm(IDD_CONFIRM_LOGIN, pParent) {}

BOOL CDlgUserConfirmLogin::OnInitDialog() {
    CLogScope log(L"CDlgUserConfirmLogin::OnInitDialog");
    CDlgUserConfirm::OnInitDialog();
    m_buttonCancel.ShowWindow(SW_HIDE);
    ApplyControlProperties();
    CenterWindow();
    return TRUE;
}

void CDlgUserConfirmLogin::OnOK() {
    CLogScope log(L"CDlgUserConfirmLogin::OnOK");
    StoreAndEnd(&CUFDOperations::SetLoginConfirm);
}

CDlgUserConfirmLogout::CDlgUserConfirmLogout(CWnd* pParent) : CDlgUserConfirm(IDD_CONFIRM_LOGOUT, pParent) {}

BOOL CDlgUserConfirmLogout::OnInitDialog() {
    CLogScope log(L"CDlgUserConfirmLogout::OnInitDialog");
    CDlgUserConfirm::OnInitDialog();
    ApplyControlProperties();
    CenterWindow();
    return TRUE;
}

void CDlgUserConfirmLogout::OnOK() {
    CLogScope log(L"CDlgUserConfirmLogout::OnOK");
    StoreAndEnd(&CUFDOperations::SetLogoutConfirm);
}
