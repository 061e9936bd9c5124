#pragma once
// Base of the poll implementations: the queue of device events that the
// platform's notifications produce, retried on every poll pass until each is
// ready, then handed to the device registry, whose answer goes to the
// listeners.

#include "Noncopyable.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <list>

namespace vorn {

class CDeviceEvent;
class CDeviceParams;

class CDevicePollImpl : private CNoncopyable {
public:
    CDevicePollImpl() = default;
    // Deletes the events still queued.
    virtual ~CDevicePollImpl();

    // Run on the poll thread when it begins and when its loop has ended.
    virtual void start() {}
    virtual void stop() {}
    // Deletes every queued event without executing it.
    virtual void clearEvents();
    // Lets the platform's notifications arrive (one message retrieval).
    virtual void pumpMessages() = 0;

    // Queues a copy of the event, or merges it into an equal event already
    // queued (its type flags are joined and the repetition counted). The
    // caller keeps the event.
    void RegisterEvent(CDeviceEvent& event);
    // One walk over the queue: ready events are executed and deleted, events
    // whose tries ran out are deleted.
    void Process();
    // Called by the connect and disconnect events when they execute.
    void DeviceConnected(CDeviceParams& params, DWORD creationTick);
    void DeviceDisconnected(CDeviceParams& params);
    // The registry drops the drive as removed without telling the listeners,
    // in step with the queued events (a failed transparent reconnection).
    void dropDevice(CDeviceParams& params);

    size_t eventCount();

protected:
    std::list<CDeviceEvent*> m_events;  // owned
    CThreadMutex m_lock;                // guards m_events
};

}  // namespace vorn
