/*
 * Runs the login dialog: OK closes the drive's Explorer windows, then asks the facade for a trust
 * login or a password login, depending on the trust box. After a failed password or a failed
 * creation of the trust, ProcessNOA decides whether the dialog stays open; after a success
 * desktop.ini and the logout shortcut are written to the drive root and the dialog ends.
 * UpdateControls copies the facade's state into the controls and has to run again whenever that
 * state may have changed, as after a failed trust login or a visit to the settings. The hint pane
 * is a separate window that the dialog stretches to make room for.
 */
#include "DlgLogin.h"

#include <vector>

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "DeviceConfig.h"
#include "DlgSettings.h"
#include "LogScope.h"
#include "SHWinExplorer.h"
#include "UFDOperations.h"
#include "UTAppOperations.h"
#include "UTFileOperations.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

const UINT kErrorType = 0x101;
const UINT kWarningType = 0x201;
const UINT kQuestionType = 0x222;
// Controller type whose drives offer no trust of a computer.
const int kAsicWithoutTrust = 4;

// Builds an absolute path in the drive's root: letter E and "desktop.ini" give "E:\desktop.ini".
CString RootFile(wchar_t chLetter, LPCWSTR lpszName) {
    CString strPath;
    strPath.Format(L"%c:\\%s", chLetter, lpszName);
    return strPath;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgLogin, CPasswordDlg)
ON_BN_CLICKED(IDOK, OnBnClickedOk)
ON_BN_CLICKED(IDC_CHECK_TRUST, OnBnClickedCheckTrust)
ON_BN_CLICKED(IDC_BUTTON_SETTINGS, OnBnClickedButtonSettings)
ON_BN_CLICKED(IDC_CHECK_SHOW_HINT, OnBnClickedCheckShowHint)
END_MESSAGE_MAP()

CDlgLogin::CDlgLogin(CWnd* pParent) : CPasswordDlg(IDD_LOGIN, pParent), m_dlgHint(this) {}

CDlgLogin::~CDlgLogin() = default;

