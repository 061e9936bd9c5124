#pragma once
// Polling monitors: a hidden window whose timer asks VerifyEvent once a
// period and sends the owner its message (wParam the new state, 1 or 0) when
// the answer changed. One send at a time in the process: a change found while
// another monitor's send runs is sent at a later tick. The network-share
// monitor reports whether the drive's root is shared (WM_VEX_NET_SHARE).

#include "MessageWnd.h"

class CMonitor : public CMessageWnd {
public:
    CMonitor(UINT nMessage, UINT nPeriod);

    // The state watched; the base's is always true.
    virtual bool VerifyEvent();

    // Forgets the last state sent and starts the timer.
    void Start();
    // Restarts the timer with the period.
    bool Resume();
    bool Stop();

    UINT GetMessageId() const { return m_nMessage; }
    UINT GetPeriod() const { return m_nPeriod; }
    bool GetLastState() const { return m_bLastState; }

    static const UINT_PTR kTimerId = 1000;

protected:
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    UINT m_nMessage;
    UINT m_nPeriod;
    bool m_bLastState;
};

class CNetShareMonitor : public CMonitor {
public:
    CNetShareMonitor();

    // The facade's drive root is shared on the network.
    bool VerifyEvent() override;
};
