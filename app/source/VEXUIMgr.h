#pragma once
// The UI manager ("VEXConsole_t"): a dialog that is never shown and becomes
// the thread's main window. It owns the splash, the monitors and the window
// icon, receives the application's messages, and leads the user through the
// served drive's session from its arrival to its removal.

#include <afxwin.h>

#include <string>

#include "AccountStatusMonitor.h"
#include "DlgSplash.h"
#include "Monitor.h"
#include "VEXStringListener.h"

class CVEXDeviceHolder;

class CVEXUIMgr : public CDialog, public CVEXStringListener {
public:
    enum { DEVICE_WAIT_TIMER_ID = 1000 };

    // Nothing of the framework is needed yet: constructed during static
    // initialisation.
    CVEXUIMgr();
    ~CVEXUIMgr() override;

    // Console interface.
    void ShowConsole() override;
    void ActivateConsole(const std::wstring& strId) override;
    void DeActivateConsole(const std::wstring& strId) override;
    void OnAnotherDeviceAttached(const std::wstring& strId) override;
    void OnAnotherDeviceDetached(const std::wstring& strId) override;

    bool Initialize(const std::wstring& strId);
    bool UnInitialize();
    bool ProcessVEX();
    bool Welcome();
    bool Login();
    bool Format();
    // nMode: 0 second launch, 1 start-up with the zone open, 2 end of the
    // Windows session, 3 forced.
    bool Logout(int nMode);
    bool IsSupportedDevice(CVEXDeviceHolder* pDevice);
    bool IsSupportedDeviceConfig();

    BOOL OnInitDialog() override;
    void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT) override;

    CDlgSplash& GetSplash() { return m_dlgSplash; }

protected:
    afx_msg void OnDestroy();
    afx_msg LRESULT OnLogin(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLogout(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIsLoggedIn(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnVEXShare(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    CAccountStatusMonitor m_cAccountStatusMonitor;
    CNetShareMonitor m_cMonitorShare;
    HICON m_hIcon = nullptr;
    CDlgSplash m_dlgSplash;
    bool m_bActivating = false;  // inside ActivateConsole

    DECLARE_MESSAGE_MAP()
};
