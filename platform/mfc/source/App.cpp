/*
 * Runs the message loop of the user-interface thread and holds the application object that the
 * global accessors hand out. The CWinApp constructor registers the object in g_pApp, so it has to
 * exist before AfxWinMain, which stores the start-up handles, initialises the application and
 * enters Run. Run alternates idle work with PumpMessage, which offers a message to
 * PreTranslateMessage before translating and dispatching it. On a thread other than the
 * application's, AfxGetThread gives null and the pump uses the message buffer from GetThreadState.
 */
#include <afxwin.h>

#include "ThreadState.h"

namespace {

CWinApp* g_pApp = nullptr;
// Null means no module was chosen, and AfxGetResourceHandle then falls back on the program's
// instance handle.
HINSTANCE g_hInstResource = nullptr;

}  // namespace

const MSG* afx_detail::CurrentPumpedMessage() {
    CWinThread* pThread = AfxGetThread();
    return pThread != nullptr ? &pThread->m_msgCur : &GetThreadState().msgCur;
}

BOOL afx_detail::IsIdleMessage(MSG* pMsg) {
    if (CWinThread* pThread = AfxGetThread()) return pThread->IsIdleMessage(pMsg);
    ThreadState& state = GetThreadState();
    // Windows can send a mouse move although the pointer has not moved. A repeat of the last
    // position and message does not count, or idle work that causes such a move would keep
    // starting itself again.
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
        if (state.ptCursorLast.x == pMsg->pt.x && state.ptCursorLast.y == pMsg->pt.y && pMsg->message == state.nMsgLast)
            return FALSE;
        state.ptCursorLast = pMsg->pt;
        state.nMsgLast = pMsg->message;
        return TRUE;
    }
    return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

CWinThread::CWinThread() {
    // AfxGetThread compares this id with the caller's, so the application object has to be
    // constructed on the thread that will run the message loop.
    m_nThreadID = ::GetCurrentThreadId();
    m_hThread = ::GetCurrentThread();
}

CWinThread::~CWinThread() = default;

BOOL CWinThread::PumpMessage() {
    // GetMessageW returns 0 for WM_QUIT. The message stays in m_msgCur, and its wParam is the exit
    // code that CWinApp::ExitInstance returns.
    if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    // Thread messages go to the thread's message map, from whichever loop runs.
    if (pMsg->hwnd == nullptr && DispatchThreadMessageEx(pMsg)) return TRUE;
    CWnd* pMainWnd = AfxGetMainWnd();
    if (CWnd::WalkPreTranslateTree(pMainWnd->GetSafeHwnd(), pMsg)) return TRUE;
    // Modeless windows outside the main window's tree: the main window's last chance.
    if (pMainWnd != nullptr && pMsg->hwnd != nullptr) {
        CWnd* pWnd = CWnd::FromHandle(pMsg->hwnd);
        if (pWnd->GetTopLevelParent() != pMainWnd) return pMainWnd->PreTranslateMessage(pMsg);
    }
    return FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
    AFX_MSGDATA msg = {pMsg->message, pMsg->wParam, pMsg->lParam, 0, 0};
    // Code and id are 0 because DispatchMapEntry compares neither for this kind of entry; the
    // message number alone selects the handler.
    return DispatchMapEntry(AfxEntry_Thread, pMsg->message, 0, 0, msg);
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    afx_detail::ThreadState& state = afx_detail::GetThreadState();
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) {
        if (state.ptCursorLast.x == pMsg->pt.x && state.ptCursorLast.y == pMsg->pt.y && pMsg->message == state.nMsgLast)
            return FALSE;
        state.ptCursorLast = pMsg->pt;
        state.nMsgLast = pMsg->message;
        return TRUE;
    }
    return pMsg->message != WM_PAINT && pMsg->message != 0x0118;
}

