/*
 * Performs one logout while the dialog initialises and hands the outcome to the caller as the
 * dialog's result. Types 0 to 2 share the graceful path and may show messages; type 3 forces the
 * logout and reports only to the log, so it never waits for an answer.
 */
#include "DlgLogout.h"

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "LogScope.h"
#include "SHWinExplorer.h"
#include "UFDOperations.h"
#include "resource.h"

namespace {

const UINT kErrorType = 0x101;
const UINT kWarningTwoButtons = 0x202;

}  // namespace

CDlgLogout::CDlgLogout(int type, CWnd* pParent) : CGUIDialog(IDD_LOGOUT, pParent), m_nType(type) {}

BOOL CDlgLogout::OnInitDialog() {
    CLogScope log(L"CDlgLogout::OnInitDialog");
    CGUIDialog::OnInitDialog();
    CBusyCursor busy;
    // Logout runs to its end, message boxes included, before EndDialog is called; the dialog then
    // closes without having been shown.
    EndDialog(Logout());
    return FALSE;
}

int CDlgLogout::Logout() {
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) {
        CLogScope line(L"GetUFDOperations() == NULL, EndDialog(IDCANCEL)", TRUE);
        return IDCANCEL;
    }
    // Checked before the Explorer windows are touched, so an unknown type has no effect on the
    // drive.
    if (m_nType < 0 || m_nType > 3) {
        CLogScope line(L"Unknown logout type %d, EndDialog(IDCANCEL)", TRUE, m_nType);
        return IDCANCEL;
    }
    CSHWinExplorer(pOperations->GetDriveLetter()).ReleaseDriveWindows();

    if (m_nType == 3) {
        const UFD_RESULT result = pOperations->Logout(true);
        CLogScope line(L"CDlgLogout::OnInitDialog: Force logout return: %d", TRUE, int(result));
        // Only a closed zone counts as logged out.
        if (result == CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) return IDOK;
        CLogScope failed(L"Force logout fail, EndDialog(IDCANCEL)", TRUE);
        return IDCANCEL;
    }

    if (m_nType == 2 && pOperations->IsDeviceLocked()) {
        CLogScope line(L"DeviceLocked", TRUE);
        // Answer 1 gives up the logout; any other answer goes on to the graceful logout although
        // the volume is in use.
        if (BRMessageBox(this, IDS_SHUTDOWN_FILES_OPEN, kWarningTwoButtons, IDS_WARNING, IDS_OK, IDS_IGNORE) == 1) {
            CLogScope end(L"EndDialog", TRUE);
            return IDCANCEL;
        }
    }

    const UFD_RESULT result = pOperations->Logout(false);
    CLogScope line(L"CDlgLogout::OnInitDialog: Grace logout return: %d", TRUE, int(result));
    switch (result) {
        case CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS:
            return IDOK;
        case CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL:
            BRMessageBox(this, IDS_MEDIA_LOCKED, kErrorType, IDS_ERROR, IDS_OK);
            return IDCANCEL;
        default:
            BRMessageBox(this, IDS_LOGOUT_FAILED, kErrorType, IDS_ERROR, IDS_OK);
            return IDCANCEL;
    }
}
