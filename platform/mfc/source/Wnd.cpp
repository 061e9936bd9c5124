/*
 * Ties window handles to CWnd objects and carries messages from the system to their handlers.
 * During creation a thread hook attaches the new window to its object and installs AfxWndProc,
 * which looks the object up by handle and calls CallWndProc. From there a message goes through
 * WindowProc and OnWndMsg to the message map, and to DefWindowProc if nothing handles it. The
 * message being handled is kept per thread, so that Default can repeat it and parents can reflect
 * it to the control that sent it. WM_NCDESTROY ends the tie: OnNcDestroy detaches the object and
 * then calls PostNcDestroy. Modal loops, centring, owner search and class registration build on
 * this.
 */
#include <afxwin.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>

#include "ThreadState.h"
#include "qh/WideFormat.h"

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace {

// Window objects by handle. Never destroyed: windows may be detached during
// static destruction.
struct HandleMaps {
    // Guards both maps. It is not recursive: code that holds it must not call Attach, Detach,
    // FromHandle or FromHandlePermanent.
    std::mutex lock;
    // Filled by Attach and emptied by Detach. The map does not own the objects.
    std::map<HWND, CWnd*> permanent;
    // Wrappers that FromHandle makes for windows without an object of their own; the same handle
    // gets the same wrapper again.
    std::map<HWND, CWnd*> temporary;
};

HandleMaps& Maps() {
    // Created on first use, so window objects built during static initialisation elsewhere can
    // already rely on it.
    static HandleMaps* maps = new HandleMaps;
    return *maps;
}

HWND ParentOrOwner(HWND hWnd) {
    // GetParent alone would return the owner for a pop-up; the style decides which relation is
    // meant.
    if (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) return ::GetParent(hWnd);
    return ::GetWindow(hWnd, GW_OWNER);
}

// The system may create input method windows while the program's own window is being created; the
// hook must not take them for it.
bool IsImeWindow(HWND hWnd) {
    wchar_t name[32] = {};
    ::GetClassNameW(hWnd, name, 32);
    return lstrcmpiW(name, L"IME") == 0 || lstrcmpiW(name, L"MSCTFIME UI") == 0;
}

}  // namespace

namespace afx_detail {

// The 32-bit runtime calls destructors of thread-local objects wrongly when a
// thread ends: the state must need none, so none is registered.
static_assert(std::is_trivially_destructible<ThreadState>::value, "thread state without a destructor");

ThreadState& GetThreadState() {
    static thread_local ThreadState state;
    return state;
}

}  // namespace afx_detail

// Attaches the window being created to its object and routes its messages
// through AfxWndProc from the first message on.
struct AfxCreationHook {
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam) {
        afx_detail::ThreadState& state = afx_detail::GetThreadState();
        // This code arrives before the new window gets its first message, so even WM_NCCREATE
        // reaches the object.
        if (code == HCBT_CREATEWND && state.pWndInit != nullptr) {
            HWND hWnd = reinterpret_cast<HWND>(wParam);
            if (!IsImeWindow(hWnd)) {
                CWnd* pWnd = state.pWndInit;
                // Cleared first, so windows created from inside this creation are not attached to
                // the same object. A null value also tells UnhookWindowCreate that the window
                // appeared.
                state.pWndInit = nullptr;
                // Must come before the procedure is replaced: AfxWndProc finds the object through
                // the map.
                pWnd->Attach(hWnd);
                pWnd->PreSubclassWindow();
                WNDPROC old = reinterpret_cast<WNDPROC>(
                    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
                // Storing AfxWndProc as its own predecessor would make DefWindowProc call it
                // without end.
                if (old != &AfxWndProc) pWnd->m_pfnSuper = old;
            }
        }
        return ::CallNextHookEx(state.hHookCbt, code, wParam, lParam);
    }
};

