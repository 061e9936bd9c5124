#pragma once
// The pending transparent reconnections, at most one per drive serial number
// (kind 17 also under the drive's volume serial number). A reconnection this
// process triggers is announced to every SDK process and run; one announced
// by another process only waits. The poll thread's arrivals and removals of a
// pending drive are claimed here and counted by its reconnection.

#include "Singleton.h"
#include "Status.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <map>
#include <string>

namespace vorn {

class CDeviceParams;
class CTransparentReconnect;

class CTransparentReconnectionsManager {
public:
    enum { END_WAIT_MS = 5000 };

    CTransparentReconnectionsManager();
    ~CTransparentReconnectionsManager();
    CTransparentReconnectionsManager(const CTransparentReconnectionsManager&) = delete;
    CTransparentReconnectionsManager& operator=(const CTransparentReconnectionsManager&) = delete;

    // Stores the reconnection under the key; false (logged) when the key is
    // taken: an entry is never replaced.
    bool add(const std::wstring& key, CTransparentReconnect* reconnection);
    bool isRegistered(const std::wstring& key);
    // Erases the key's entry (the object is not deleted).
    void remove(const std::wstring& key);

    // A reconnection this process triggers: refused (and deleted) when the key
    // is pending; otherwise registered and run, on this thread when
    // synchronous (the result is the run's), else on a new thread (true).
    bool Register(CTransparentReconnect* reconnection, const std::wstring& key, bool synchronous);
    // A reconnection announced by another process: refused (and deleted) when
    // the key is pending; otherwise registered and waited for on a new thread.
    bool Register(CTransparentReconnect* reconnection, const std::wstring& key);

    // The runs. Each ends with one report, removes every key of its
    // reconnection and deletes it; true when the drive came back.
    bool go(std::wstring key, CTransparentReconnect* reconnection);
    bool waitForReconnection(std::wstring key, CTransparentReconnect* reconnection);

    // Claims of the poll thread. An arrival of a pending drive is claimed;
    // code is the kind when it completed the reconnection, else 0.
    bool DeviceConnected(CDeviceParams& description, int& code, DWORD timeStamp);
    bool DeviceDisconnected(const std::wstring& key, CDeviceParams& description);

    // SDK start and last release: open accepts registrations; endAll refuses
    // them, ends every pending reconnection with its failure report and waits
    // at most boundMs for the runs. True when every run ended.
    void open();
    bool endAll(DWORD boundMs = END_WAIT_MS);

    size_t pendingCount();
    int runningCount() const { return m_runs; }

private:
    // Registers under the lock: false when the key is taken or registrations
    // are refused.
    bool admit(const std::wstring& key, CTransparentReconnect* reconnection);
    void reject(CTransparentReconnect* reconnection);
    // Every entry of the reconnection is erased.
    void removeAllOf(CTransparentReconnect* reconnection);
    // Drops the drive from the registry without telling the listeners.
    void dropDevice(CTransparentReconnect* reconnection);
    // The run's one report: onDone (0) or onError (300, text).
    void report(CTransparentReconnect* reconnection, STATUS status);
    void runEnded();

    std::map<std::wstring, CTransparentReconnect*> m_pending;  // not owned
    CThreadMutex m_lock;
    volatile LONG m_runs;
    bool m_closed;
};

typedef TSimpleSingleton<CTransparentReconnectionsManager, 1> TransparentReconnectionsManagerSingleton;

}  // namespace vorn
