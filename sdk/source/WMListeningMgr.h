#pragma once
// Window notifications: one window listener per registered window posts the
// drive messages of DeviceFilter.h to it, with a drive id that the manager
// gives each drive on first use and never reuses in the process.

#include "AutoPtr.h"
#include "DeviceListener.h"
#include "Noncopyable.h"
#include "Singleton.h"
#include "ThreadMutex.h"
#include "UFD.h"

#include <windows.h>

#include <list>
#include <map>
#include <vector>

namespace vorn {

class CDeviceFilter;

class CWMListeningMgr : private CNoncopyable {
public:
    class CHWNDListener : public CDeviceListener {
    public:
        // Keeps a clone of the filter and registers with the poll thread.
        CHWNDListener(HWND window, const CDeviceFilter* filter);
        ~CHWNDListener() override;

        void connected(CUFD& device) override;
        void disconnected(CUFD& device) override;
        void updated(CUFD& device, int updateType) override;
        void onEvent4(CUFD& device) override;

        HWND window() const { return m_hWnd; }

    private:
        // The drive's id (given now when it has none), then the message when
        // the filter accepts the drive and the window exists.
        void post(UINT message, CUFD& device, LPARAM lParam);

        HWND m_hWnd;  // not owned
        TAutoPtr<CDeviceFilter> m_pFilter;
    };

    // Makes sure the device registry and the poll, which the listeners use
    // until they die, outlive the manager.
    CWMListeningMgr();
    // Deletes the listeners (each unregisters itself).
    ~CWMListeningMgr();

    // A window already registered keeps its listener and its first filter.
    void addHWNDListener(HWND window, const CDeviceFilter* filter);
    void removeHWNDListener(HWND window);
    // The stored handle of the id, or null.
    CUFD* getCUFD(int id);
    // The drive's id; a drive seen for the first time gets the next one. 0
    // when a new id cannot be stored: nothing is reported under it.
    int getCUFDId(const CUFD& device);
    // The objects are about to be deleted: their stored handles become empty
    // (every call on them gives 300) and their ids stay taken.
    void releaseDevices(const std::vector<CUFDImpl*>& devices);

    size_t listenerCount();

private:
    CHWNDListener* findListener(HWND window) const;

    std::map<int, CUFD> m_ids;
    std::list<CHWNDListener*> m_listeners;  // owned
    CThreadMutex m_lock;                    // guards m_ids and m_listeners
};

typedef TSimpleSingleton<CWMListeningMgr, 1> WMListeningMgrSingleton;

}  // namespace vorn