namespace afx_detail {

void HookWindowCreate(CWnd* pWnd) {
    ThreadState& state = GetThreadState();
    // Creations can nest, for instance when a WM_CREATE handler makes child windows. The first one
    // installs the hook and the others share it.
    if (state.nHookDepth++ == 0)
        state.hHookCbt = ::SetWindowsHookExW(WH_CBT, &AfxCreationHook::Filter, nullptr, ::GetCurrentThreadId());
    state.pWndInit = pWnd;
}

BOOL UnhookWindowCreate() {
    ThreadState& state = GetThreadState();
    if (state.nHookDepth > 0 && --state.nHookDepth == 0 && state.hHookCbt != nullptr) {
        ::UnhookWindowsHookEx(state.hHookCbt);
        state.hHookCbt = nullptr;
    }
    // Still set means that the hook never saw the window, so no WM_NCDESTROY will come and the
    // caller has to do the cleanup.
    if (state.pWndInit != nullptr) {
        state.pWndInit = nullptr;
        return FALSE;  // the window was never created
    }
    return TRUE;
}

LRESULT CallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    ThreadState& state = GetThreadState();
    // Handlers can send further messages that come through here again; the copy lets Default in
    // the outer handler still find its own message.
    MSG saved = state.lastSentMsg;
    state.lastSentMsg.hwnd = hWnd;
    state.lastSentMsg.message = nMsg;
    state.lastSentMsg.wParam = wParam;
    state.lastSentMsg.lParam = lParam;

    LRESULT lResult = 0;
    // Exceptions must not unwind through the system's window procedure frames.
    try {
        if (nMsg == WM_INITDIALOG) {
            CRect rectOld;
            ::GetWindowRect(hWnd, &rectOld);
            // Position and style are taken before the handler runs, because AutoCenterDialog
            // compares them with what the handler left.
            DWORD dwStyleOld = pWnd->GetStyle();
            lResult = pWnd->WindowProc(nMsg, wParam, lParam);
            AutoCenterDialog(hWnd, rectOld, dwStyleOld);
        } else {
            lResult = pWnd->WindowProc(nMsg, wParam, lParam);
        }
    } catch (CException* e) {
        wchar_t text[256] = {};
        e->GetErrorMessage(text, 256);
        ::OutputDebugStringW(text);
        e->Delete();
        // -1 from WM_CREATE makes the creation fail; other messages report 0.
        lResult = nMsg == WM_CREATE ? -1 : 0;
    } catch (...) {
        ::OutputDebugStringW(L"Unhandled exception in a window procedure.\n");
        lResult = nMsg == WM_CREATE ? -1 : 0;
    }
    // Reached after exceptions too. The object may have deleted itself by now, so pWnd must not be
    // used from here on.
    state.lastSentMsg = saved;
    return lResult;
}

// A hidden top-level dialog that did not move during WM_INITDIALOG and is
// unowned or has a disabled owner (modal) is centred, unless its template
// positions it itself.
void AutoCenterDialog(HWND hWnd, const RECT& rectOld, DWORD dwStyleOld) {
    // The handler may have ended the dialog already.
    if (!::IsWindow(hWnd) || (dwStyleOld & WS_VISIBLE)) return;
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
    if (dwStyle & (WS_VISIBLE | WS_CHILD)) return;
    if (dwStyle & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) return;
    RECT rect;
    ::GetWindowRect(hWnd, &rect);
    // Only the top left corner counts; a dialog that merely changed its size is still centred.
    if (rect.left != rectOld.left || rect.top != rectOld.top) return;
    HWND hWndOwner = ::GetWindow(hWnd, GW_OWNER);
    // An enabled owner suggests a modeless dialog, which stays where it is.
    if (hWndOwner != nullptr && ::IsWindowEnabled(hWndOwner)) return;
    CWnd* pWnd = CWnd::FromHandle(hWnd);
    pWnd->CenterWindow();
}

}  // namespace afx_detail

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    // Messages that arrive after the object was detached end here.
    if (pWnd == nullptr || pWnd->m_hWnd != hWnd) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
    return afx_detail::CallWndProc(pWnd, hWnd, nMsg, wParam, lParam);
}

