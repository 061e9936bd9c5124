#pragma once
// Per-thread state of the framework.

#include <afxwin.h>

namespace afx_detail {

// Trivially destructible: one lives in each thread (see GetThreadState).
struct ThreadState {
    MSG lastSentMsg = {};      // message being handled by a window procedure (Default())
    MSG msgCur = {};           // last message pumped when the thread has no thread object
    CWnd* pWndInit = nullptr;  // object of the window being created
    HHOOK hHookCbt = nullptr;
    int nHookDepth = 0;
    POINT ptCursorLast = {-1, -1};
    UINT nMsgLast = 0;
    HWND hLockoutNotifyWindow = nullptr;  // dialog whose control notifications are ignored (UpdateData)
};

ThreadState& GetThreadState();
void HookWindowCreate(CWnd* pWnd);
BOOL UnhookWindowCreate();
LRESULT CallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
void AutoCenterDialog(HWND hWnd, const RECT& rectOld, DWORD dwStyleOld);
// The message of the last AfxPumpMessage on this thread.
const MSG* CurrentPumpedMessage();
// FALSE for messages that do not end the idle state (repeated mouse moves, paint, caret blink).
BOOL IsIdleMessage(MSG* pMsg);

}  // namespace afx_detail
