/*
 * Creates modal and modeless dialogs from templates, moves data between their controls and
 * members, and routes their input and commands. Both kinds of dialog go through CreateDlgIndirect,
 * which sets a creation hook around the window call. DoModal runs on a copy of the template: it
 * disables the owner, loops until EndDialog, then enables the owner and destroys the window.
 * WM_INITDIALOG leads to OnInitDialog, which fills the controls through UpdateData; OnOK uses the
 * same exchange in the other direction before it ends the dialog.
 */
#include <afxwin.h>

#include <cstring>
#include <vector>

#include "ThreadState.h"

namespace {

INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) {
    // Every message reaches the object through AfxWndProc first.
    return FALSE;
}

// Steps over a template field that is either empty (one zero WORD), an ordinal (0xFFFF and one
// more WORD) or a null-terminated wide string. The text OK takes three WORDs, so the result is p +
// 6.
const BYTE* SkipSzOrOrd(const BYTE* p) {
    WORD first;
    memcpy(&first, p, sizeof(first));
    if (first == 0) return p + 2;
    if (first == 0xFFFF) return p + 4;
    const BYTE* q = p;
    for (;;) {
        memcpy(&first, q, sizeof(first));
        q += 2;
        if (first == 0) return q;
    }
}

const BYTE* AlignDword(const BYTE* base, const BYTE* p) {
    // Rounds the offset up to a multiple of 4: 50 becomes 52 and 52 stays. It counts from the
    // start of the template, so the result does not depend on where the template lies in memory.
    size_t offset = static_cast<size_t>(p - base);
    return base + ((offset + 3) & ~static_cast<size_t>(3));
}

bool IsExtendedTemplate(const void* lpTemplate) {
    WORD words[2];
    memcpy(words, lpTemplate, sizeof(words));
    // An extended template starts with version 1 and the signature 0xFFFF, where a plain one has
    // its style.
    return words[0] == 1 && words[1] == 0xFFFF;
}

// Offset of the style field in a DLGTEMPLATE or DLGTEMPLATEEX.
size_t StyleOffset(const void* lpTemplate) {
    // The extended form puts version, signature, help id and extended style before the style: 2 +
    // 2 + 4 + 4 = 12 bytes.
    return IsExtendedTemplate(lpTemplate) ? 12 : 0;
}

}  // namespace

size_t afx_detail::DialogTemplateSize(const void* lpTemplate) {
    const BYTE* base = static_cast<const BYTE*>(lpTemplate);
    bool extended = IsExtendedTemplate(lpTemplate);
    DWORD style;
    memcpy(&style, base + StyleOffset(lpTemplate), sizeof(style));
    WORD count;
    // The item count lies after the style fields. With it and the four WORDs of position and size
    // the fixed header takes 18 bytes, or 26 in the extended form, and the variable fields follow.
    memcpy(&count, base + (extended ? 16 : 8), sizeof(count));
    const BYTE* p = base + (extended ? 26 : 18);
    p = SkipSzOrOrd(p);  // menu
    p = SkipSzOrOrd(p);  // class
    p = SkipSzOrOrd(p);  // title
    if (style & DS_SETFONT) {
        p += extended ? 6 : 2;  // point size (, weight, italic, charset)
        p = SkipSzOrOrd(p);
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a DWORD boundary, so padding is skipped before its fixed part of 18
        // or 24 bytes. The last item gets no padding after it, and the returned size ends with its
        // data.
        p = AlignDword(base, p);
        p += extended ? 24 : 18;
        p = SkipSzOrOrd(p);  // class
        p = SkipSzOrOrd(p);  // title
        WORD extra;
        memcpy(&extra, p, sizeof(extra));
        p += 2 + extra;
    }
    return static_cast<size_t>(p - base);
}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND hWndCtrl = nullptr;
    m_pDlgWnd->GetDlgItem(nIDC, &hWndCtrl);
    // A missing control ends the exchange with an exception, which CDialog::UpdateData turns into
    // FALSE.
    if (hWndCtrl == nullptr) AfxThrowNotSupportedException();
    m_idLastControl = static_cast<UINT>(nIDC);
    return hWndCtrl;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // DoDataExchange runs again with each UpdateData, and a control must not be subclassed a
    // second time.
    if (rControl.m_hWnd != nullptr) return;  // attached already
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hWndCtrl)) AfxThrowNotSupportedException();
}

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
    // A numeric id packed in the pointer is kept as it is. A real name is copied, so the caller's
    // buffer need not last until DoModal.
    if (IS_INTRESOURCE(lpszTemplateName)) {
        m_lpszTemplateName = lpszTemplateName;
        m_nIDHelp = LOWORD(reinterpret_cast<ULONG_PTR>(lpszTemplateName));
    } else {
        m_strTemplateName = lpszTemplateName;
        m_lpszTemplateName = m_strTemplateName;
    }
}