CWnd::~CWnd() {
    // Wrappers with a borrowed handle are not in the permanent map and leave the window alone.
    // Derived parts of the object are already gone at this point, so messages sent by this call
    // reach only the handlers of CWnd.
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    HandleMaps& maps = Maps();
    std::lock_guard<std::mutex> guard(maps.lock);
    auto it = maps.permanent.find(hWnd);
    return it == maps.permanent.end() ? nullptr : it->second;
}

// Prefers the object that really owns the window and makes a plain wrapper only if there is none.
// Both lookups happen under one lock, so two threads cannot create two wrappers.
CWnd* CWnd::FromHandle(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    HandleMaps& maps = Maps();
    std::lock_guard<std::mutex> guard(maps.lock);
    auto it = maps.permanent.find(hWnd);
    if (it != maps.permanent.end()) return it->second;
    CWnd*& slot = maps.temporary[hWnd];
    if (slot == nullptr) {
        slot = new CWnd;
        slot->m_hWnd = hWnd;
    }
    return slot;
}

BOOL CWnd::Attach(HWND hWndNew) {
    // One object holds one window at a time, and below, one handle belongs to one permanent
    // object; a breach of either changes nothing.
    if (hWndNew == nullptr || m_hWnd != nullptr) return FALSE;
    HandleMaps& maps = Maps();
    std::lock_guard<std::mutex> guard(maps.lock);
    if (maps.permanent.count(hWndNew) != 0) return FALSE;
    maps.permanent[hWndNew] = this;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != nullptr) {
        HandleMaps& maps = Maps();
        std::lock_guard<std::mutex> guard(maps.lock);
        auto it = maps.permanent.find(hWnd);
        // The entry is removed only if it is this object's, so a wrapper cannot unregister the
        // real owner.
        if (it != maps.permanent.end() && it->second == this) maps.permanent.erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd)) return FALSE;
    // Runs with m_hWnd set but the old window procedure still in place.
    PreSubclassWindow();
    WNDPROC old =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND hWndControl = ::GetDlgItem(pParent->GetSafeHwnd(), static_cast<int>(nID));
    if (hWndControl == nullptr) return FALSE;
    return SubclassWindow(hWndControl);
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd == nullptr) return nullptr;
    // The old procedure goes back while m_hWnd is still known; Detach clears it.
    if (m_pfnSuper != nullptr) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// Gives a window without a class name a default class. An override may change cs, and returning
// FALSE cancels the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
    if (cs.lpszClass == nullptr)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    CREATESTRUCTW cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) {
        // No window means no WM_NCDESTROY, so the final call that normally follows it is made
        // here.
        PostNcDestroy();
        return FALSE;
    }
    afx_detail::HookWindowCreate(this);
    HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // If the window was attached and WM_CREATE then failed, WM_NCDESTROY has already led to
    // PostNcDestroy, and it must not run twice. The object may be gone afterwards, which is why
    // the result comes from the local hWnd.
    if (!afx_detail::UnhookWindowCreate()) PostNcDestroy();
    return hWnd != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    // The rectangle turns into position and size: (10, 20, 110, 70) gives 100 by 50. For a child
    // window the menu argument carries the control ID.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd->GetSafeHwnd(),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, LPVOID lpParam) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, lpParam);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    // Has to be asked before the call: a permanent object may delete itself during it, and only
    // the local variable can be read then.
    bool permanent = FromHandlePermanent(m_hWnd) == this;
    BOOL bResult = ::DestroyWindow(m_hWnd);
    // A permanent object was detached at WM_NCDESTROY (and may be gone).
    if (!permanent) m_hWnd = nullptr;
    return bResult;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
    return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT lResult = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        // A handled command reports 1, whatever its handler did.
        lResult = 1;
    } else if (message == WM_NOTIFY) {
        NMHDR* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
        if (pNMHDR == nullptr || pNMHDR->hwndFrom == nullptr || !OnNotify(wParam, lParam, &lResult)) return FALSE;
    } else {
        UINT mapped = message;
        // The separate colour messages share one map entry. msg keeps the original number, which
        // still tells the kind of control.
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) mapped = WM_CTLCOLOR;
        AFX_MSGDATA msg = {message, wParam, lParam, 0, 0};
        if (!DispatchMapEntry(AfxEntry_Message, mapped, 0, 0, msg)) return FALSE;
        lResult = msg.lResult;
    }
    if (pResult != nullptr) *pResult = lResult;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window goes on to its former procedure. CallWindowProcW is needed because the
    // stored value may be a special handle and not a plain function address.
    if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Makes sense only inside a handler. It repeats the message as it arrived, so changes a
    // handler made to its own parameters are not passed on.
    const MSG& msg = afx_detail::GetThreadState().lastSentMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

