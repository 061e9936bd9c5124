/*
 * Translates Windows session and power messages into login and logout requests for an owner
 * window. WindowProc passes each message to Describe, which looks it up in the code tables or
 * handles the end of the session itself; a result with a message number is sent to the owner, and
 * the rest goes to the base window. Session messages arrive only after Init has registered the
 * window through FastUserSwitchNotify, which loads its functions at run time so that the program
 * also starts where they are missing.
 */
#include "AccountStatusMonitor.h"

#include "AppMessages.h"
#include "LogScope.h"

namespace {

// A null module gives a null pointer, so the caller may look up names without checking the load
// first. The step through void* lets the generic function pointer be cast to a different
// signature.
template <class T>
T EntryPoint(HMODULE hModule, const char* pszName) {
    return hModule != nullptr ? reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(hModule, pszName)))
                              : nullptr;
}

// The session-change message and its codes.
const UINT kWmWtsSessionChange = 0x02B1;
// Tested as a single bit, because lParam can carry other flags beside it.
const LPARAM kEndSessionLogoff = LPARAM(0x80000000);

// What a message means for the owner: its description, and when it is to be
// told, the message and wParam to send.
struct Event {
    LPCWSTR pszText = nullptr;
    UINT nMessage = 0;  // 0: the owner is not told
    WPARAM wMode = 0;
};

// A table row. With nMessage 0 the code is known by name but not passed on to the owner.
struct Code {
    WPARAM wCode;
    LPCWSTR pszText;
    UINT nMessage;
    WPARAM wMode;
};

// The logout request goes out while suspend or standby is still being queried (0 and 1). Codes 4
// and 5 send nothing more. A failed query (2 and 3) and a resume (6 to 8) ask for a login.
const Code kPowerCodes[] = {
    {0, L"Query suspend", WM_VEX_LOGOUT, 3},
    {1, L"Query Standby", WM_VEX_LOGOUT, 3},
    {2, L"Query Suspend failed", WM_VEX_LOGIN, 0},
    {3, L"Query Standby failed", WM_VEX_LOGIN, 0},
    {4, L"Suspend", 0, 0},
    {5, L"Standby", 0, 0},
    {6, L"Resume critical", WM_VEX_LOGIN, 0},
    {7, L"Resume suspend", WM_VEX_LOGIN, 0},
    {8, L"Resume standby", WM_VEX_LOGIN, 0},
    {9, L"Battery low", 0, 0},
    {10, L"Power status changed", 0, 0},
    {11, L"OEM event", 0, 0},
    {18, L"Resume automatic", 0, 0},
};

// Only the console codes reach the owner; remote connections, logon, logoff and lock are named but
// not sent. Codes not listed here go to the base window without a description.
const Code kSessionCodes[] = {
    {1, L"Console connect", WM_VEX_LOGIN, 0},
    {2, L"Console disconnect", WM_VEX_LOGOUT, 3},
    {3, L"Remote connect", 0, 0},
    {4, L"Remote disconnect", 0, 0},
    {5, L"Session logon", 0, 0},
    {6, L"Session logoff", 0, 0},
    {7, L"Session lock", 0, 0},
};

// The table's size is deduced from the argument, so rows can be added without changing a count.
// Without a match the event stays untouched.
template <size_t N>
bool FindCode(const Code (&codes)[N], WPARAM wCode, Event& event) {
    for (const Code& code : codes)
        if (code.wCode == wCode) {
            event.pszText = code.pszText;
            event.nMessage = code.nMessage;
            event.wMode = code.wMode;
            return true;
        }
    return false;
}

// True means the message is known, not that the owner is to be told. WM_ENDSESSION returns true
// with nMessage still 0, since the logout was already requested by WM_QUERYENDSESSION. With the
// logoff bit set, that earlier message yields "Query logoff", WM_VEX_LOGOUT and mode 2.
bool Describe(UINT message, WPARAM wParam, LPARAM lParam, Event& event) {
    const bool bLogoff = (lParam & kEndSessionLogoff) != 0;
    switch (message) {
        case WM_QUERYENDSESSION:
            event.pszText = bLogoff ? L"Query logoff" : L"Query shutdown";
            event.nMessage = WM_VEX_LOGOUT;
            event.wMode = 2;
            return true;
        case WM_ENDSESSION:
            event.pszText = bLogoff ? L"Logoff" : L"Shutdown";
            return true;
        case WM_POWERBROADCAST:
            return FindCode(kPowerCodes, wParam, event);
        case kWmWtsSessionChange:
            return FindCode(kSessionCodes, wParam, event);
        default:
            return false;
    }
}

}  // namespace

const wchar_t FastUserSwitchNotify::kLibrary[] = L"wtsapi32.dll";

