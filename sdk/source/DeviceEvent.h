#pragma once
// One arrival or removal of a drive, queued on the poll thread until it is
// ready to go to the device registry. A removal is ready at once. An arrival
// waits until the drive is identified and, on a drive's first arrival on this
// computer, until Windows has had time to install it: its per-drive registry
// key exists, a wait since the last related notification has passed, or
// enough related notifications came.

#include "DeviceParams.h"

#include <windows.h>

#include <string>

namespace vorn {

class CDevicePollImpl;

class CDeviceEvent {
public:
    enum { TYPE_CONNECT = 1, TYPE_DISCONNECT = 2 };
    enum { MAX_TRIES = 250 };

    virtual ~CDeviceEvent() = default;

    // Counts a related notification merged into this event.
    virtual void retry(const CDeviceEvent& other);
    // True when the event may execute now.
    virtual bool TestReady() { return true; }
    virtual void execute(CDevicePollImpl& poll) = 0;
    // True when the other (new) event is a notification of this one.
    virtual bool isEqual(const CDeviceEvent& other) const = 0;
    // A new copy owned by the caller, or null.
    virtual CDeviceEvent* clone() const = 0;

    CDeviceParams& params() { return m_params; }
    const CDeviceParams& params() const { return m_params; }
    // TestReady, then one more try counted.
    bool process();
    // False, logged, once the tries reached MAX_TRIES.
    bool IsValid() const;
    // A null text leaves the name unchanged.
    void setDeviceName(const wchar_t* name);
    const std::wstring& deviceName() const { return m_deviceName; }

    int eventType() const { return m_eventType; }
    unsigned int repetitions() const { return m_repetitions; }
    int tries() const { return m_tries; }
    void setTries(int tries) { m_tries = tries; }
    bool afterReconnect() const { return m_afterReconnect != 0; }
    void setAfterReconnect(bool flag) { m_afterReconnect = flag ? 1 : 0; }

protected:
    explicit CDeviceEvent(int eventType);
    CDeviceEvent(const CDeviceEvent& other) = default;
    CDeviceEvent& operator=(const CDeviceEvent&) = delete;

    virtual void onRetry(const CDeviceEvent&) {}
    // The matching rule shared by both forms; withFlags also compares the
    // after-reconnection flags.
    bool matches(const CDeviceEvent& other, bool withFlags) const;

    CDeviceParams m_params;
    unsigned int m_repetitions;
    int m_tries;
    int m_eventType;
    std::wstring m_deviceName;
    unsigned char m_afterReconnect;
};

class CDeviceEventConnect : public CDeviceEvent {
public:
    // Sets the status to 0 and reports the arrival to the poll implementation.
    void execute(CDevicePollImpl& poll) override;

    DWORD creationTick() const { return m_creationTick; }
    DWORD lastTick() const { return m_lastTick; }

protected:
    CDeviceEventConnect();
    CDeviceEventConnect(const CDeviceEventConnect& other) = default;

    DWORD m_creationTick;
    DWORD m_lastTick;
};

class CDeviceEventDisconnect : public CDeviceEvent {
public:
    // Sets the status to 300 and reports the removal to the poll implementation.
    void execute(CDevicePollImpl& poll) override;

protected:
    CDeviceEventDisconnect();
    CDeviceEventDisconnect(const CDeviceEventDisconnect& other) = default;
};

// An arrival on the Windows 98 family (interval 0) and the NT family (8).
class CDeviceEventConnectWin : public CDeviceEventConnect {
public:
    enum { STATE_IDENTIFIED = 0, STATE_INVALID = 1, STATE_PENDING = 2 };

    explicit CDeviceEventConnectWin(int interval);

    bool TestReady() override;
    bool isEqual(const CDeviceEvent& other) const override;
    CDeviceEvent* clone() const override;
    // A repeated arrival is ignored until some other notification was counted.
    void retry(const CDeviceEvent& other) override;

    int interval() const { return m_interval; }
    int state() const { return m_state; }
    // Related notifications that make the drive ready: 4 for a removable
    // volume, 2 for a CD-ROM volume or a HID interface.
    unsigned int countThreshold() const;
    // Milliseconds since the last related notification that make it ready.
    DWORD timeThreshold() const;

protected:
    CDeviceEventConnectWin(const CDeviceEventConnectWin& other);
    void onRetry(const CDeviceEvent& other) override;

    int m_interval;
    int m_state;
};

// An arrival on Windows Me: the drive is looked for behind each ASPI host
// adapter and matched by the drive letters Windows gave it.
class CDeviceEventConnectWinMe : public CDeviceEventConnectWin {
public:
    CDeviceEventConnectWinMe();

    bool TestReady() override;
    CDeviceEvent* clone() const override;

    // The registry check: the drive's USB storage instance under HKLM
    // "Enum\SCSI" carries a drive letter of the record.
    static bool matchesLetterAssignment(const CDeviceParams& params);

protected:
    CDeviceEventConnectWinMe(const CDeviceEventConnectWinMe& other) = default;
};

class CDeviceEventDisconnectWin : public CDeviceEventDisconnect {
public:
    CDeviceEventDisconnectWin() = default;

    bool isEqual(const CDeviceEvent& other) const override;
    CDeviceEvent* clone() const override;

protected:
    CDeviceEventDisconnectWin(const CDeviceEventDisconnectWin& other) = default;
};

}  // namespace vorn