CDialog::~CDialog() {
    // Destroys the window only while it still belongs to this object. The derived parts are
    // already gone here, so overrides in derived classes do not run; a class that needs them
    // should destroy the window in its own destructor.
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd) {
    if (IS_INTRESOURCE(lpszTemplateName)) {
        m_lpszTemplateName = lpszTemplateName;
        // A help id set earlier, for instance by the constructor, is kept.
        if (m_nIDHelp == 0) m_nIDHelp = LOWORD(reinterpret_cast<ULONG_PTR>(lpszTemplateName));
    } else {
        m_strTemplateName = lpszTemplateName;
        m_lpszTemplateName = m_strTemplateName;
    }
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hInst, m_lpszTemplateName, MAKEINTRESOURCEW(5));
    HGLOBAL hTemplate = hResource != nullptr ? ::LoadResource(hInst, hResource) : nullptr;
    if (hTemplate == nullptr) return FALSE;
    if (pParentWnd == nullptr) pParentWnd = AfxGetMainWnd();
    return CreateDlgIndirect(static_cast<LPCDLGTEMPLATEW>(::LockResource(hTemplate)), pParentWnd, hInst);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd) {
    if (pParentWnd == nullptr) pParentWnd = AfxGetMainWnd();
    return CreateDlgIndirect(lpDialogTemplate, pParentWnd, AfxGetResourceHandle());
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst) {
    if (lpDialogTemplate == nullptr) return FALSE;
    // Registers the common control classes once, before the first dialog; a template that uses an
    // unregistered class fails to create.
    static const bool commonControls = [] {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        return ::InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)commonControls;
    // The hook has to be set before the window call, because messages such as WM_INITDIALOG arrive
    // before that call returns.
    afx_detail::HookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamW(hInst, lpDialogTemplate, pParentWnd->GetSafeHwnd(), &AfxDlgProc, 0);
    // PostNcDestroy may delete the object in a derived class, so nothing but the local hWnd is
    // used afterwards.
    if (!afx_detail::UnhookWindowCreate()) PostNcDestroy();
    return hWnd != nullptr;
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd) {
    // The pointer is stored without copying the template, so that memory has to stay valid until
    // DoModal makes its copy. Clearing the other two sources makes DoModal choose this one.
    m_lpDialogTemplate = lpDialogTemplate;
    m_hDialogTemplate = nullptr;
    m_lpszTemplateName = nullptr;
    m_pParentWnd = pParentWnd;
    return lpDialogTemplate != nullptr;
}

BOOL CDialog::InitModalIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd) {
    m_hDialogTemplate = hDialogTemplate;
    m_lpDialogTemplate = nullptr;
    m_lpszTemplateName = nullptr;
    m_pParentWnd = pParentWnd;
    return hDialogTemplate != nullptr;
}

