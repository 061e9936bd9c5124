#pragma once
// The hidden main window ("VEXMain_t"): the SDK posts its drive messages to
// it, and its Run holds the modal loop the whole application lives in.
// CWinVEXMainEx adds the Windows check and serves only the instance drive.

#include <afxwin.h>

#include "UFD.h"
#include "VEXSDKClient.h"

class CWinVEXMain : public CWnd, public CVEXSDKClient {
public:
    enum { IDC_MAIN_WINDOW = 1234 };

    CWinVEXMain() = default;
    // Destroys the window.
    ~CWinVEXMain() override;

    // The virtual initialisation after the SDK is up: OnInit.
    int Init() override { return OnInit(); }
    int Start() override { return Run(); }
    // Unregisters the window from the drive messages, then the SDK's end.
    void Fini() override;

    // Creates the window, starts the SDK, the console and OnInit, then runs
    // the modal loop until the quit: 0; 1 or 2 when the start failed.
    int Run();
    // Registers the window for the SDK's drive messages; 0.
    virtual int OnInit();
    // Write protection changed (kind 3 or 4): activation again when the zone
    // this process opened is closed.
    void WriteProtectUpdate(const vorn::CUFD& device, int nKind);

protected:
    afx_msg LRESULT OnDeviceConnected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDeviceDisconnected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDeviceUpdate(WPARAM wParam, LPARAM lParam);
    // The drive is the console's active one.
    bool IsServed(const vorn::CUFD& device) const;

    DECLARE_MESSAGE_MAP()
};

class CWinVEXMainEx : public CWinVEXMain {
public:
    CWinVEXMainEx() = default;
    ~CWinVEXMainEx() override = default;

    // Languages, the Windows check (message 114 and a quit with 1 when it
    // fails), then CWinVEXMain::OnInit.
    int OnInit() override;
    // Frees the language lists, then CWinVEXMain::Fini.
    void Fini() override;
    // Only the drive whose removable letter is the instance letter.
    bool AcceptDevice(CVEXDeviceHolder* pDevice) override;

    // Windows 2000 with service pack 4 or later; an unreadable service pack
    // passes.
    static BOOL IsSupportedOSVersion();
};
