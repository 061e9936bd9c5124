#pragma once
// The account-status monitor: a hidden window that turns the end of the
// Windows session, suspend and standby, resume and console connection changes
// into login (WM_VEX_LOGIN) and logout (WM_VEX_LOGOUT) requests to its owner,
// and answers the system with the owner's answer. Beside it, the loader of
// the optional session notifications.

#include "MessageWnd.h"

// The session-notification functions of the terminal-services library, looked
// up at construction (absent before Windows XP).
class FastUserSwitchNotify {
public:
    typedef BOOL(WINAPI* PFN_WTSREGISTERSESSIONNOTIFICATION)(HWND, DWORD);
    typedef BOOL(WINAPI* PFN_WTSUNREGISTERSESSIONNOTIFICATION)(HWND);

    // lpszLibrary: the library to load ("wtsapi32.dll").
    explicit FastUserSwitchNotify(LPCWSTR lpszLibrary = kLibrary);
    ~FastUserSwitchNotify();
    FastUserSwitchNotify(const FastUserSwitchNotify&) = delete;
    FastUserSwitchNotify& operator=(const FastUserSwitchNotify&) = delete;

    // Registers the window for this session's notifications; 1 without the
    // function, else its result.
    int Register(HWND hWnd);
    // 0 without the function, else its result.
    int UnRegister(HWND hWnd);

    bool CanRegister() const { return m_WTSRegisterSessionNotification != nullptr; }
    bool CanUnRegister() const { return m_WTSUnRegisterSessionNotification != nullptr; }

    static const wchar_t kLibrary[];

private:
    HMODULE m_hLibrary;
    PFN_WTSREGISTERSESSIONNOTIFICATION m_WTSRegisterSessionNotification;
    PFN_WTSUNREGISTERSESSIONNOTIFICATION m_WTSUnRegisterSessionNotification;
};

class CAccountStatusMonitor : public CMessageWnd {
public:
    // lpszSessionLibrary: the library of the session notifications.
    explicit CAccountStatusMonitor(LPCWSTR lpszSessionLibrary = FastUserSwitchNotify::kLibrary);

    // The window and its session registration; true when both succeed.
    bool Init(CWnd* pOwner) override;
    // The registration's end and the window's; true only when both succeed
    // (never where the session functions are missing).
    bool UnInit() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    FastUserSwitchNotify m_fastUserSwitchNotify;
};