INT_PTR CDialog::DoModal() {
    HINSTANCE hInst = AfxGetResourceHandle();
    LPCDLGTEMPLATEW lpDialogTemplate = m_lpDialogTemplate;
    HGLOBAL hDialogTemplate = m_hDialogTemplate;
    bool lockedGlobal = false;
    // A template name comes first, then a global handle, then the plain pointer. A failed lookup
    // or lock leaves null, and the result is -1 before any window is touched.
    if (m_lpszTemplateName != nullptr) {
        HRSRC hResource = ::FindResourceW(hInst, m_lpszTemplateName, MAKEINTRESOURCEW(5));
        HGLOBAL hResourceData = hResource != nullptr ? ::LoadResource(hInst, hResource) : nullptr;
        lpDialogTemplate = static_cast<LPCDLGTEMPLATEW>(::LockResource(hResourceData));
    } else if (hDialogTemplate != nullptr) {
        lpDialogTemplate = static_cast<LPCDLGTEMPLATEW>(::GlobalLock(hDialogTemplate));
        lockedGlobal = true;
    }
    if (lpDialogTemplate == nullptr) return -1;

    // A copy without WS_VISIBLE: the loop shows the dialog when it first goes
    // idle, so that one ended during its initialisation is never seen.
    std::vector<BYTE> copy(afx_detail::DialogTemplateSize(lpDialogTemplate));
    memcpy(copy.data(), lpDialogTemplate, copy.size());
    DWORD style;
    memcpy(&style, copy.data() + StyleOffset(copy.data()), sizeof(style));
    style &= ~WS_VISIBLE;
    memcpy(copy.data() + StyleOffset(copy.data()), &style, sizeof(style));
    // The copy is complete, so the caller's block need not stay locked while the dialog runs.
    if (lockedGlobal) ::GlobalUnlock(hDialogTemplate);

    // The owner is disabled before the dialog exists. bEnableParent is set only if this call
    // disabled it, so an owner that was already disabled stays that way afterwards.
    HWND hWndParent = GetSafeOwner_(m_pParentWnd->GetSafeHwnd(), &m_hWndTop);
    BOOL bEnableParent = FALSE;
    if (hWndParent != nullptr && hWndParent != ::GetDesktopWindow() && ::IsWindowEnabled(hWndParent)) {
        ::EnableWindow(hWndParent, FALSE);
        bEnableParent = TRUE;
    }

    // This is the result if creation fails. The flag is set before creation so that an EndDialog
    // during OnInitDialog can clear it; the test after creation then skips the loop.
    m_nModalResult = -1;
    m_nFlags |= WF_CONTINUEMODAL;
    if (CreateDlgIndirect(reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), CWnd::FromHandle(hWndParent), hInst)) {
        if (m_nFlags & WF_CONTINUEMODAL) {
            DWORD dwFlags = MLF_SHOWONIDLE;
            if (GetStyle() & DS_NOIDLEMSG) dwFlags |= MLF_NOIDLEMSG;
            RunModalLoop(dwFlags);
        }
        if (m_hWnd != nullptr)
            SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);

    // The owner is enabled and activated before the dialog is destroyed. Were it still disabled at
    // that point, Windows would activate some other window, possibly one of another program.
    if (bEnableParent) ::EnableWindow(hWndParent, TRUE);
    if (hWndParent != nullptr && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(hWndParent);
    DestroyWindow();
    // The window may have been destroyed while the dialog ran, so its handle is checked first.
    if (m_hWndTop != nullptr && ::IsWindow(m_hWndTop)) ::EnableWindow(m_hWndTop, TRUE);
    m_hWndTop = nullptr;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    // The dialog was made with CreateDialogIndirectParamW and runs in the framework's own loop,
    // which ::EndDialog alone would not end.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(nResult);
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    // If the controls cannot be filled, the dialog ends with -1 before it is shown modally.
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    // TRUE lets Windows give the focus to the first control; an override that sets the focus
    // itself returns FALSE.
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    afx_detail::ThreadState& state = afx_detail::GetThreadState();
    // The previous value is put back at the end, so an UpdateData nested in another one leaves the
    // outer setting in force.
    HWND hWndOldLockout = state.hLockoutNotifyWindow;
    state.hLockoutNotifyWindow = m_hWnd;
    BOOL bOK = FALSE;
    try {
        DoDataExchange(&dx);
        bOK = TRUE;
    } catch (CException* e) {
        // An exception from the exchange is released here and reported as FALSE, with no message
        // shown.
        e->Delete();
    }
    state.hLockoutNotifyWindow = hWndOldLockout;
    return bOK;
}

void CDialog::OnOK() {
    // If the data cannot be taken over, the dialog stays open for the user to correct it.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (CWnd::PreTranslateMessage(pMsg)) return TRUE;
    // Escape in a multi-line edit still cancels the dialog.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_CANCEL) &&
        (::GetWindowLongW(pMsg->hwnd, GWL_STYLE) & ES_MULTILINE)) {
        // The ES_MULTILINE bit has other meanings in other window classes, so the class name is
        // checked as well.
        wchar_t name[16] = {};
        ::GetClassNameW(pMsg->hwnd, name, 16);
        if (lstrcmpiW(name, L"Edit") == 0) {
            // A disabled Cancel button blocks the key, while a dialog without one can still be
            // cancelled.
            HWND hItem = ::GetDlgItem(m_hWnd, IDCANCEL);
            if (hItem == nullptr || ::IsWindowEnabled(hItem)) {
                SendMessage(WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            }
        }
    }
    // Keyboard and mouse input for the dialog and its controls.
    if ((pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) &&
        (pMsg->message < WM_MOUSEFIRST || pMsg->message > WM_MOUSELAST))
        return FALSE;
    return IsDialogMessage(pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, AFX_MSGDATA* pMsg) {
    if (CWnd::OnCmdMsg(nID, nCode, pMsg)) return TRUE;
    // Only commands (not control notifications or system commands) go on
    // to the owner and then to the application.
    bool command = (pMsg == nullptr || pMsg->message == WM_COMMAND) && nCode == 0;
    // Ids from 0x8000 to 0xEFFF go on: 0xE100 does, while IDOK (1) and 0xF000 stop here. Otherwise
    // an unhandled OK could close the dialog that owns this one.
    if (!command || !(nID & 0x8000) || nID >= 0xF000) return FALSE;
    CWnd* pOwner = GetParent();
    if (pOwner != nullptr && pOwner != this && pOwner->OnCmdMsg(nID, nCode, pMsg)) return TRUE;
    CWinThread* pThread = AfxGetThread();
    return pThread != nullptr && pThread->OnCmdMsg(nID, nCode, pMsg);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()
