/*
 * Fills its label from the facade each time the pane is shown, so a hint changed while it was
 * hidden appears the next time.
 */
#include "DlgHint.h"

#include "LogScope.h"
#include "UFDOperations.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CDlgHint, CGUIDialog)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CDlgHint::CDlgHint(CWnd* pParent) : CGUIDialog(IDD_HINT, pParent) {}

CDlgHint::~CDlgHint() = default;

void CDlgHint::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_HINT, m_stcHint);
}

BOOL CDlgHint::OnInitDialog() {
    CLogScope log(L"CDlgHint::OnInitDialog");
    CGUIDialog::OnInitDialog();
    RegisterControl(&m_stcHint, &m_stcHint, IDC_STATIC_HINT, L"IDC_STATIC_HINT");
    // Without this flag an ampersand in the user's hint would vanish and underline the character
    // after it.
    m_stcHint.SetDrawTextFormat(DT_NOPREFIX);
    ApplyControlProperties();
    return TRUE;
}

void CDlgHint::RefreshHint() {
    CLogScope log(L"CDlgHint::RefreshHint");
    // The login dialog calls this without checking that the pane's window was created.
    if (GetSafeHwnd() == nullptr) return;
    CUFDOperations* pOperations = GetUFDOperations();
    m_stcHint.SetText(pOperations != nullptr ? pOperations->GetHint() : CString());
    Invalidate();
    UpdateWindow();
}

void CDlgHint::OnShowWindow(BOOL bShow, UINT nStatus) {
    CGUIDialog::OnShowWindow(bShow, nStatus);
    if (bShow) RefreshHint();
}
