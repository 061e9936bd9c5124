#pragma once
// The application object: decides from the command line and the drive it was
// started from whether this process serves a drive, hands the work to the
// copy on the host, or ends; answers a second launch for the same drive.

#include <afxwin.h>

#include "AppInstaller.h"
#include "UTAppOperations.h"

class CVEXSDKClient;

class CBrimselApp : public CWinApp, public CUTAppOperations {
public:
    // Trace banner, debugger pause, trace switch and the Windows check; runs
    // during static initialisation.
    CBrimselApp();
    ~CBrimselApp() override;

    // Always FALSE: the drive is served inside it.
    BOOL InitInstance() override;
    int ExitInstance() override;

    // True when this process is to serve a drive.
    BOOL Init();
    // Stops and deletes the main-window object; ends COM for the thread.
    BOOL UnInit();

    // The drive letter of the command line, upper case: the single argument's
    // first character, without argument the program path's, with more
    // arguments character 0.
    wchar_t GetInstanceDrive() const;
    // "Brimsel<letter>" in lower case.
    CString GetInstanceName() const;
    BOOL IsLaunchedFromRemovable() const;
    // Exactly one argument, naming a removable drive.
    BOOL IsDriveArgumentRemovable() const;
    static BOOL IsAdmin();
    void AttachDebug();
    // Starts the installed copy with the instance letter as its argument.
    void LaunchAppFromHD();

    // The letter of the drive this process serves (0 until it is set).
    static void SetDeviceDriveLetter(wchar_t chLetter);
    static wchar_t GetDeviceDriveLetter();

    CAppInstaller& GetInstaller() { return m_installer; }

protected:
    afx_msg void OnNewInstanceOnVEX(WPARAM wParam, LPARAM lParam);

    CVEXSDKClient* m_pVEXMain = nullptr;
    CAppInstaller m_installer;

private:
    // The command line's arguments after the program path.
    int GetArgumentCount() const;
    CString GetArgument(int nIndex) const;
    // The customisation document and the user-interface languages, for a
    // message shown before the main window exists.
    static void PrepareMessages();

    DECLARE_MESSAGE_MAP()
};