void CDlgLogin::DoDataExchange(CDataExchange* pDX) {
    CPasswordDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_PASSWORD, m_stcPassword);
    DDX_Control(pDX, IDC_EDIT_PASSWORD, m_edtPassword);
    DDX_Control(pDX, IDC_STATIC_HINT_HEADER, m_stcHintHeader);
    DDX_Control(pDX, IDC_CHECK_SHOW_HINT, m_chkShowHint);
    DDX_Control(pDX, IDC_CHECK_TRUST, m_chkTrust);
    DDX_Control(pDX, IDC_BUTTON_SETTINGS, m_btnSettings);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CDlgLogin::OnInitDialog() {
    CLogScope log(L"CDlgLogin::OnInitDialog");
    CPasswordDlg::OnInitDialog();
    RegisterControl(&m_stcPassword, &m_stcPassword, IDC_STATIC_PASSWORD, L"IDC_STATIC_PASSWORD");
    RegisterControl(&m_stcHintHeader, &m_stcHintHeader, IDC_STATIC_HINT_HEADER, L"IDC_STATIC_HINT_HEADER");
    RegisterControl(&m_chkShowHint, &m_chkShowHint, IDC_CHECK_SHOW_HINT, L"IDC_CHECK_SHOW_HINT");
    RegisterControl(&m_edtPassword, &m_edtPassword, IDC_EDIT_PASSWORD, L"IDC_EDIT_PASSWORD");
    RegisterControl(&m_chkTrust, &m_chkTrust, IDC_CHECK_TRUST, L"IDC_CHECK_TRUST");
    RegisterControl(&m_btnSettings, &m_btnSettings, IDC_BUTTON_SETTINGS, L"IDC_BUTTON_SETTINGS");
    RegisterControl(&m_btnOK, &m_btnOK, IDOK, L"IDOK");
    RegisterControl(&m_btnCancel, &m_btnCancel, IDCANCEL, L"IDCANCEL");
    m_edtPassword.SetLimitText(GetPasswordMaxLength());

    // On failure the dialog ends before the hint pane's window exists and before anything is
    // centred or raised.
    if (!ProcessNOA()) {
        CLogScope line(L"ProcessNOA fail, EndDialog", TRUE);
        EndDialog(IDCANCEL);
        return FALSE;
    }
    // The pane needs this dialog's window as parent, so it cannot be created in the constructor;
    // it must exist before UpdateControls, which fills in its hint.
    m_dlgHint.Create(IDD_HINT, this);
    UpdateControls();
    ApplyControlProperties();
    CenterWindow();
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void CDlgLogin::UpdateControls() {
    CLogScope log(L"CDlgLogin::UpdateControls");
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return;
    // With a trust in place no password is needed, so the edit is disabled and the box ticked.
    const bool bTrust = pOperations->IsTrustExist();
    m_edtPassword.EnableWindow(!bTrust);
    m_dlgHint.RefreshHint();
    m_chkTrust.EnableWindow(pOperations->CanTrust());
    m_chkTrust.SetCheck(bTrust);
    // Comes after the general rule because it overrides it: on this controller type the edit stays
    // enabled even if IsTrustExist returned true, and the box is hidden.
    if (CDeviceConfig::AsicTypeFromVersion(pOperations->GetFirmwareVersion()) == kAsicWithoutTrust) {
        m_edtPassword.EnableWindow(TRUE);
        m_chkTrust.ShowWindow(SW_HIDE);
    }
}

// Sorts the facade's codes into three groups: success shows nothing, a media lock has its own
// text, and every other code is shown as an incorrect password. True means the user has already
// been told, so callers add no message of their own.
bool CDlgLogin::HandleError(int nResult) {
    CLogScope log(L"CDlgLogin::HandleError");
    if (nResult == CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) {
        CLogScope line(L"E_UFDOPERATIONS_ERRORS_SUCCESS", TRUE);
        return false;
    }
    const UINT nMessage = nResult == CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL
                              ? IDS_MEDIA_LOCKED
                              : IDS_INCORRECT_PASSWORD;
    BRMessageBox(this, nMessage, kErrorType, IDS_ERROR, IDS_OK);
    return true;
}

// The edit is emptied in either case; bFocus decides only whether the caret goes back to it.
void CDlgLogin::ResetPassword(bool bFocus) {
    m_edtPassword.SetWindowText(L"");
    m_dlgHint.RefreshHint();
    if (bFocus) m_edtPassword.SetFocus();
}

void CDlgLogin::OnBnClickedOk() {
    CLogScope log(L"CDlgLogin::OnBnClickedOk");
    CBusyCursor busy;
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return;
    // Has to happen before the facade is called, since an Explorer window open on the drive can
    // keep the volume in use.
    CSHWinExplorer explorer(pOperations->GetDriveLetter());
    explorer.CloseDriveWindows();
    explorer.ReleaseDriveWindows();

    const BOOL bTrust = m_chkTrust.GetCheck();
    CString strPassword;
    m_edtPassword.GetWindowText(strPassword);
    bool bFailed = false;
    bool bFocus = true;
    if (bTrust) {
        CLogScope line(L"trust checked", TRUE);
        // The order of the tests matters. With an existing trust CreateTrust is skipped and the
        // typed password is not used; without one the trust is first created from the password. In
        // both cases TrustLogin then does the actual login, unless the creation failed.
        if (!pOperations->IsTrustExist() && HandleError(pOperations->CreateTrust(strPassword))) {
            bFailed = true;
            bFocus = false;
        } else if (HandleError(pOperations->TrustLogin())) {
            // A trust that cannot log in is dropped, so that the next attempt goes through the
            // password. This path returns early and does not ask ProcessNOA.
            pOperations->RevokeTrust();
            // Box and edit follow the trust: without it the password is typed.
            UpdateControls();
            return;
        }
    } else if (HandleError(pOperations->Login(strPassword))) {
        bFailed = true;
    }
    if (bFailed) {
        // True leaves the dialog open for another try with an empty edit; false ends it as
        // cancelled.
        if (ProcessNOA()) {
            ResetPassword(bFocus);
            return;
        }
        CLogScope line(bTrust ? L"EndDialog" : L"ProcessNOA fail, EndDialog", TRUE);
        EndDialog(IDCANCEL);
        return;
    }
    // The zone is already open here, so the results of these three steps are ignored: a root that
    // cannot be written does not undo the login. Deleting comes before creating, otherwise the new
    // shortcut would be removed again under the current language's name.
    SetPrivacyZoneBackground();
    DeleteExistingShortcuts();
    CreateShortcut();
    m_edtPassword.SetWindowText(L"");
    CPasswordDlg::OnOK();
}

void CDlgLogin::OnBnClickedCheckTrust() {
    CLogScope log(L"CDlgLogin::OnBnClickedCheckTrust");
    CUFDOperations* pOperations = GetUFDOperations();
    // Ticking the box changes nothing yet, because the trust is created when OK is clicked. Only
    // clearing it while a trust exists needs the question below.
    if (pOperations == nullptr || m_chkTrust.GetCheck() || !pOperations->IsTrustExist()) return;
    if (BRMessageBox(this, IDS_REVOKE_TRUST, kQuestionType, IDS_WARNING, IDS_OK, IDS_CANCEL) != IDCANCEL) {
        if (pOperations->RevokeTrust()) {
            m_edtPassword.EnableWindow(TRUE);
            return;
        }
        BRMessageBox(this, IDS_REVOKE_TRUST_FAILED, kWarningType, IDS_ERROR, IDS_OK);
    }
    // Reached when the user cancels or the revocation fails; the box goes back to what the facade
    // reports instead of staying cleared.
    m_chkTrust.SetCheck(pOperations->IsTrustExist());
}

// Toggles the pane and resizes the dialog to match, with an overlap of 3 pixels. With the dialog's
// bottom at 400 and a pane 100 high, showing puts the pane at 397 to 497 and the dialog's bottom
// at 497; hiding sets the bottom to 397 + 3 = 400 again. Both places must use the same overlap, or
// the dialog would grow or shrink with each click.
void CDlgLogin::OnBnClickedCheckShowHint() {
    CLogScope log(L"CDlgLogin::OnBnClickedCheckShowHint");
    if (m_dlgHint.GetSafeHwnd() == nullptr) return;
    const BOOL bVisible = m_dlgHint.IsWindowVisible();
    CRect rcDialog, rcPane;
    GetWindowRect(&rcDialog);
    m_dlgHint.GetWindowRect(&rcPane);
    if (bVisible) {
        rcDialog.bottom = rcPane.top + 3;
    } else {
        const int nHeight = rcPane.Height();
        rcPane.top = rcDialog.bottom - 3;
        rcPane.bottom = rcPane.top + nHeight;
        rcPane.left = rcDialog.left + 2;
        rcPane.right = rcDialog.right;
        rcDialog.bottom = rcPane.bottom;
        // The pane is moved in this dialog's client coordinates, while rcDialog stays in screen
        // coordinates for the dialog's own move. The dialog's new bottom must therefore be taken
        // before this conversion.
        ScreenToClient(&rcPane);
        m_dlgHint.MoveWindow(&rcPane, TRUE);
    }
    m_dlgHint.ShowWindow(bVisible ? SW_HIDE : SW_SHOW);
    MoveWindow(&rcDialog, TRUE);
}

INT_PTR CDlgLogin::RunSettingsDialog() {
    CDlgSettings dlg(this);
    return dlg.DoModal();
}

void CDlgLogin::OnBnClickedButtonSettings() {
    CLogScope log(L"CDlgLogin::OnBnClickedButtonSettings");
    RunSettingsDialog();
    CUFDOperations* pOperations = GetUFDOperations();
    // The settings' return value is not used; the facade is asked afresh, because the zone may
    // have been removed there. Without a zone, or once IsMaxNOA holds, there is nothing left to
    // log in to here.
    if (pOperations == nullptr || !pOperations->IsSecured() || IsMaxNOA()) {
        CLogScope line(L"EndDialog", TRUE);
        EndDialog(IDCANCEL);
        return;
    }
    // The password, the hint and the language may all have changed in the settings, so the typed
    // text is discarded and the texts of both windows are loaded again.
    ResetPassword(true);
    ReloadTexts();
    if (GetTxtID() != 0) SetTxtID(GetTxtID());
    m_dlgHint.ReloadTexts();
    UpdateControls();
}

bool CDlgLogin::SetPrivacyZoneBackground() {
    CLogScope log(L"CDlgLogin::SetPrivacyZoneBackground");
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return false;
    const CString strPath = RootFile(pOperations->GetDriveLetter(), L"desktop.ini");
    const DWORD dwExisting = ::GetFileAttributesW(strPath);
    // A read-only file cannot be opened for writing, so the bit is cleared first. A missing file
    // is no error and is created below.
    if (dwExisting != INVALID_FILE_ATTRIBUTES &&
        !::SetFileAttributesW(strPath, dwExisting & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        CLogScope line(L"SetFileAttributes fail, EndDialog", TRUE);
        return false;
    }
    // OPEN_ALWAYS applies these attributes only to a file it creates; an existing one keeps its
    // own. A new file can still be written through this handle although it is created read-only.
    HANDLE hFile = ::CreateFileW(strPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        CLogScope line(L"INVALID_HANDLE_VALUE, return false", TRUE);
        return false;
    }
    // The read-only bit is put back while the file is open. Access was checked at opening, so the
    // handle can still write, and the file ends up protected even if the writing below fails.
    const DWORD dwAttributes = ::GetFileAttributesW(strPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(strPath, dwAttributes | FILE_ATTRIBUTE_READONLY)) {
        ::CloseHandle(hFile);
        return false;
    }
    const CString strText = CUTMLString::GetString(IDS_DESKTOP_INI);
    // With the terminating zero: the text's bytes and one zero byte.
    const int nBytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strText, -1, nullptr, 0, nullptr, nullptr);
    BOOL bResult = FALSE;
    if (nBytes > 0) {
        // The first call only measured; the second must produce exactly the same number of bytes.
        // Ten plain ASCII characters make nBytes 11.
        std::vector<char> bytes(nBytes);
        if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strText, -1, bytes.data(), nBytes, nullptr, nullptr) ==
                nBytes &&
            ::SetFilePointer(hFile, 0, nullptr, FILE_BEGIN) == 0) {
            DWORD dwWritten = 0;
            bResult = ::WriteFile(hFile, bytes.data(), static_cast<DWORD>(nBytes), &dwWritten, nullptr) &&
                      dwWritten == static_cast<DWORD>(nBytes);
            // An older, longer file keeps no tail after the new text.
            if (bResult) bResult = ::SetEndOfFile(hFile);
        }
    }
    ::CloseHandle(hFile);
    CLogScope line(L"write file result = %d", TRUE, static_cast<int>(bResult));
    return bResult != FALSE;
}