const MSG* CWnd::GetCurrentMessage() {
    return &afx_detail::GetThreadState().lastSentMsg;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    for (HWND hWnd = pMsg->hwnd; hWnd != nullptr; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd != nullptr && pWnd->PreTranslateMessage(pMsg)) return TRUE;
        // Tested after the window had its turn, so hWndStop itself is included in the walk.
        if (hWnd == hWndStop) break;
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The low word is the ID and the high word the notification code: 0x03000064 means ID 100 and
    // code 0x300.
    UINT nID = LOWORD(wParam);
    HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (hWndCtrl == nullptr) {
        nCode = 0;  // menu or accelerator command
    } else if (afx_detail::GetThreadState().hLockoutNotifyWindow == m_hWnd) {
        return TRUE;  // notification during data exchange: ignored
    } else if (ReflectLastMsg(hWndCtrl)) {
        return TRUE;  // handled by the control itself
    }
    if (nID == 0) return FALSE;
    AFX_MSGDATA msg = {WM_COMMAND, wParam, lParam, 0, nID};
    return OnCmdMsg(nID, nCode, &msg);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    NMHDR* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
    // The control gets its own notification first; the parent's map is asked only if the control
    // did not handle it.
    if (ReflectLastMsg(pNMHDR->hwndFrom, pResult)) return TRUE;
    AFX_MSGDATA msg = {WM_NOTIFY, wParam, lParam, 0, static_cast<UINT>(pNMHDR->idFrom)};
    if (!OnCmdMsg(static_cast<UINT>(pNMHDR->idFrom), static_cast<int>(pNMHDR->code), &msg)) return FALSE;
    if (pResult != nullptr) *pResult = msg.lResult;
    return TRUE;
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, AFX_MSGDATA* pMsg) {
    return CCmdTarget::OnCmdMsg(nID, nCode, pMsg);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Looks in the control's own map under the reflect kinds of entries, which keeps messages passed
// back by the parent apart from those sent to the control directly.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    AFX_MSGDATA msg = {message, wParam, lParam, 0, 0};
    BOOL handled = FALSE;
    switch (message) {
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_PARENTNOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_DELETEITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
            handled = DispatchMapEntry(AfxEntry_Reflect, message, 0, 0, msg);
            break;
        case WM_COMMAND:
            handled = DispatchMapEntry(AfxEntry_ReflectCommand, WM_COMMAND, HIWORD(wParam), 0, msg);
            if (handled) msg.lResult = 1;
            break;
        case WM_NOTIFY:
            handled =
                DispatchMapEntry(AfxEntry_ReflectNotify, WM_NOTIFY, reinterpret_cast<NMHDR*>(lParam)->code, 0, msg);
            break;
        default:
            // A colour handler that returns no brush counts as not having handled the message, so
            // the parent can still supply one.
            if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
                handled = DispatchMapEntry(AfxEntry_Reflect, WM_CTLCOLOR, 0, 0, msg) && msg.lResult != 0;
            break;
    }
    if (handled && pResult != nullptr) *pResult = msg.lResult;
    return handled;
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
    // Works only while the parent is handling the message in question, since that is what
    // lastSentMsg holds.
    const MSG& msg = afx_detail::GetThreadState().lastSentMsg;
    return OnChildNotify(msg.message, msg.wParam, msg.lParam, pResult);
}

BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
    CWnd* pWnd = FromHandlePermanent(hWndChild);
    // Controls without a permanent object have no message map to ask.
    if (pWnd == nullptr) return FALSE;
    return pWnd->SendChildNotifyLastMsg(pResult);
}

void CWnd::OnNcDestroy() {
    CWinThread* pThread = AfxGetThread();
    if (pThread != nullptr && pThread->m_pMainWnd == this) {
        // The end of the main window ends the thread's message loop.
        AfxPostQuitMessage(0);
        pThread->m_pMainWnd = nullptr;
    }
    // Remembered to notice whether the default handling replaces the procedure itself; if it does,
    // the code below leaves that change alone.
    WNDPROC pfnWndProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
    Default();
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == pfnWndProc && m_pfnSuper != nullptr)
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    // The handle must be gone before PostNcDestroy, where the object may delete itself: ~CWnd then
    // finds no window to destroy. No member may be touched after that call.
    Detach();
    PostNcDestroy();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
    LRESULT lResult = 0;
    // The control may choose its own brush; if it does not, the default handling decides.
    if (pWnd != nullptr && pWnd->SendChildNotifyLastMsg(&lResult)) return reinterpret_cast<HBRUSH>(lResult);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
    if (lpMeasureItemStruct->CtlType == ODT_MENU) {
        CMenu* pMenu = GetMenu();
        if (pMenu != nullptr) {
            pMenu->MeasureItem(lpMeasureItemStruct);
            return;
        }
    } else {
        // The structure holds no window handle, only an ID, so the control is searched for among
        // all descendants.
        CWnd* pChild = GetDescendantWindow(static_cast<int>(lpMeasureItemStruct->CtlID), TRUE);
        if (pChild != nullptr && pChild->SendChildNotifyLastMsg()) return;
    }
    Default();
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (lpDrawItemStruct->CtlType == ODT_MENU) {
        CMenu* pMenu = GetMenu();
        if (pMenu != nullptr) {
            pMenu->DrawItem(lpDrawItemStruct);
            return;
        }
    } else if (ReflectLastMsg(lpDrawItemStruct->hwndItem)) {
        return;
    }
    Default();
}

int CWnd::OnCompareItem(int, LPCOMPAREITEMSTRUCT lpCompareItemStruct) {
    LRESULT lResult = 0;
    if (ReflectLastMsg(lpCompareItemStruct->hwndItem, &lResult)) return static_cast<int>(lResult);
    return static_cast<int>(Default());
}

void CWnd::OnDeleteItem(int, LPDELETEITEMSTRUCT lpDeleteItemStruct) {
    if (ReflectLastMsg(lpDeleteItemStruct->hwndItem)) return;
    Default();
}

BOOL CWnd::OnHelpInfo(HELPINFO*) {
    if (!(GetStyle() & WS_CHILD)) {
        CWnd* pMainWnd = AfxGetMainWnd();
        // GetKeyState is negative while a key is down, so this asks for F1 without Shift, Ctrl or
        // Alt.
        if (pMainWnd != nullptr && ::GetKeyState(VK_SHIFT) >= 0 && ::GetKeyState(VK_CONTROL) >= 0 &&
            ::GetKeyState(VK_MENU) >= 0) {
            pMainWnd->SendMessage(WM_COMMAND, ID_HELP);
            return TRUE;
        }
    }
    return static_cast<BOOL>(Default());
}

