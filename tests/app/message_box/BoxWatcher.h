/*
 * Installs a message hook on the constructing thread and waits for the first WM_INITDIALOG that
 * belongs to a CBRMessageBox. Record then copies the box's texts, buttons, icon, layout and font
 * into a plain struct, which outlives the box, and hands the live box to the action. The hook is a
 * static function and finds its watcher through one static pointer, so just one watcher may exist
 * at a time. Construct it before the box opens, on the same thread, and read the results from seen
 * afterwards.
 */
#pragma once
// Watches the next application message box of this thread: after its
// initialisation, records what it shows and runs an action on it.

#include <afxwin.h>

#include <functional>
#include <vector>

#include "../../ui/common/IconPixels.h"
#include "BRMessageBox.h"

struct BoxSeen {
    bool seen = false;
    CString caption, message;
    std::vector<CString> buttonTexts;
    std::vector<bool> visible;
    UINT defId = 0;
    bool icon = false;
    CSize iconSize;
    std::vector<COLORREF> iconPixels;  // drawn at 32 x 32
    CRect label;
    CRect client;
    int contentWidth = 0, contentHeight = 0;
    int barHeight = 0;
    COLORREF barColor = 0;
    int iconX = 0, iconY = 0;
    LOGFONTW labelFont = {};
};

class CBoxWatcher {
public:
    // The action runs on the box once its initialisation is done.
    explicit CBoxWatcher(std::function<void(CBRMessageBox&)> action) : m_action(std::move(action)) {
        s_pCurrent = this;
        // This hook type is called after the window procedure has returned, so the box has
        // finished its own initialisation when Record measures it.
        m_hHook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &Hook, nullptr, ::GetCurrentThreadId());
    }
    ~CBoxWatcher() {
        if (m_hHook != nullptr) ::UnhookWindowsHookEx(m_hHook);
        s_pCurrent = nullptr;
    }
    BoxSeen seen;

    static CString TextOf(HWND hWnd) {
        wchar_t buffer[1024] = {};
        ::GetWindowTextW(hWnd, buffer, 1024);
        return buffer;
    }

    static void Press(CBRMessageBox& box, int nButton) {
        // Posted, not sent: the command waits in the queue until the action has returned and the
        // box pumps messages. Button 2 goes out as command 1002.
        box.PostMessage(WM_COMMAND, MAKEWPARAM(1000 + nButton, BN_CLICKED),
                        reinterpret_cast<LPARAM>(box.GetButton(nButton).m_hWnd));
    }

private:
    static LRESULT CALLBACK Hook(int nCode, WPARAM wParam, LPARAM lParam) {
        const CWPRETSTRUCT* p = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        CBoxWatcher* self = s_pCurrent;
        if (nCode == HC_ACTION && self != nullptr && p->message == WM_INITDIALOG && !self->seen.seen) {
            // The permanent map gives no temporary wrapper, and the cast drops dialogs of other
            // classes.
            CBRMessageBox* box = dynamic_cast<CBRMessageBox*>(CWnd::FromHandlePermanent(p->hwnd));
            if (box != nullptr) self->Record(*box);
        }
        return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
    }

    void Record(CBRMessageBox& box) {
        // Set first, so that a second box opened by the action is not recorded over this one.
        seen.seen = true;
        seen.caption = TextOf(box.m_hWnd);
        seen.message = TextOf(box.GetLabel().m_hWnd);
        for (int i = 1; i <= 4; ++i) {
            seen.buttonTexts.push_back(TextOf(box.GetButton(i).m_hWnd));
            // The style bit is read because IsWindowVisible would also depend on the parent being
            // shown.
            seen.visible.push_back((box.GetButton(i).GetStyle() & WS_VISIBLE) != 0);
        }
        seen.defId = LOWORD(box.SendMessage(DM_GETDEFID));
        seen.icon = box.GetIcon().IsLoaded() != FALSE;
        ICONINFO info = {};
        HICON hIcon = box.GetIcon().IsLoaded() ? box.GetIcon().GetHandle() : nullptr;
        if (hIcon != nullptr && ::GetIconInfo(hIcon, &info)) {
            BITMAP bm = {};
            ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
            // An icon without a colour bitmap keeps two masks stacked in one bitmap: 32 x 64 means
            // 32 x 32.
            seen.iconSize = CSize(bm.bmWidth, info.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2);
            // GetIconInfo creates both bitmaps for the caller, who has to delete them.
            if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
            if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
        }
        seen.iconPixels = qh::uitest::IconPixels(hIcon, 32);
        box.GetLabel().GetWindowRect(&seen.label);
        box.ScreenToClient(&seen.label);
        box.GetClientRect(&seen.client);
        seen.contentWidth = box.GetContentWidth();
        seen.contentHeight = box.GetContentHeight();
        seen.barHeight = box.GetBarHeight();
        seen.barColor = box.GetBarColor();
        seen.iconX = box.GetIconX();
        seen.iconY = box.GetIconY();
        HFONT hFont = static_cast<HFONT>(box.GetLabel().GetFontHandle());
        if (hFont != nullptr) ::GetObjectW(hFont, sizeof(seen.labelFont), &seen.labelFont);
        if (m_action) m_action(box);
    }

    std::function<void(CBRMessageBox&)> m_action;
    HHOOK m_hHook = nullptr;
    static inline CBoxWatcher* s_pCurrent = nullptr;
};
