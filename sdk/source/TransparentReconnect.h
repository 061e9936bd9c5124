#pragma once
// One transparent reconnection: an operation that makes a drive leave the bus
// and come back, with the drive's removals and arrivals counted on the poll
// thread until the drive is back. The object that stands for the drive lives
// on; its description is emptied at the last expected removal and refilled
// from the arrivals. Each kind (9 to 17) is a class of its own.

#include "Event.h"
#include "Noncopyable.h"
#include "Status.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace vorn {

class CDeviceHandle;
class CDeviceParams;
class CStatusCallback;
class CUFDImpl;

class CTransparentReconnect : private CNoncopyable {
public:
    enum { REMOVAL = 1, ARRIVAL = 0 };

    // handle: owned, may be null. device: not owned. callback: not owned, may
    // be null. data: a 4-byte data word copied over the default one (byte 1,
    // the expected arrivals, 1), or null.
    CTransparentReconnect(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
                          unsigned char removeOnFailure, CStatusCallback* callback, const unsigned long* data);
    // Closes and deletes the handle, and an owned callback.
    virtual ~CTransparentReconnect();

    virtual int kind() const = 0;

    // The run of a triggered reconnection: the trigger, then the wait for the
    // drive. 0 when it came back, 200 when the trigger failed, 300 otherwise.
    STATUS exec();
    // The run of a reconnection announced by another process: 0 or 300.
    STATUS wait();
    // A removal (REMOVAL, stamp 0) or an arrival (ARRIVAL, stamp = the arrival
    // event's creation tick) of the drive; true for the arrival that completes
    // the reconnection. Runs on the poll thread under the manager's lock.
    bool status(int what, CDeviceParams& description, DWORD timeStamp);

    // A swallowed removal: the run closes the system's pop-ups on its own
    // thread. Called under the manager's lock.
    void noteRemoval();
    // Ends the wait (or keeps the trigger from running) with a failure; the
    // SDK's last release uses it.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    // The callback becomes the reconnection's own, deleted with it.
    void adoptCallback(CStatusCallback* callback);

    CUFDImpl* device() const { return m_device; }
    CDeviceHandle* handle() const { return m_handle; }
    CStatusCallback* callback() const { return m_callback; }
    int timeout() const { return m_timeout; }
    unsigned char commandFlag() const { return m_commandFlag; }
    unsigned char removeOnFailure() const { return m_removeOnFailure; }
    unsigned long dataWord() const;
    unsigned char dataByte(int index) const { return m_data[index & 3]; }
    int expectedRemovals() const { return m_expectedRemovals; }
    int expectedArrivals() const { return m_data[1]; }
    int removalsSeen() const { return m_removalsSeen; }
    int arrivalsSeen() const { return m_arrivalsSeen; }
    bool removalsDone() const { return m_removalsDone != 0; }
    // The letters and interface type flags the drive kept through the
    // removals, as they were before its description was emptied.
    unsigned int stayedLetters() const { return m_stayedLetters; }
    unsigned int stayedTypeFlags() const { return m_stayedTypeFlags; }

protected:
    // The operation that makes the drive reconnect; runs on the run's thread.
    virtual bool execImpl() = 0;
    // Refreshes the device object from an arriving interface.
    virtual void reconnectedCallback(CDeviceParams& arrival);
    // True when the reconnection is complete.
    virtual bool signal(CUFDImpl* device);

    void setExpectedRemovals(int count) { m_expectedRemovals = count; }
    void setExpectedArrivals(int count) { m_data[1] = static_cast<unsigned char>(count); }
    // The arrival's main path (when it has one and withMainPath) and its path
    // of the kind of its type flags become the device's; the latter is returned.
    std::wstring copyPaths(CDeviceParams& arrival, bool withMainPath = true);
    // Closes the system handle of the device handle when there is one.
    void closeDeviceHandle();
    // A device handle for the device (read and write, shared) when there is none.
    CDeviceHandle* ensureHandle();

private:
    // Waits for the completing arrival, at most the time-out from now; the
    // system's pop-ups are closed before and after each swallowed removal.
    bool waitForReturn();
    void emptyDescription();

    CUFDImpl* m_device;  // not owned
    CEvent m_event;      // set by the completing arrival
    int m_timeout;
    CDeviceHandle* m_handle;  // owned
    unsigned char m_removalsDone;
    unsigned char m_commandFlag;
    unsigned char m_removeOnFailure;
    DWORD m_startTick;
    CStatusCallback* m_callback;
    unsigned char m_data[4];
    int m_expectedRemovals;
    int m_removalsSeen;
    int m_arrivalsSeen;
    unsigned int m_leftTypeFlags;  // of the counted removals
    unsigned int m_stayedLetters;
    unsigned int m_stayedTypeFlags;

    bool m_checkStamps;  // set by exec: arrivals older than the start are ignored
    bool m_completed;    // later events are extra ones
    bool m_ownsCallback;
    CEvent m_wake;  // a swallowed removal or a cancel
    std::atomic<int> m_removalsToClose;
    std::atomic<bool> m_cancelled;
};

// True when the tick comes at or after the start, across the 49.7-day wrap.
inline bool tickNotBefore(DWORD tick, DWORD start) {
    return static_cast<int>(tick - start) >= 0;
}

// Closes the system's pop-ups that a reconnection may cause.
void closeReconnectionPopups();

}  // namespace vorn