void CWnd::WinHelp(DWORD_PTR, UINT) {
    // There is no help file; windows that offer help override this.
}

// Handlers are reached through these entries. A derived class that handles WM_NCDESTROY itself
// must still call OnNcDestroy here, or the object stays attached to a dead handle.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
ON_WM_CTLCOLOR()
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_COMPAREITEM()
ON_WM_DELETEITEM()
ON_WM_HELPINFO()
END_MESSAGE_MAP()

int CWnd::RunModalLoop(DWORD dwFlags) {
    BOOL bIdle = TRUE;
    LONG lIdleCount = 0;
    // Showing is put off only if it was asked for and the window is still hidden.
    BOOL bShowIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    HWND hWndParent = ::GetParent(m_hWnd);
    m_nFlags |= (WF_MODALLOOP | WF_CONTINUEMODAL);
    MSG peek;

    // Each round first does the idle work while the queue is empty, then pumps messages until it
    // is empty again.
    for (;;) {
        // Idle: show the window the first time the queue is empty.
        while (bIdle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (bShowIdle) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                bShowIdle = FALSE;
            }
            // The count limits this to one message per idle period; it starts again at 0 after a
            // message that ends the idle state.
            if (!(dwFlags & MLF_NOIDLEMSG) && hWndParent != nullptr && lIdleCount == 0)
                ::SendMessageW(hWndParent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
            ++lIdleCount;
            bIdle = FALSE;
        }
        do {
            // Showing the window or the idle message may already have ended the loop, so this is
            // checked before the next message is fetched.
            if (!ContinueModal()) goto ExitModal;
            if (!AfxPumpMessage()) {
                // Quit: pass it on to the loop outside this one.
                const MSG* quit = afx_detail::CurrentPumpedMessage();
                AfxPostQuitMessage(static_cast<int>(quit->wParam));
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return -1;
            }
            const MSG* pMsg = afx_detail::CurrentPumpedMessage();
            // These messages show the window at once, without waiting for an empty queue.
            if (bShowIdle && (pMsg->message == 0x118 || pMsg->message == WM_SYSKEYDOWN)) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                bShowIdle = FALSE;
            }
            // The message just handled may have called EndModalLoop.
            if (!ContinueModal()) goto ExitModal;
            if (afx_detail::IsIdleMessage(const_cast<MSG*>(pMsg))) {
                bIdle = TRUE;
                lIdleCount = 0;
            }
        } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }

ExitModal:
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

BOOL CWnd::ContinueModal() {
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

void CWnd::EndModalLoop(int nResult) {
    // Stored before the flag is cleared, because the loop returns this value as soon as it sees
    // the flag gone.
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // The loop may be waiting for a message; this one does nothing but wake it so that it
        // checks the flag.
        PostMessage(WM_NULL);
    }
}

