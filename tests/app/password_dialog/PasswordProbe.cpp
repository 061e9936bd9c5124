/*
 * Sends WM_SHOWWINDOW to the probe's OnShowWindow and leaves the other messages to CPasswordDlg.
 */
#include "PasswordProbe.h"

BEGIN_MESSAGE_MAP(CPasswordProbe, CPasswordDlg)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()