bool CDlgLogin::DeleteExistingShortcuts() {
    CLogScope log(L"CDlgLogin::DeleteExistingShortcuts");
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return true;
    const wchar_t chLetter = pOperations->GetDriveLetter();
    std::vector<LANGID> languages;
    CUTMLString::GetAvailableLanguages(languages);
    // The shortcut's name is a translated string and the string table has one current language for
    // all callers, so each language is selected in turn to learn its name, and the original one is
    // restored after the loop.
    const LANGID wCurrent = CUTMLString::GetLanguage();
    for (LANGID wLanguage : languages) {
        CUTMLString::SetLanguage(wLanguage);
        const CString strPath = RootFile(chLetter, CUTMLString::GetString(IDS_LOGOUT_SHORTCUT_NAME));
        // Deleting also fails for a language whose shortcut was never there, so a failure is only
        // logged and the loop goes on.
        if (!::DeleteFileW(strPath)) CLogScope line(L"Can't delete file %s", TRUE, (LPCWSTR)strPath);
    }
    CUTMLString::SetLanguage(wCurrent);
    return true;
}

bool CDlgLogin::CreateShortcut() {
    CLogScope log(L"CDlgLogin::CreateShortcut");
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return false;
    const wchar_t chLetter = pOperations->GetDriveLetter();
    CUTAppOperations application;
    CShortcutInfo info;
    info.strTargetPath = application.GetModulePath();
    info.strWorkingDirectory = CUTFileOperations::RemoveFileSpec(info.strTargetPath);
    info.strDescription = CUTMLString::GetString(IDS_SHORTCUT_DESCRIPTION);
    // The shortcut starts this same program with the bare drive letter as its argument, for
    // example "E" without a colon.
    info.strArguments = CString(chLetter);
    info.strIconLocation = L"";
    info.nIconIndex = 0;
    info.nShowCommand = SW_SHOWNORMAL;
    // Uses the current language's name, which is why DeleteExistingShortcuts must have restored
    // the language before this runs.
    const CString strPath = RootFile(chLetter, CUTMLString::GetString(IDS_LOGOUT_SHORTCUT_NAME));
    if (!CSHWinShell::CreateShortcut(strPath, info)) {
        CLogScope line(L"CreateShortcut fail, return false", TRUE);
        return false;
    }
    return true;
}
