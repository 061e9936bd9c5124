/*
 * Base for dialogs that take a password: it checks the entry and its confirmation, and deals with
 * the attempt count. OnInitDialog loads the limits from the user data and the drive into the
 * password handler, on which the checks rely, so it has to run first. The current count is read
 * anew from the operations object at each query. ProcessNOA decides whether the caller may go on,
 * and offers formatting once the maximum is reached.
 */
#include "PasswordDlg.h"

#include "BRMessageBox.h"
#include "DlgFormat.h"
#include "LogScope.h"
#include "UFDOperations.h"
#include "UTMLString.h"
#include "UserDataReader.h"
#include "resource.h"

namespace {

const UINT kWarningType = 0x201;
const UINT kMaxAttemptsType = 0x102;

}  // namespace

CPasswordDlg::CPasswordDlg(UINT nIDTemplate, CWnd* pParent) : CGUIDialog(nIDTemplate, pParent) {}

CPasswordDlg::~CPasswordDlg() = default;

BOOL CPasswordDlg::OnInitDialog() {
    CLogScope log(L"CPasswordDlg::OnInitDialog");
    CGUIDialog::OnInitDialog();
    const CUserDataReader* pReader = CUserDataReader::Instance();
    m_nPasswordMaxLength = static_cast<UINT>(pReader->GetPasswordMaxLength());
    m_nPasswordMinLength = static_cast<UINT>(pReader->GetPasswordMinLength());
    m_nHintMaxLength = static_cast<UINT>(pReader->GetHintMaxLength());
    m_nNotify = pReader->GetPasswordMaxNOANotify();
    m_nVerifyType = pReader->GetPasswordVerifyType();
    m_bIsAlpha = pReader->GetPasswordIsAlpha() ? TRUE : FALSE;
    CUFDOperations* pOperations = GetUFDOperations();
    // Without an operations object the maximum falls back to INFINIT_MAX_NOA; GetCurNOA falls back
    // to 0 in the same case.
    const int nMaxNOA = pOperations != nullptr ? pOperations->GetMaxNOA() : INFINIT_MAX_NOA;
    m_passwordHandler.Init(m_nPasswordMinLength, m_nPasswordMaxLength, nMaxNOA, m_nNotify, m_nVerifyType, m_bIsAlpha);
    return TRUE;
}

INT_PTR CPasswordDlg::ShowWarning(const CString& strText) {
    return CBRMessageBox::Message(this, strText, kWarningType, CUTMLString::GetString(IDS_WARNING),
                                  CUTMLString::GetString(IDS_OK));
}

BOOL CPasswordDlg::ValidatePassword(const CString& strPassword) {
    CLogScope log(L"CPasswordDlg::ValidatePassword");
    // The handler returns one code, so the user sees one warning per call even if the password
    // breaks several rules.
    const int nCode = m_passwordHandler.GetValid(strPassword);
    CString strText;
    switch (nCode) {
        case CPasswordHandler::E_PASSWORD_VALID:
            return TRUE;
        case CPasswordHandler::E_PASSWORD_EMPTY:
            strText = CUTMLString::GetString(IDS_EMPTY_PASSWORD);
            break;
        case CPasswordHandler::E_PASSWORD_TOO_SHORT:
            // The localised text is a format string that takes the limit as its argument; a
            // translation has to keep a matching placeholder.
            strText.Format(CUTMLString::GetString(IDS_PASSWORD_TOO_SHORT), m_passwordHandler.GetMinLength());
            break;
        case CPasswordHandler::E_PASSWORD_TOO_LONG:
            strText.Format(CUTMLString::GetString(IDS_PASSWORD_TOO_LONG), m_passwordHandler.GetMaxLength());
            break;
        case CPasswordHandler::E_PASSWORD_NOT_COMPLEX:
            strText = CUTMLString::GetString(IDS_PASSWORD_NOT_COMPLEX);
            break;
        case CPasswordHandler::E_PASSWORD_SEQUENCE:
            strText = CUTMLString::GetString(IDS_PASSWORD_SEQUENTIAL);
            break;
        case CPasswordHandler::E_PASSWORD_REPETITION:
            strText = CUTMLString::GetString(IDS_PASSWORD_REPEATING);
            break;
        case CPasswordHandler::E_PASSWORD_NOT_NUMERIC:
            strText = CUTMLString::GetString(IDS_PASSWORD_DIGITS_ONLY);
            break;
        // A code without a case of its own still rejects the password.
        default:
            break;
    }
    CLogScope line(L"strCaption = %s", TRUE, (LPCWSTR)strText);
    ShowWarning(strText);
    return FALSE;
}