int CWinThread::Run() {
    BOOL bIdle = TRUE;
    LONG lIdleCount = 0;
    MSG peek;
    for (;;) {
        // PM_NOREMOVE leaves a waiting message for PumpMessage. OnIdle gets 0, 1, 2 and so on
        // until it returns FALSE or a message arrives; after that PumpMessage blocks without using
        // the processor.
        while (bIdle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(lIdleCount++)) bIdle = FALSE;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            // Idle work starts again from count 0 after a message that may have changed something.
            // Messages that IsIdleMessage rejects leave bIdle and the count as they are.
            if (IsIdleMessage(&m_msgCur)) {
                bIdle = TRUE;
                lIdleCount = 0;
            }
        } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName) {
    // Without a name m_pszAppName stays null, which tells SetCurrentHandles to find one.
    if (lpszAppName != nullptr) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName;
    }
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::SetCurrentHandles(HINSTANCE hInstance, LPWSTR lpCmdLine, int nCmdShow) {
    m_hInstance = hInstance;
    m_lpCmdLine = lpCmdLine;
    m_nCmdShow = nCmdShow;
    // The names are worked out once; later calls change the handles alone. For C:\Tools\demo.exe,
    // Mid keeps demo.exe and Left keeps demo. Without a backslash ReverseFind gives -1, so Mid
    // starts at 0 and keeps the whole text.
    if (m_pszExeName == nullptr) {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(hInstance, path, MAX_PATH);
        CString name(path);
        name = name.Mid(name.ReverseFind(L'\\') + 1);
        int dot = name.ReverseFind(L'.');
        if (dot >= 0) name = name.Left(dot);
        m_exeName = name;
        m_pszExeName = m_exeName;
    }
    if (m_pszAppName == nullptr) {
        // The application title string, else the program's file name.
        HINSTANCE hSaved = g_hInstResource;
        // Lets the title be looked up in hInstance when no resource module is set. The saved value
        // is put back afterwards, so this lookup does not fix the resource module for later calls.
        if (g_hInstResource == nullptr) g_hInstResource = hInstance;
        if (!m_appName.LoadString(AFX_IDS_APP_TITLE)) m_appName = m_exeName;
        g_hInstResource = hSaved;
        m_pszAppName = m_appName;
    }
}

int CWinApp::ExitInstance() {
    return static_cast<int>(m_msgCur.wParam);
}

int CWinApp::Run() {
    // With no main window to close, nothing might ever end the loop, so WM_QUIT is posted before
    // it starts.
    if (m_pMainWnd == nullptr) AfxPostQuitMessage(0);
    return CWinThread::Run();
}

void CWinApp::DoWaitCursor(int nCode) {
    // nCode is 1 to begin, -1 to end and 0 to show the wait cursor again. Two nested waits take
    // the count through 1, 2, 1, 0: the earlier cursor is saved at the first step and restored at
    // the last.
    m_nWaitCursorCount += nCode;
    if (m_nWaitCursorCount > 0) {
        HCURSOR hcurPrev = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        if (nCode > 0 && m_nWaitCursorCount == 1) m_hcurWaitCursorRestore = hcurPrev;
    } else {
        // Brings a count of -1 from an unmatched end back to 0, so that the next begin reaches 1
        // and saves the cursor again.
        m_nWaitCursorCount = 0;
        ::SetCursor(m_hcurWaitCursorRestore);
    }
}

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT) {
    HWND hWndTop = nullptr;
    HWND hWnd = CWnd::GetSafeOwner_(nullptr, &hWndTop);
    // The owner itself stays enabled so that it gets the focus back.
    if (hWnd != hWndTop && hWnd != nullptr) ::EnableWindow(hWnd, TRUE);
    // An icon is added when the caller chose none: MB_YESNO gets the question mark and MB_OK the
    // exclamation mark, while a type such as MB_RETRYCANCEL stays plain.
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
            case MB_OK:
            case MB_OKCANCEL:
                nType |= MB_ICONEXCLAMATION;
                break;
            case MB_YESNO:
            case MB_YESNOCANCEL:
                nType |= MB_ICONQUESTION;
                break;
            default:
                break;
        }
    }
    int nResult = ::MessageBoxW(hWnd, lpszPrompt, AfxGetAppName(), nType);
    if (hWndTop != nullptr) ::EnableWindow(hWndTop, TRUE);
    return nResult;
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
    if (CWnd* pMainWnd = AfxGetMainWnd()) pMainWnd->WinHelp(dwData, nCmd);
}