FastUserSwitchNotify::FastUserSwitchNotify(LPCWSTR lpszLibrary)
    : m_hLibrary(nullptr), m_WTSRegisterSessionNotification(nullptr), m_WTSUnRegisterSessionNotification(nullptr) {
    CLogScope scope(L"FastUserSwitchNotify::FastUserSwitchNotify");
    // A failed load is not an error here: both lookups below then give null, and Register and
    // UnRegister test for that.
    m_hLibrary = ::LoadLibraryW(lpszLibrary != nullptr ? lpszLibrary : kLibrary);
    if (m_hLibrary != nullptr) CLogScope line(L"FastUserSwitchNotify - loaded\n", TRUE);
    m_WTSRegisterSessionNotification =
        EntryPoint<PFN_WTSREGISTERSESSIONNOTIFICATION>(m_hLibrary, "WTSRegisterSessionNotification");
    if (m_WTSRegisterSessionNotification == nullptr)
        CLogScope line(
            L"m_WTSRegisterSessionNotification == NULL, WTSRegisterSessionNotification not supported on current OS\n",
            TRUE);
    m_WTSUnRegisterSessionNotification =
        EntryPoint<PFN_WTSUNREGISTERSESSIONNOTIFICATION>(m_hLibrary, "WTSUnRegisterSessionNotification");
    if (m_WTSUnRegisterSessionNotification == nullptr)
        CLogScope line(L"m_WTSUnRegisterSessionNotification == NULL\n", TRUE);
}

FastUserSwitchNotify::~FastUserSwitchNotify() {
    CLogScope scope(L"FastUserSwitchNotify::~FastUserSwitchNotify");
    // Both pointers lead into the library, so they are dropped before it is unloaded.
    m_WTSRegisterSessionNotification = nullptr;
    m_WTSUnRegisterSessionNotification = nullptr;
    if (m_hLibrary != nullptr) {
        ::FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
        CLogScope line(L"FastUserSwitchNotify - removed\n", TRUE);
    }
}

int FastUserSwitchNotify::Register(HWND hWnd) {
    CLogScope scope(L"FastUserSwitchNotify::Register");
    if (m_WTSRegisterSessionNotification == nullptr) {
        CLogScope line(L"FastUserSwitchNotify - Not Registered\n", TRUE);
        // Counts as success so that a missing function does not make CAccountStatusMonitor::Init
        // fail; power and end-of-session messages need no registration.
        return 1;
    }
    CLogScope line(L"FastUserSwitchNotify - Registered\n", TRUE);
    return m_WTSRegisterSessionNotification(hWnd, 0) ? 1 : 0;  // this session only
}

int FastUserSwitchNotify::UnRegister(HWND hWnd) {
    CLogScope scope(L"FastUserSwitchNotify::UnRegister");
    if (m_WTSUnRegisterSessionNotification == nullptr) return 0;
    CLogScope line(L"FastUserSwitchNotify - UnRegistered\n", TRUE);
    return m_WTSUnRegisterSessionNotification(hWnd) ? 1 : 0;
}

CAccountStatusMonitor::CAccountStatusMonitor(LPCWSTR lpszSessionLibrary) : m_fastUserSwitchNotify(lpszSessionLibrary) {}

// The window comes first because the registration needs its handle. Registration is tried even if
// the window failed, and a false result does not undo the part that succeeded.
bool CAccountStatusMonitor::Init(CWnd* pOwner) {
    CLogScope scope(L"CAccountStatusMonitor::Init");
    const bool bWindow = CMessageWnd::Init(pOwner);
    const bool bRegistered = m_fastUserSwitchNotify.Register(GetSafeHwnd()) != 0;
    return bWindow && bRegistered;
}

bool CAccountStatusMonitor::UnInit() {
    CLogScope scope(L"CAccountStatusMonitor::UnInit");
    // Must run before the window is taken down, while its handle still exists. The window is taken
    // down even when this fails.
    const bool bUnRegistered = m_fastUserSwitchNotify.UnRegister(GetSafeHwnd()) != 0;
    const bool bWindow = CMessageWnd::UnInit();
    return bUnRegistered && bWindow;
}

LRESULT CAccountStatusMonitor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    Event event;
    if (Describe(message, wParam, lParam, event) && event.nMessage != 0) {
        CLogScope line(L"Account status monitor: msg: %s, logout type: %d", TRUE, event.pszText, int(event.wMode));
        // SendMessage waits for the owner, and its reply becomes the answer to the system. For
        // WM_QUERYENDSESSION a reply of zero refuses the end of the session, so the owner must
        // return non-zero to let it go on.
        return ::SendMessageW(m_hOwner, event.nMessage, event.wMode, 0);
    }
    return CMessageWnd::WindowProc(message, wParam, lParam);
}
