/*
 * Ties a CAPS LOCK warning balloon to the edit's focus, key-up and destroy messages. Showing the
 * balloon also installs a WH_CALLWNDPROCRET hook on the current thread, and hiding it removes the
 * hook again. The hook procedure receives no object pointer, so it finds its edit in a map keyed
 * by thread id, guarded by a critical section. The edit's m_hHook and its map entry describe the
 * same hook and have to change together.
 */
#include "PasswordEdit.h"

#include <afxmt.h>

#include <map>

#include "UTMLString.h"
#include "resource.h"

namespace {

// The edit whose balloon shows, by thread: one focus per thread, so at most
// one hook per thread.
struct HookEntry {
    CPasswordEdit* pEdit;
    HHOOK hHook;
};

CCriticalSection& HookLock() {
    static CCriticalSection lock;
    return lock;
}

// Allocated once and never deleted, so no static destructor takes the map away at exit.
std::map<DWORD, HookEntry>& HookMap() {
    static std::map<DWORD, HookEntry>* map = new std::map<DWORD, HookEntry>;
    return *map;
}

// The low bit of GetKeyState is the toggle state; the high bit would only tell whether the key is
// held down.
bool IsCapsLockOn() {
    return (::GetKeyState(VK_CAPITAL) & 1) != 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPasswordEdit, CGUIEdit)
ON_WM_KEYUP()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPasswordEdit::CPasswordEdit() = default;

// Without this the map could keep a pointer to a destroyed edit, which CallWndRetProc would then
// use.
CPasswordEdit::~CPasswordEdit() {
    RemoveCallWndRetHook();
}

// The window handle is already attached here, whether the edit was created or subclassed from a
// dialog template, so the balloon can take this edit as its parent.
void CPasswordEdit::PreSubclassWindow() {
    m_balloon.Create(CUTMLString::GetString(IDS_WARNING), CUTMLString::GetString(IDS_CAPS_LOCK_ON), CPoint(0, 0), 0,
                     this);
    CGUIEdit::PreSubclassWindow();
}

void CPasswordEdit::OnSetFocus(CWnd* pOldWnd) {
    CGUIEdit::OnSetFocus(pOldWnd);
    if (IsCapsLockOn()) ShowBalloon();
}

void CPasswordEdit::OnKillFocus(CWnd* pNewWnd) {
    CGUIEdit::OnKillFocus(pNewWnd);
    if (IsCapsLockOn()) HideBalloon();
}

// The toggle changes when the key goes down, so at key-up IsCapsLockOn already gives the new
// state.
void CPasswordEdit::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar == VK_CAPITAL) OnCAPS(IsCapsLockOn());
    CGUIEdit::OnKeyUp(nChar, nRepCnt, nFlags);
}

void CPasswordEdit::OnDestroy() {
    CGUIEdit::OnDestroy();
    HideBalloon(TRUE);
}

void CPasswordEdit::OnCAPS(BOOL bOn) {
    if (bOn)
        ShowBalloon();
    else
        HideBalloon();
}

void CPasswordEdit::ShowBalloon() {
    if (m_balloon.GetSafeHwnd() == nullptr) return;
    CRect rect;
    // Measured at each show, so the balloon points at the edit's current lower right corner.
    GetClientRect(&rect);
    if (m_hHook == nullptr) SetCallWndRetHook();
    m_balloon.SetAnchorPoint(rect.BottomRight(), this);
    m_balloon.Show();
}

void CPasswordEdit::HideBalloon(BOOL bDestroy) {
    if (m_balloon.GetSafeHwnd() != nullptr) m_balloon.Hide(bDestroy);
    if (m_hHook != nullptr) RemoveCallWndRetHook();
}

BOOL CPasswordEdit::IsBalloonVisible() const {
    return m_balloon.GetSafeHwnd() != nullptr && ::IsWindowVisible(m_balloon.GetSafeHwnd());
}

BOOL CPasswordEdit::SetCallWndRetHook() {
    if (m_hHook != nullptr) return TRUE;
    CSingleLock lock(&HookLock(), TRUE);
    const DWORD thread = ::GetCurrentThreadId();
    auto found = HookMap().find(thread);
    if (found != HookMap().end()) {
        // Another edit of this thread still holds the hook: it gives it up.
        if (found->second.hHook != nullptr) ::UnhookWindowsHookEx(found->second.hHook);
        // Clearing the other edit's handle makes its later RemoveCallWndRetHook return at once
        // instead of unhooking a second time.
        found->second.pEdit->m_hHook = nullptr;
        HookMap().erase(found);
    }
    // The module handle is null because the procedure lies in this process and the hook covers one
    // of its own threads.
    m_hHook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &CallWndRetProc, nullptr, thread);
    if (m_hHook == nullptr) return FALSE;
    HookMap()[thread] = HookEntry{this, m_hHook};
    return TRUE;
}

BOOL CPasswordEdit::RemoveCallWndRetHook() {
    if (m_hHook == nullptr) return TRUE;
    CSingleLock lock(&HookLock(), TRUE);
    const BOOL bResult = ::UnhookWindowsHookEx(m_hHook);
    // Searched by edit and not by thread id, so the entry is found whichever thread removes the
    // hook.
    for (auto it = HookMap().begin(); it != HookMap().end(); ++it) {
        if (it->second.pEdit == this) {
            HookMap().erase(it);
            break;
        }
    }
    m_hHook = nullptr;
    return bResult;
}

LRESULT CALLBACK CPasswordEdit::CallWndRetProc(int nCode, WPARAM wParam, LPARAM lParam) {
    CPasswordEdit* pEdit = nullptr;
    HHOOK hHook = nullptr;
    {
        // The entry is copied out and the lock released before any message is passed on, so other
        // threads do not wait for the rest of the hook chain.
        CSingleLock lock(&HookLock(), TRUE);
        auto found = HookMap().find(::GetCurrentThreadId());
        if (found != HookMap().end()) {
            pEdit = found->second.pEdit;
            hHook = found->second.hHook;
        }
    }
    if (nCode >= 0 && pEdit != nullptr && pEdit->GetSafeHwnd() != nullptr) {
        const CWPRETSTRUCT* pMsg = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (pMsg->message == WM_MOVING && pMsg->hwnd == ::GetParent(pEdit->GetSafeHwnd())) {
            // The chain is called first because HideBalloon unhooks hHook. After a drag the
            // balloon stays hidden until the edit regains the focus or CAPS LOCK is switched on
            // again.
            const LRESULT result = ::CallNextHookEx(hHook, nCode, wParam, lParam);
            pEdit->HideBalloon();
            return result;
        }
    }
    return ::CallNextHookEx(hHook, nCode, wParam, lParam);
}