void CWinApp::OnHelp() {
    // Help context of the dialog in front: HID_BASE_RESOURCE + its template id.
    DWORD_PTR dwContext = 0;
    // Goes from the active window along its owners to the first dialog with a help id. An id of
    // 0x82 gives context 0x20082; with no such dialog the context stays 0 and the help finder
    // opens.
    for (HWND hWnd = ::GetActiveWindow(); hWnd != nullptr; hWnd = ::GetWindow(hWnd, GW_OWNER)) {
        CDialog* pDialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
        if (pDialog != nullptr) {
            UINT nID = pDialog->m_nIDHelp;
            if (nID != 0) {
                dwContext = 0x20000 + nID;
                break;
            }
        }
    }
    WinHelp(dwContext, dwContext != 0 ? HELP_CONTEXT : HELP_FINDER);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return LoadIcon(MAKEINTRESOURCEW(nIDResource));
}

HICON CWinApp::LoadIcon(LPCWSTR lpszResourceName) const {
    return ::LoadIconW(AfxGetResourceHandle(), lpszResourceName);
}

HCURSOR CWinApp::LoadCursor(UINT nIDResource) const {
    return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWaitCursor::CWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(1);
}

CWaitCursor::~CWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(-1);
}

void CWaitCursor::Restore() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(0);
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

CWinThread* AfxGetThread() {
    // The application object is the user-interface thread's object.
    if (g_pApp != nullptr && g_pApp->m_nThreadID == ::GetCurrentThreadId()) return g_pApp;
    // Other threads get null, as does a call made before the application object exists, so callers
    // have to test the result.
    return nullptr;
}

CWnd* AfxGetMainWnd() {
    CWinThread* pThread = AfxGetThread();
    return pThread != nullptr ? pThread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    if (g_pApp != nullptr && g_pApp->m_hInstance != nullptr) return g_pApp->m_hInstance;
    return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
    return g_hInstResource != nullptr ? g_hInstResource : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hInstResource) {
    g_hInstResource = hInstResource;
}

LPCWSTR AfxGetAppName() {
    if (g_pApp == nullptr) return L"";
    // A call before AfxWinInit, for example a message box from a static object, finds no name yet.
    // It is worked out here, passing the stored command line and show command back unchanged.
    if (g_pApp->m_pszAppName == nullptr)
        g_pApp->SetCurrentHandles(AfxGetInstanceHandle(), g_pApp->m_lpCmdLine, g_pApp->m_nCmdShow);
    return g_pApp->m_pszAppName;
}

void AfxPostQuitMessage(int nExitCode) {
    ::PostQuitMessage(nExitCode);
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
    if (CWinApp* pApp = AfxGetApp()) return pApp->DoMessageBox(lpszText, nType, nIDHelp);
    return ::MessageBoxW(nullptr, lpszText, nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    // An id of -1 stands for no help id given, and the prompt's own id is used instead.
    if (nIDHelp == static_cast<UINT>(-1)) nIDHelp = nIDPrompt;
    return AfxMessageBox(text, nType, nIDHelp);
}

BOOL AfxPumpMessage() {
    if (CWinThread* pThread = AfxGetThread()) return pThread->PumpMessage();
    // The message is kept in the thread state rather than a local, so that CurrentPumpedMessage
    // can return it during dispatch.
    MSG& msg = afx_detail::GetThreadState().msgCur;
    if (!::GetMessageW(&msg, nullptr, 0, 0)) return FALSE;
    if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
    if (CWinApp* pApp = AfxGetApp()) pApp->SetCurrentHandles(hInstance, lpCmdLine, nCmdShow);
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    int nReturnCode = -1;
    CWinThread* pThread = AfxGetThread();
    CWinApp* pApp = AfxGetApp();
    // Both pointers come from g_pApp, so a non-null pThread means pApp is non-null too. Without an
    // application object on this thread the result is -1.
    if (pThread == nullptr || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow)) return nReturnCode;
    if (!pApp->InitApplication()) return nReturnCode;
    if (!pThread->InitInstance()) {
        // The main window goes first; then the application's exit code.
        if (pThread->m_pMainWnd != nullptr) pThread->m_pMainWnd->DestroyWindow();
        return pThread->ExitInstance();
    }
    return pThread->Run();
}
