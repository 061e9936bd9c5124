// A stand-in for the ASPI library of Windows Me (wnaspi32.dll): requests to
// host adapter 0, target 1 go to the simulated drive named by QH_ASPI_DRIVE
// and complete on a thread of their own, which signals the request's event.
//   QH_ASPI_MODE=ready (default)   one host adapter
//   QH_ASPI_MODE=noadapters        no host adapter (SS_NO_ADAPTERS)
//   QH_ASPI_MODE=broken            the library does not report itself ready
//   QH_ASPI_MODE=hang              requests stay pending until aborted

#include "AspiTypes.h"

#include "sim/Engine.h"
#include "sim/SimRoot.h"

#include <windows.h>

#include <cstring>
#include <string>

using namespace vorn::aspi;

namespace {

// Apart from the thread-creation failure in SendASPI32Command, a request leaves SS_PENDING only
// through finish().
const BYTE SS_ABORTED = 0x02;
const BYTE SS_ERR = 0x04;
const BYTE SS_INVALID_HA = 0x81;
const BYTE SS_NO_DEVICE = 0x82;

// An unset variable and a value of 512 characters or more both give an empty string: when the
// buffer is too small the API returns the size it needs, which the n < 512 test rejects.
std::wstring env(const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD n = GetEnvironmentVariableW(name, value, 512);
    return n > 0 && n < 512 ? std::wstring(value) : std::wstring();
}

// The variable is read anew on each call, and a value that no caller compares against behaves like
// ready.
std::wstring mode() {
    return env(L"QH_ASPI_MODE");
}

// The status is stored before the event is set, so a caller woken by the event reads the final
// status and not SS_PENDING. SRB_PostProc is used as an event handle only under SRB_EVENT_NOTIFY.
void finish(SRB_ExecSCSICmd* srb, BYTE status) {
    srb->SRB_Status = status;
    if ((srb->SRB_Flags & SRB_EVENT_NOTIFY) && srb->SRB_PostProc != nullptr)
        SetEvent(static_cast<HANDLE>(srb->SRB_PostProc));
}

// Thread body for one request. The block and its buffer belong to the caller and must stay valid
// until finish() has run, because results are written straight into them.
DWORD WINAPI complete(LPVOID parameter) {
    SRB_ExecSCSICmd* srb = static_cast<SRB_ExecSCSICmd*>(parameter);
    sim::DeviceRef device;
    device.folder = sim::driveFolder(sim::simRoot(), env(L"QH_ASPI_DRIVE"));
    device.lun = srb->SRB_Lun;
    sim::ScsiRequest request;
    request.cdbLength = srb->SRB_CDBLen <= 16 ? srb->SRB_CDBLen : 16;
    std::memcpy(request.cdb, srb->CDBByte, request.cdbLength);
    request.data = srb->SRB_BufPointer;
    request.dataLength = srb->SRB_BufPointer != nullptr ? srb->SRB_BufLen : 0;
    // The length decides first: a null buffer or zero length means no data phase, even with
    // SRB_DIR_IN set.
    request.direction = request.dataLength == 0              ? sim::kDataNone
                        : (srb->SRB_Flags & SRB_DIR_IN) != 0 ? sim::kDataIn
                                                             : sim::kDataOut;
    sim::LogRecord log;
    log.op = "aspi";
    log.inLength = sizeof(SRB_ExecSCSICmd);
    // The block is logged before the target status and sense data are written into it.
    log.request.assign(reinterpret_cast<uint8_t*>(srb), reinterpret_cast<uint8_t*>(srb) + sizeof(SRB_ExecSCSICmd));
    sim::ScsiResult result = sim::executeScsi(device, request, log);
    if (!result.delivered) {
        finish(srb, SS_NO_DEVICE);
        return 0;
    }
    srb->SRB_TargStat = result.status;
    if (result.status != sim::kStatusGood) {
        // Sense data goes in before finish(), since the caller may read it as soon as the event
        // fires.
        std::memcpy(srb->SenseArea, result.sense, result.senseLength < SENSE_LEN ? result.senseLength : SENSE_LEN);
        finish(srb, SS_ERR);
        return 0;
    }
    finish(srb, SS_COMP);
    return 0;
}

}  // namespace

// The second byte holds the status and the low byte the adapter count: one adapter gives SS_COMP
// there and 1 below, while noadapters leaves the count at 0.
extern "C" __declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo() {
    const std::wstring m = mode();
    if (m == L"broken") return 0;
    if (m == L"noadapters") return static_cast<DWORD>(SS_NO_ADAPTERS) << 8;
    return (static_cast<DWORD>(SS_COMP) << 8) | 1;
}

extern "C" __declspec(dllexport) DWORD __cdecl SendASPI32Command(void* block) {
    BYTE* command = static_cast<BYTE*>(block);
    if (command == nullptr) return SS_ERR;
    if (command[0] == SC_ABORT_SRB) {
        SRB_Abort* abort = static_cast<SRB_Abort*>(block);
        SRB_ExecSCSICmd* target = static_cast<SRB_ExecSCSICmd*>(abort->SRB_ToAbort);
        // A request that has already ended keeps its status; the abort itself reports SS_COMP
        // either way.
        if (target != nullptr && target->SRB_Status == SS_PENDING) finish(target, SS_ABORTED);
        abort->SRB_Status = SS_COMP;
        return SS_COMP;
    }
    if (command[0] != SC_EXEC_SCSI_CMD) return SS_ERR;
    SRB_ExecSCSICmd* srb = static_cast<SRB_ExecSCSICmd*>(block);
    // Rejected requests get their status at once and no event is signalled, so the caller must
    // look at the return value before waiting.
    if (srb->SRB_HaId != 0 || mode() == L"noadapters") {
        srb->SRB_Status = SS_INVALID_HA;
        return SS_INVALID_HA;
    }
    if (srb->SRB_Target != 1) {
        srb->SRB_Status = SS_NO_DEVICE;
        return SS_NO_DEVICE;
    }
    // Set before the thread starts, because setting it afterwards could overwrite the final status
    // of a request that ended quickly.
    srb->SRB_Status = SS_PENDING;
    if (mode() == L"hang") return SS_PENDING;
    HANDLE thread = CreateThread(nullptr, 0, &complete, srb, 0, nullptr);
    if (thread == nullptr) {
        srb->SRB_Status = SS_ERR;
        return SS_ERR;
    }
    CloseHandle(thread);
    return SS_PENDING;
}
