/*
 * Counts and records what the framework delivers to a dialog and its controls, so that a test can
 * compare it afterwards. A dialog built on IDD_CONTROLS attaches its member controls during data
 * exchange, which runs inside CDialog::OnInitDialog; onInit is called after that, and timer ticks
 * then go to onTimer. Drawing and colour messages that Windows sends to the dialog are reflected
 * to the control objects. The brushes and trace pointers are borrowed, so the test must keep their
 * targets alive while messages can still arrive.
 */
#pragma once
// Dialog and control classes of the window tests, with hooks that each test fills in.

#include <afxwin.h>

#include <functional>
#include <string>
#include <vector>

#include "MfcTestIds.h"

using Trace = std::vector<std::string>;

// Edit base with a map of its own, so that the derived map chains to it.
class CCountingEdit : public CEdit {
public:
    // The counters are never reset, so an object attached a second time shows 2.
    int preSubclassCalls = 0;
    int postNcDestroyCalls = 0;
    int baseMessages = 0;

protected:
    void PreSubclassWindow() override { ++preSubclassCalls; }
    void PostNcDestroy() override { ++postNcDestroyCalls; }
    afx_msg LRESULT OnBaseMessage(WPARAM, LPARAM) {
        ++baseMessages;
        return 11;
    }
    DECLARE_MESSAGE_MAP()
};

class CColourEdit : public CCountingEdit {
public:
    HBRUSH brush = nullptr;
    int ctlColorCalls = 0;
    // Matches no CTLCOLOR_ code, so it shows that the control was not asked yet.
    UINT lastCtlColor = ~0u;
    int pings = 0;
    Trace* trace = nullptr;

    BOOL PreTranslateMessage(MSG* pMsg) override {
        // Only notes the visit; the base call decides whether the walk goes on to the parent.
        if (trace != nullptr && pMsg->message == WM_TEST_WALK) trace->push_back("edit");
        return CCountingEdit::PreTranslateMessage(pMsg);
    }

protected:
    afx_msg LRESULT OnPing(WPARAM wParam, LPARAM) {
        ++pings;
        // Depends on the argument, so a caller sees that wParam arrived and the result came back:
        // 7 gives 8.
        return static_cast<LRESULT>(wParam) + 1;
    }
    // Reflected form of the colour message. A null brush means that the control does not answer,
    // and the parent's handling takes over.
    afx_msg HBRUSH CtlColor(CDC*, UINT nCtlColor) {
        ++ctlColorCalls;
        lastCtlColor = nCtlColor;
        return brush;
    }
    DECLARE_MESSAGE_MAP()
};

class CDrawButton : public CButton {
public:
    int drawCalls = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override {
        ++drawCalls;
        CDC::FromHandle(lpDrawItemStruct->hDC)->FillSolidRect(&lpDrawItemStruct->rcItem, RGB(0, 128, 0));
    }
};

class CDrawStatic : public CStatic {
public:
    int drawCalls = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override {
        ++drawCalls;
        CDC::FromHandle(lpDrawItemStruct->hDC)->FillSolidRect(&lpDrawItemStruct->rcItem, RGB(0, 0, 128));
    }
};

class CTestDialog : public CDialog {
public:
    static const UINT_PTR kFailsafeTimer = 99;

    explicit CTestDialog(UINT nIDTemplate, CWnd* pParent = nullptr, const char* name = "dialog")
        : CDialog(nIDTemplate, pParent), m_name(name), m_controls(nIDTemplate == IDD_CONTROLS) {}

    std::function<BOOL(CTestDialog&)> onInit;
    std::function<void(CTestDialog&, UINT_PTR)> onTimer;
    bool initialised = false;
    bool everShown = false;
    int okCalls = 0;
    int cancelCalls = 0;
    int pushClicks = 0;
    UINT lastRangeId = 0;
    HBRUSH dialogBrush = nullptr;
    int dialogCtlColorCalls = 0;
    int helpCalls = 0;
    DWORD_PTR helpData = 0;
    UINT helpCommand = 0;
    Trace* trace = nullptr;

    CColourEdit m_edit;
    CDrawButton m_drawButton;
    CDrawStatic m_drawStatic;

    BOOL PreTranslateMessage(MSG* pMsg) override {
        if (trace != nullptr && pMsg->message == WM_TEST_WALK) trace->push_back(m_name);
        return CDialog::PreTranslateMessage(pMsg);
    }
    // The base is not called, so the request is recorded and no help viewer starts.
    void WinHelp(DWORD_PTR dwData, UINT nCmd) override {
        ++helpCalls;
        helpData = dwData;
        helpCommand = nCmd;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        // Templates other than IDD_CONTROLS are not expected to hold these controls, and
        // DDX_Control fails on an id it cannot find.
        if (!m_controls) return;
        DDX_Control(pDX, IDC_EDIT, m_edit);
        DDX_Control(pDX, IDC_DRAWBUTTON, m_drawButton);
        DDX_Control(pDX, IDC_DRAWSTATIC, m_drawStatic);
    }
    BOOL OnInitDialog() override {
        // Must come first: it runs the data exchange, so onInit already finds m_edit and the
        // others attached.
        CDialog::OnInitDialog();
        initialised = true;
        // Ends a dialog that a test failed to close after 20 seconds, instead of blocking the run.
        SetTimer(kFailsafeTimer, 20000, nullptr);
        return onInit ? onInit(*this) : TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A window can be shown by ShowWindow or by SetWindowPos with SWP_SHOWWINDOW; both
        // messages are watched so that even a brief showing is kept in everShown.
        if (message == WM_SHOWWINDOW && wParam) everShown = true;
        if (message == WM_WINDOWPOSCHANGED && (reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW))
            everShown = true;
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        CDialog::OnCancel();
    }
    afx_msg void OnTimer(UINT_PTR nIDEvent) {
        if (nIDEvent == kFailsafeTimer) {
            KillTimer(nIDEvent);
            // A result that no test expects, so running into the time limit shows up as a failed
            // comparison.
            EndDialog(-2);
            return;
        }
        if (onTimer) onTimer(*this, nIDEvent);
    }
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
        if (nCtlColor == CTLCOLOR_DLG && dialogBrush != nullptr) {
            ++dialogCtlColorCalls;
            return dialogBrush;
        }
        // The base offers the message to the control first and falls back to the default brush.
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    }
    afx_msg void OnPush() { ++pushClicks; }
    afx_msg void OnRange(UINT nID) { lastRangeId = nID; }

    std::string m_name;
    bool m_controls;

    DECLARE_MESSAGE_MAP()
};
