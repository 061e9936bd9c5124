/*
 * Polls a condition by timer and tells the owner window when it changes. Start forgets the last
 * reported state, while Resume keeps it; both need a window created by Init. Each tick compares
 * VerifyEvent with the last reported state and sends the message synchronously.
 */
#include "Monitor.h"

#include "AppMessages.h"
#include "LogScope.h"
#include "UFDOperations.h"

#include "sysdev/SysDev.h"

#include <lmerr.h>

namespace {

// Set while any monitor sends its message.
bool g_bSending = false;

}  // namespace

BEGIN_MESSAGE_MAP(CMonitor, CMessageWnd)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CMonitor::CMonitor(UINT nMessage, UINT nPeriod) : m_nMessage(nMessage), m_nPeriod(nPeriod), m_bLastState(false) {}

bool CMonitor::VerifyEvent() {
    return true;
}

void CMonitor::Start() {
    CLogScope scope(L"CMonitor::Start");
    // Reporting starts from false: a condition that is already true is sent at the first free
    // tick, one that is false is not sent until it has become true.
    m_bLastState = false;
    Resume();
}

bool CMonitor::Resume() {
    CLogScope scope(L"CMonitor::Resume");
    // The result is ignored because often no timer is running yet, and Stop returns false then.
    Stop();
    return GetSafeHwnd() != nullptr && SetTimer(kTimerId, m_nPeriod) != 0;
}

bool CMonitor::Stop() {
    CLogScope scope(L"CMonitor::Stop");
    return GetSafeHwnd() != nullptr && KillTimer(kTimerId) != FALSE;
}

void CMonitor::OnTimer(UINT_PTR nIDEvent) {
    CLogScope scope(L"CMonitor::OnTimer");
    const bool bPrevious = m_bLastState;
    const bool bState = VerifyEvent();
    // Only a state the owner was told becomes the last one, so a change kept
    // back by another monitor's send goes out at a later tick.
    if (bState != bPrevious && !g_bSending) {
        m_bLastState = bState;
        // The owner's handler may run its own message loop, in which other timers tick; they find
        // this flag set and leave their last state untouched.
        g_bSending = true;
        ::SendMessageW(m_hOwner, m_nMessage, bState ? 1 : 0, 0);
        g_bSending = false;
    }
    CMessageWnd::OnTimer(nIDEvent);
}

void CMonitor::OnDestroy() {
    CLogScope scope(L"CMonitor::OnDestroy");
    CMessageWnd::OnDestroy();
    // The window handle is still valid during WM_DESTROY, so the timer can still be killed here.
    Stop();
}

CNetShareMonitor::CNetShareMonitor() : CMonitor(WM_VEX_NET_SHARE, 1000) {}

bool CNetShareMonitor::VerifyEvent() {
    CLogScope scope(L"CNetShareMonitor::VerifyEvent");
    CUFDOperations* pOperations = GetUFDOperations();
    const wchar_t cLetter = pOperations != nullptr ? pOperations->GetDriveLetter() : 0;
    if (cLetter == 0) return false;
    // The letter E, for example, gives the root "E:\".
    wchar_t szRoot[] = {cLetter, L':', L'\\', 0};
    DWORD dwType = 0;
    // Any other result, a failed query included, counts as not shared.
    return sysdev::NetShareCheck(nullptr, szRoot, &dwType) == NERR_Success;
}
