#pragma once
// A device listener hears of the drives its filter accepts through four
// callbacks, all called on the poll thread. Its implementation is the
// observer that the device registry notifies with event codes; it turns the
// codes into the callbacks.

#include "AutoPtr.h"
#include "Noncopyable.h"
#include "UFD.h"
#include "VEXEvent.h"
#include "VEXSDK.h"

namespace vorn {

class CDeviceFilter;
class CDeviceListener;

class CDeviceListenerImpl : public CVEXSDK::listener_t, private CNoncopyable {
public:
    explicit CDeviceListenerImpl(CDeviceListener* listener) : m_listener(listener) {}
    ~CDeviceListenerImpl() override = default;

    // Codes 1 to 17 reach the listener's callbacks when its filter accepts
    // the drive; any other code is only asserted.
    void notify(CVEXSDK& subject, CUFD& device, CVEXEvent::event_t& code) override;

    // The update type that listeners receive for an event code; 0 for codes
    // that are not updates.
    static int updateTypeOf(CVEXEvent::event_t code);

private:
    CDeviceListener* m_listener;  // not owned: the listener owns this object
};

class CDeviceListener : private CNoncopyable {
public:
    // Update types: the null event, and write protection cleared (3) or set (4).
    enum { UPDATE_NULL_EVENT = 0, UPDATE_WRITE_PROTECT = 3, UPDATE_WRITE_PROTECT_ON = 4 };

    // Keeps a clone of the filter (null accepts every drive).
    explicit CDeviceListener(const CDeviceFilter* filter = nullptr);
    // Unregisters.
    virtual ~CDeviceListener();

    virtual void connected(CUFD& device) = 0;
    virtual void disconnected(CUFD& device) = 0;
    virtual void updated(CUFD& device, int updateType) = 0;
    virtual void onEvent4(CUFD& device) {}

    // Starts the poll thread when it does not run and queues the listener; at
    // the next poll pass it is attached to every event code and hears of the
    // drives already present as connected.
    void registerListener();
    // Takes the listener out of the queue and off every event code.
    void unregisterListener();

    // True when the filter accepts the drive (always without a filter).
    bool accepts(const CUFD& device) const;
    CDeviceListenerImpl* impl() const { return m_pImpl.get(); }

private:
    TAutoPtr<CDeviceListenerImpl> m_pImpl;
    TAutoPtr<CDeviceFilter> m_pFilter;
};

}  // namespace vorn
