/*
 * Ties one listener to the device poll and the device registry, and turns event codes into its
 * callbacks. Registration hands the poll a raw pointer to the implementation object; notify() then
 * asks the filter and picks the callback. The listener owns the implementation, so unregistering
 * has to come before its destruction.
 */
#include "DeviceListener.h"

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "LogHandler.h"

#include <new>

namespace vorn {

// Several codes share one type: 7 and 15 both give 3, while 9, 13, 14 and 17 give 5, so a listener
// cannot tell these apart by the type alone.
int CDeviceListenerImpl::updateTypeOf(CVEXEvent::event_t code) {
    switch (code) {
        case 5:
            return 1;
        case 6:
            return 2;
        case 7:
            return 3;
        case 8:
            return 4;
        case 9:
        case 13:
        case 14:
        case 17:
            return 5;
        case 10:
            return 6;
        case 11:
            return 7;
        case 12:
            return 8;
        case 15:
            return 3;
        case 16:
            return 4;
        default:
            return 0;
    }
}

void CDeviceListenerImpl::notify(CVEXSDK&, CUFD& device, CVEXEvent::event_t& code) {
    if (code < CVEXEvent::FIRST || code > CVEXEvent::LAST) {
        vex_assert(false);
        return;
    }
    if (m_listener == nullptr || !m_listener->accepts(device)) return;
    switch (code) {
        case CVEXEvent::CONNECTED:
            m_listener->connected(device);
            break;
        case CVEXEvent::DISCONNECTED:
            m_listener->disconnected(device);
            break;
        case CVEXEvent::EVENT_4:
            m_listener->onEvent4(device);
            break;
        default:
            m_listener->updated(device, updateTypeOf(code));
            break;
    }
}

// A failed allocation leaves m_pImpl null instead of throwing; registering and unregistering then
// do nothing but log.
CDeviceListener::CDeviceListener(const CDeviceFilter* filter)
    : m_pImpl(new (std::nothrow) CDeviceListenerImpl(this)), m_pFilter(filter != nullptr ? filter->clone() : nullptr) {
    if (m_pImpl.get() == nullptr) logAssertion("m_pImpl", VEX_SOURCE_FILE, __LINE__);
}

CDeviceListener::~CDeviceListener() {
    unregisterListener();
}

void CDeviceListener::registerListener() {
    if (m_pImpl.get() == nullptr) {
        logAssertion("m_pImpl", VEX_SOURCE_FILE, __LINE__);
        return;
    }
    CDevicePoll* poll = DevicePollSingleton::Instance();
    poll->start();
    poll->addListener(m_pImpl.get());
}

void CDeviceListener::unregisterListener() {
    if (m_pImpl.get() == nullptr) {
        logAssertion("m_pImpl", VEX_SOURCE_FILE, __LINE__);
        return;
    }
    // The implementation may still wait in the poll's queue or already be attached in the
    // registry, so it is taken out of both; a raw pointer left in either would outlive the object.
    DevicePollSingleton::Instance()->removeListener(m_pImpl.get());
    DeviceRegistrySingleton::Instance()->removeListener(m_pImpl.get());
}

bool CDeviceListener::accepts(const CUFD& device) const {
    return m_pFilter.get() == nullptr || m_pFilter->accept(device);
}

}  // namespace vorn