HWND CWnd::GetSafeOwner_(HWND hParent, HWND* pWndTop) {
    HWND hWnd = hParent;
    if (hWnd == nullptr) hWnd = AfxGetMainWnd()->GetSafeHwnd();
    // A pop-up cannot be owned by a child window.
    while (hWnd != nullptr && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
    HWND hWndTop = hWnd;
    // For pop-ups GetParent returns the owner, so the climb also crosses from a dialog to the
    // window behind it.
    for (HWND hWndTemp = hWnd; hWndTemp != nullptr; hWndTemp = ::GetParent(hWndTemp)) hWndTop = hWndTemp;
    // With no parent given, a dialog that is already open over the main window becomes the owner.
    if (hParent == nullptr && hWnd != nullptr) hWnd = ::GetLastActivePopup(hWnd);
    if (pWndTop != nullptr) {
        // The top window is disabled only if it is enabled and is not the owner itself. The caller
        // must enable the window returned in pWndTop again; null means there is nothing to undo.
        if (hWndTop != nullptr && ::IsWindowEnabled(hWndTop) && hWndTop != hWnd) {
            *pWndTop = hWndTop;
            ::EnableWindow(hWndTop, FALSE);
        } else {
            *pWndTop = nullptr;
        }
    }
    return hWnd;
}

CWnd* CWnd::GetSafeOwner(CWnd* pParent, HWND* pWndTop) {
    return FromHandle(GetSafeOwner_(pParent->GetSafeHwnd(), pWndTop));
}

CWnd* CWnd::GetTopLevelParent() const {
    if (m_hWnd == nullptr) return nullptr;
    HWND hWnd = m_hWnd;
    // Climbs from child to parent and from pop-up to owner until neither exists.
    for (HWND hWndNext; (hWndNext = ParentOrOwner(hWnd)) != nullptr;) hWnd = hWndNext;
    return FromHandle(hWnd);
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
    HWND hWndChild = ::GetDlgItem(m_hWnd, nID);
    if (hWndChild != nullptr) {
        if (!bOnlyPerm) return FromHandle(hWndChild);
        // A direct child without a permanent object does not end the search; a deeper window with
        // the same ID may have one.
        if (CWnd* pWnd = FromHandlePermanent(hWndChild)) return pWnd;
    }
    for (hWndChild = ::GetWindow(m_hWnd, GW_CHILD); hWndChild != nullptr;
         hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT)) {
        CWnd child(hWndChild);
        CWnd* pFound = child.GetDescendantWindow(nID, bOnlyPerm);
        // The handle was only borrowed for the recursive call and is given up before the
        // destructor runs.
        child.m_hWnd = nullptr;
        if (pFound != nullptr) return pFound;
    }
    return nullptr;
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
    // In a mirrored window x runs the other way, so the converted edges are exchanged to keep left
    // below right.
    if (GetExStyle() & WS_EX_LAYOUTRTL) std::swap(lpRect->left, lpRect->right);
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
    if (GetExStyle() & WS_EX_LAYOUTRTL) std::swap(lpRect->left, lpRect->right);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter != nullptr ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    DWORD dwStyle = GetStyle();
    HWND hWndCenter = pAlternateOwner->GetSafeHwnd();
    // Without an alternate, a child is centred in its parent and any other window on its owner.
    if (pAlternateOwner == nullptr)
        hWndCenter = (dwStyle & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);

    CRect rcDlg;
    GetWindowRect(&rcDlg);
    CRect rcArea;
    CRect rcCenter;
    if (!(dwStyle & WS_CHILD)) {
        // Not against an invisible or minimised window: then the work area.
        if (hWndCenter != nullptr) {
            DWORD dwCenterStyle = static_cast<DWORD>(::GetWindowLongW(hWndCenter, GWL_STYLE));
            if (!(dwCenterStyle & WS_VISIBLE) || (dwCenterStyle & WS_MINIMIZE)) hWndCenter = nullptr;
        }
        MONITORINFO mi = {};
        mi.cbSize = sizeof(mi);
        if (hWndCenter == nullptr) {
            // With nothing to centre on, the main window chooses the monitor, or this window if
            // there is no main window.
            HWND hWndDefault = AfxGetMainWnd()->GetSafeHwnd();
            if (hWndDefault == nullptr) hWndDefault = m_hWnd;
            ::GetMonitorInfoW(::MonitorFromWindow(hWndDefault, MONITOR_DEFAULTTOPRIMARY), &mi);
            rcCenter = mi.rcWork;
            rcArea = mi.rcWork;
        } else {
            ::GetWindowRect(hWndCenter, &rcCenter);
            ::GetMonitorInfoW(::MonitorFromWindow(hWndCenter, MONITOR_DEFAULTTONEAREST), &mi);
            rcArea = mi.rcWork;
        }
    } else {
        HWND hWndParent = ::GetParent(m_hWnd);
        ::GetClientRect(hWndParent, &rcArea);
        // A child is positioned in its parent's client coordinates, so both rectangles must end up
        // in those.
        if (hWndCenter == nullptr) hWndCenter = hWndParent;
        ::GetClientRect(hWndCenter, &rcCenter);
        ::MapWindowPoints(hWndCenter, hWndParent, reinterpret_cast<LPPOINT>(&rcCenter), 2);
    }

    // For a centre area from 0 to 1000 and a width of 300 this gives 500 - 150 = 350.
    int xLeft = (rcCenter.left + rcCenter.right) / 2 - rcDlg.Width() / 2;
    int yTop = (rcCenter.top + rcCenter.bottom) / 2 - rcDlg.Height() / 2;
    if (xLeft + rcDlg.Width() > rcArea.right) xLeft = rcArea.right - rcDlg.Width();
    // Checked after the right edge, so a window wider than the area keeps its left side visible.
    // The vertical checks do the same for the top.
    if (xLeft < rcArea.left) xLeft = rcArea.left;
    if (yTop + rcDlg.Height() > rcArea.bottom) yTop = rcArea.bottom - rcDlg.Height();
    if (yTop < rcArea.top) yTop = rcArea.top;
    SetWindowPos(nullptr, xLeft, yTop, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& rString) const {
    int length = ::GetWindowTextLengthW(m_hWnd);
    LPWSTR buffer = rString.GetBufferSetLength(length);
    ::GetWindowTextW(m_hWnd, buffer, length + 1);
    // The reported length can be larger than the text really copied, so the string is cut at the
    // first null.
    rString.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
    // Emptied first, so a missing control yields an empty string and 0.
    rString.Empty();
    HWND hWnd = ::GetDlgItem(m_hWnd, nID);
    if (hWnd == nullptr) return 0;
    CWnd item(hWnd);
    item.GetWindowText(rString);
    item.m_hWnd = nullptr;
    return rString.GetLength();
}

BOOL CWnd::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
    // A bit in both masks ends up set, because adding comes last: style 5 with 1 removed and 2
    // added gives 6.
    DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
    if (dwStyle == dwNewStyle) return FALSE;
    ::SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(dwNewStyle));
    // Some style changes, such as a new border, show only after SetWindowPos with
    // SWP_FRAMECHANGED; nFlags passes that on.
    if (nFlags != 0)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_EXSTYLE));
    DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
    if (dwStyle == dwNewStyle) return FALSE;
    ::SetWindowLongW(hWnd, GWL_EXSTYLE, static_cast<LONG>(dwNewStyle));
    if (nFlags != 0)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