BOOL CPasswordDlg::ConfirmPassword(const CString& strPassword, const CString& strConfirmation) {
    CLogScope log(L"CPasswordDlg::ConfirmPassword");
    // Compare is case-sensitive: "Abc" and "abc" do not match.
    if (strPassword.Compare(strConfirmation) == 0) return TRUE;
    CLogScope line(L"IsConfirmed fail, return false", TRUE);
    BRMessageBox(this, IDS_PASSWORD_NOT_CONFIRMED, kWarningType, IDS_WARNING, IDS_OK);
    return FALSE;
}

int CPasswordDlg::GetCurNOA() const {
    CUFDOperations* pOperations = GetUFDOperations();
    return pOperations != nullptr ? pOperations->GetCurNOA() : 0;
}

int CPasswordDlg::GetLeftNOA() {
    return m_passwordHandler.GetLeftNOA(GetCurNOA());
}

BOOL CPasswordDlg::IsMaxNOA() {
    return m_passwordHandler.IsMaxNOA(GetCurNOA());
}

BOOL CPasswordDlg::IsNearMaxNOA() {
    return m_passwordHandler.IsNearMaxNOA(GetCurNOA());
}

INT_PTR CPasswordDlg::RunFormatDialog() {
    CDlgFormat dlg(this);
    return dlg.DoModal();
}

// TRUE lets the caller go on, FALSE makes it stop. pbFormatted may be null; otherwise it tells
// whether the format dialog ended with IDOK, which can be the case with either return value.
BOOL CPasswordDlg::ProcessNOA(BOOL* pbFormatted) {
    CLogScope log(L"CPasswordDlg::ProcessNOA");
    // Cleared first, so the early returns below leave a defined value.
    if (pbFormatted != nullptr) *pbFormatted = FALSE;
    // The maximum is tested before the near-maximum, so a user who has reached it gets the format
    // offer and not the warning about remaining attempts.
    if (IsMaxNOA()) {
        if (BRMessageBox(this, IDS_MAX_ATTEMPTS_REACHED, kMaxAttemptsType, IDS_ERROR, IDS_OK, IDS_CANCEL) == IDCANCEL)
            return FALSE;
        if (RunFormatDialog() != IDOK) {
            CLogScope line(L"DoModal fail, return false", TRUE);
            return FALSE;
        }
        // Set before the security check, so the caller learns of the format even when FALSE is
        // returned below.
        if (pbFormatted != nullptr) *pbFormatted = TRUE;
        CUFDOperations* pOperations = GetUFDOperations();
        // After a format the drive may no longer be secured; going on with a password makes sense
        // only if it still is.
        if (pOperations == nullptr || !pOperations->IsSecured()) {
            CLogScope line(L"IsSecured fail, return false", TRUE);
            return FALSE;
        }
        return TRUE;
    }
    if (IsNearMaxNOA()) {
        CString strText;
        // The format takes two numbers in this order, attempts left and maximum, so a translation
        // has to keep both placeholders.
        strText.Format(CUTMLString::GetString(IDS_ATTEMPTS_LEFT), GetLeftNOA(), m_passwordHandler.GetMaxNOA());
        ShowWarning(strText);
    }
    // Being near the maximum only warns; the caller may still go on.
    return TRUE;
}
