#pragma once

#include "SCSIExec.h"
#include "ThreadMutex.h"

namespace vorn {

// Windows Me: ASPI (wnaspi32.dll, loaded at run time). The handle value is the
// packed address: host adapter in the low byte, target in the next. Calls,
// loading and unloading are serialised.
class CSCSIExecWinMe : public CSCSIExec {
public:
    // The wait for a request's completion, as long as the pass-through's.
    enum { COMPLETION_TIMEOUT_MS = 10000 };

    explicit CSCSIExecWinMe(DWORD completionTimeoutMs = COMPLETION_TIMEOUT_MS);
    ~CSCSIExecWinMe() override;

    bool Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
              unsigned long dataLength, unsigned char* sense, unsigned char direction, unsigned char unitByte) override;

    // Loads the library; kept only when it reports itself ready (with or
    // without host adapters).
    void init();
    void fini();
    bool isLoaded();
    // Host adapters reported by the library, 0 when it is not ready.
    int getHostAdapterCount();

private:
    void* m_sendCommand;     // SendASPI32Command, null until loaded
    void* m_getSupportInfo;  // GetASPI32SupportInfo, null until loaded
    HMODULE m_module;        // null until loaded
    DWORD m_timeoutMs;
    CThreadMutex m_lock;
};

}  // namespace vorn