CMenu* CWnd::GetMenu() const {
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType) {
    if (lpszCaption == nullptr) lpszCaption = AfxGetAppName();
    return ::MessageBoxW(m_hWnd, lpszText, lpszCaption, nType);
}

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    static std::mutex* lock = new std::mutex;
    static std::set<std::wstring>* names = new std::set<std::wstring>;
    HINSTANCE hInst = AfxGetInstanceHandle();
    // The name is built from all the parameters, so equal requests share one class and different
    // ones cannot collide.
    std::wstring text = qh::format(L"Afx:%p:%x:%p:%p:%p", hInst, nClassStyle, hCursor, hbrBackground, hIcon);
    LPCWSTR name = text.c_str();
    // Held over both the check and the registration, so two threads do not register the same name.
    std::lock_guard<std::mutex> guard(*lock);
    WNDCLASSW wc = {};
    if (!::GetClassInfoW(hInst, name, &wc)) {
        wc.style = nClassStyle;
        // Windows of this class start with the default procedure; the creation hook puts
        // AfxWndProc in its place.
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = hInst;
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = name;
        if (!::RegisterClassW(&wc)) AfxThrowResourceException();
    }
    // text dies with this call, so the caller gets the copy in the set. Its elements do not move
    // when others are added, and the set is never destroyed, so the pointer stays valid.
    return names->insert(name).first->c_str();
}
