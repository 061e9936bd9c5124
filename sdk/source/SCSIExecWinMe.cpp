/*
 * Sends commands through the ASPI library, which must first be loaded by init; until then Exec
 * returns false. One lock covers loading, unloading and the whole of Exec, so the library cannot
 * be unloaded during a call. Each request has its own heap block and event, and both are released
 * once the library is done with them. The caller's sense buffer is not filled.
 */
#include "SCSIExecWinMe.h"

#include "AspiTypes.h"
#include "LogHandler.h"
#include "SehGuard.h"

#include <cstring>
#include <new>

namespace vorn {

namespace {

// Packs the function and its request into one object, because the exception guard passes a single
// pointer to its callback.
struct SendCall {
    aspi::SendASPI32CommandFn send;
    void* srb;
};

void callSend(void* arg) {
    SendCall* call = static_cast<SendCall*>(arg);
    call->send(call->srb);
}

// Sends one request; false when the library raised an exception.
bool sendGuarded(aspi::SendASPI32CommandFn send, void* srb) {
    SendCall call = {send, srb};
    try {
        return implementation::callCatchingSystemException(EXCEPTION_ACCESS_VIOLATION, &callSend, &call);
    } catch (...) {
        return false;
    }
}

}  // namespace

CSCSIExecWinMe::CSCSIExecWinMe(DWORD completionTimeoutMs)
    : m_sendCommand(nullptr), m_getSupportInfo(nullptr), m_module(nullptr), m_timeoutMs(completionTimeoutMs) {}

CSCSIExecWinMe::~CSCSIExecWinMe() {
    fini();
}

void CSCSIExecWinMe::init() {
    CThreadMutexGuard guard(m_lock);
    // A repeated init does nothing, which keeps one LoadLibrary matched by the one FreeLibrary in
    // fini.
    if (m_module != nullptr) return;
    HMODULE module = LoadLibraryW(L"wnaspi32.dll");
    void* send = nullptr;
    void* support = nullptr;
    if (module != nullptr) {
        send = reinterpret_cast<void*>(GetProcAddress(module, "SendASPI32Command"));
        support = reinterpret_cast<void*>(GetProcAddress(module, "GetASPI32SupportInfo"));
    }
    if (send != nullptr && support != nullptr) {
        const DWORD info = reinterpret_cast<aspi::GetASPI32SupportInfoFn>(support)();
        // The status is in the second byte and the adapter count in the lowest: 0x0102 means
        // status 1 with 2 adapters.
        const BYTE status = static_cast<BYTE>(info >> 8);
        if (status == aspi::SS_COMP || status == aspi::SS_NO_ADAPTERS) {
            // The three members are set together and cleared together, so a non-null module
            // implies that both functions are usable.
            m_module = module;
            m_sendCommand = send;
            m_getSupportInfo = support;
            VEX_LOG_DEBUG("CSCSIExecWinMe::init - wnaspi32.dll loaded");
            return;
        }
    }
    if (module != nullptr) FreeLibrary(module);
    m_module = nullptr;
    m_sendCommand = nullptr;
    m_getSupportInfo = nullptr;
    VEX_LOG_ERROR("CSCSIExecWinMe::init - failed to load wnaspi32.dll");
}

void CSCSIExecWinMe::fini() {
    CThreadMutexGuard guard(m_lock);
    if (m_module == nullptr) return;
    FreeLibrary(m_module);
    m_module = nullptr;
    m_sendCommand = nullptr;
    m_getSupportInfo = nullptr;
    VEX_LOG_DEBUG("CSCSIExecWinMe::fini - wnaspi32.dll unloaded\n");
}

bool CSCSIExecWinMe::isLoaded() {
    CThreadMutexGuard guard(m_lock);
    return m_module != nullptr;
}

int CSCSIExecWinMe::getHostAdapterCount() {
    CThreadMutexGuard guard(m_lock);
    if (m_getSupportInfo == nullptr) {
        vex_assert(false);
        return 0;
    }
    const DWORD info = reinterpret_cast<aspi::GetASPI32SupportInfoFn>(m_getSupportInfo)();
    // A library without adapters counts as loaded but has another status, so it yields 0 here.
    return static_cast<BYTE>(info >> 8) == aspi::SS_COMP ? static_cast<int>(info & 0xFF) : 0;
}

bool CSCSIExecWinMe::Exec(HANDLE handle, const unsigned char* cdb, unsigned long cdbLength, unsigned char* data,
                          unsigned long dataLength, unsigned char*, unsigned char direction, unsigned char) {
    // Held through the waits below, so a stuck request can delay other callers by the time-out
    // plus one second.
    CThreadMutexGuard guard(m_lock);
    const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(handle);
    vex_assert(handle != 0 && (int)handle != -1);
    if (m_sendCommand == nullptr) return false;
    const aspi::SendASPI32CommandFn send = reinterpret_cast<aspi::SendASPI32CommandFn>(m_sendCommand);

    // A manual-reset event stays signalled, so a completion that arrives before the wait starts is
    // not missed.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return false;
    // On the heap: a request the library never completes is left to it.
    aspi::SRB_ExecSCSICmd* srb = new (std::nothrow) aspi::SRB_ExecSCSICmd();
    if (srb == nullptr) {
        CloseHandle(event);
        return false;
    }
    const unsigned long maxLength = MAX_CDB_LENGTH;
    const unsigned long length = cdbLength > maxLength ? maxLength : cdbLength;
    srb->SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    // A handle value of 0x0301 addresses adapter 1, target 3.
    srb->SRB_HaId = static_cast<BYTE>(address & 0xFF);
    // Event notification makes the library treat SRB_PostProc as an event handle rather than a
    // callback. Any direction other than 0 is sent as input.
    srb->SRB_Flags =
        direction == 0 ? (aspi::SRB_DIR_OUT | aspi::SRB_EVENT_NOTIFY) : (aspi::SRB_DIR_IN | aspi::SRB_EVENT_NOTIFY);
    srb->SRB_Target = static_cast<BYTE>((address >> 8) & 0xFF);
    srb->SRB_Lun = 0;
    srb->SRB_BufLen = dataLength;
    srb->SRB_BufPointer = data;
    srb->SRB_SenseLen = aspi::SENSE_LEN;
    srb->SRB_CDBLen = static_cast<BYTE>(length);
    srb->SRB_PostProc = event;
    if (cdb != nullptr) std::memcpy(srb->CDBByte, cdb, length);

    ResetEvent(event);
    if (!sendGuarded(send, srb)) {
        VEX_LOG_ERROR("CSCSIExecWinMe::Exec - Exception - SCSI execution failed");
        CloseHandle(event);
        delete srb;
        return false;
    }
    // A request that finished within the send call is no longer pending and skips the wait.
    if (srb->SRB_Status == aspi::SS_PENDING && WaitForSingleObject(event, m_timeoutMs) != WAIT_OBJECT_0) {
        aspi::SRB_Abort abort = {};
        abort.SRB_Cmd = aspi::SC_ABORT_SRB;
        abort.SRB_HaId = srb->SRB_HaId;
        abort.SRB_ToAbort = srb;
        sendGuarded(send, &abort);
        // The abort only asks for an end. The original request must still signal its event before
        // its block may be freed, since the library could otherwise write into released memory.
        if (WaitForSingleObject(event, 1000) != WAIT_OBJECT_0) {
            // The library still holds the request: its block and event stay.
            VEX_LOG_ERROR("CSCSIExecWinMe::Exec - request not completed in time");
            return false;
        }
        CloseHandle(event);
        delete srb;
        // An aborted request counts as failed, even if it completed during the extra second.
        return false;
    }
    // Read before the block is deleted; any final status other than SS_COMP is a failure.
    const bool completed = srb->SRB_Status == aspi::SS_COMP;
    CloseHandle(event);
    delete srb;
    return completed;
}

}  // namespace vorn
