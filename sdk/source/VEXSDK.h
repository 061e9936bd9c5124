#pragma once
// The device registry: the device manager behind the SDK's device listeners.
// The poll thread reports arrivals and removals here and hands the event code
// it gets back to the listeners. The singleton is a TSubject over this class,
// so the registry is at once the owner of the drives and the subject that
// listeners observe.

#include "DeviceManager.h"
#include "Singleton.h"
#include "Subject.h"
#include "ThreadMutex.h"
#include "UFD.h"
#include "VEXEvent.h"

#include <windows.h>

namespace vorn {

class CDeviceParams;
class CUFDImpl;

class CVEXSDK : private CNoncopyable {
public:
    typedef TObserver<CVEXSDK, CUFD, CVEXEvent::event_t> listener_t;

    CVEXSDK() = default;
    virtual ~CVEXSDK();

    // An arrival that a validator accepted: 0 nothing to report, else the
    // event code (1 connected, 3 changed). A serial number that the drive's
    // family does not accept is refused (0).
    CVEXEvent::event_t DeviceConnected(CDeviceParams& params, DWORD creationTick);
    // A removal: 0 nothing to report, 2 disconnected, 3 changed.
    CVEXEvent::event_t DeviceDisconnected(CDeviceParams& params);

    bool findDevice(CUFD& handle, CDeviceParams& params) const { return m_manager.findDevice(handle, params); }
    // The present device whose serial-number checksum (computeChecksum) is
    // the value, or null.
    CUFDImpl* findBySerialCRC(unsigned long value) const;
    // Notifies every listener of the code with a handle of the device.
    void handlePrivateMessage(CUFDImpl* device, CVEXEvent::event_t code);
    // Reports every present device, in serial-number order, to the listener
    // as connected (code 1).
    void forEachDevice(listener_t* listener);
    // Deletes every device object (the SDK's last release). The window-message
    // manager first empties the handles it keeps of them.
    void clear();

    const CDeviceManager& manager() const { return m_manager; }

private:
    // Notification through the subject that this object is part of.
    virtual void notifyAll(CVEXEvent::event_t code, CUFD& handle) = 0;

    CDeviceManager m_manager;
};

// The registry as the SDK creates it: the device manager and the listener table.
class CDeviceRegistry : public TSubject<CVEXSDK, CUFD, CVEXEvent::event_t, CThreadMutex> {
private:
    void notifyAll(CVEXEvent::event_t code, CUFD& handle) override { notifyListeners(code, handle); }
};

typedef TSingleton<CDeviceRegistry, CNullMutex, 1> DeviceRegistrySingleton;

}  // namespace vorn
