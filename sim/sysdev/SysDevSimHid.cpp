// The seam's simulator backend, HID side: the drive's HID report protocol on
// the HID interfaces of the simulated bus.
//
// Every report is 63 bytes, report id 0 first. A command report carries the
// 25-byte command header (opcode, data length, number of data reports, the
// classic signature, direction flag, reserved byte, parameter bytes); data
// reports to the drive follow it. The drive then runs the vendor command
// through the same firmware as a SCSI command block of its family and answers
// with its data reports (from the drive) and a status report (opcode echo at
// bytes 3 and 4, status word at 7 and 8: 0 done, else sense key << 8 | ASC).
//
// Input reports go to the input ring of every open HID handle of the drive in
// this process, as the system's HID class driver copies a report to each open
// handle. Pending ReadFileEx requests complete by an APC queued to the reading
// thread, delivered while it waits alertably; a watcher thread ends pending
// reads with ERROR_DEVICE_NOT_CONNECTED when the drive leaves the bus.
//
// Faults of faults.ini handled here: "hid:buffers" (the input-ring calls
// fail), "hid:short" (the drive's last answer report is missing), "hid:silent"
// (the drive takes the command and never answers), "hid:unplug" (the drive
// leaves the bus after the command report). The firmware's own faults apply to
// the command as for SCSI: "check" gives a non-zero status word, "transport"
// fails the write that completes the command, "no_answer" sends no answer.

#include "SimHid.h"

#include "sysdev/SysDev.h"

#include "VendorIdentity.h"
#include "sim/Bus.h"
#include "sim/Control.h"
#include "sim/Engine.h"
#include "sim/HidHandles.h"
#include "sim/NamedLock.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace {

using namespace sim;

const DWORD kReportSize = 63;
const DWORD kPayload = 62;
const ULONG kDefaultBuffers = 32;  // the system's default input ring
const ULONG kMinBuffers = 2;
const ULONG kMaxBuffers = 512;

struct PendingRead {
    DWORD threadId = 0;
    HANDLE thread = nullptr;  // duplicated for the APC
    uint8_t* buffer = nullptr;
    DWORD length = 0;
    LPOVERLAPPED overlapped = nullptr;
    LPOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
};

struct HidHandle {
    std::wstring root;
    std::wstring drive;
    DeviceRef device;
    ULONG buffers = kDefaultBuffers;
    std::deque<std::vector<uint8_t>> input;
    std::vector<PendingRead> reads;
};

// A command whose data reports the drive is still receiving; a new plug
// generation starts the protocol afresh.
struct Protocol {
    bool collecting = false;
    uint32_t generation = 0;
    std::vector<uint8_t> command;
    std::vector<uint8_t> data;
    uint32_t reportsLeft = 0;
};

struct HidTable {
    std::mutex lock;
    std::map<HANDLE, HidHandle> handles;
    std::map<std::wstring, Protocol> protocols;      // by upper-case drive folder
    std::map<std::wstring, HidHandleCounts> counts;  // by upper-case drive id
    bool watcherStarted = false;
};

HidTable& table() {
    static HidTable* t = new HidTable;  // outlives the watcher thread at exit
    return *t;
}

BOOL fail(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

struct Completion {
    LPOVERLAPPED_COMPLETION_ROUTINE routine;
    LPOVERLAPPED overlapped;
    DWORD error;
    DWORD count;
};

void CALLBACK completionThunk(ULONG_PTR parameter) {
    Completion* c = reinterpret_cast<Completion*>(parameter);
    c->overlapped->Internal = c->error == 0 ? 0 : 0xC0000001;  // STATUS_UNSUCCESSFUL
    c->overlapped->InternalHigh = c->count;
    c->routine(c->error, c->count, c->overlapped);
    delete c;
}

// Queues the read's completion to its thread and forgets the read.
void complete(PendingRead& read, DWORD error, DWORD count) {
    Completion* c = new Completion{read.routine, read.overlapped, error, count};
    if (!::QueueUserAPC(completionThunk, read.thread, reinterpret_cast<ULONG_PTR>(c))) delete c;
    ::CloseHandle(read.thread);
    read.thread = nullptr;
}

// As many queued reports as fit into the read, in order; true when some did.
bool fill(HidHandle& h, uint8_t* buffer, DWORD length, DWORD& count) {
    count = 0;
    while (!h.input.empty() && length - count >= kReportSize) {
        std::memcpy(buffer + count, h.input.front().data(), kReportSize);
        h.input.pop_front();
        count += kReportSize;
    }
    return count > 0;
}

// Completes the handle's pending reads from its input ring. Table lock held.
void serveReads(HidHandle& h) {
    while (!h.reads.empty() && !h.input.empty()) {
        PendingRead read = h.reads.front();
        h.reads.erase(h.reads.begin());
        DWORD count = 0;
        fill(h, read.buffer, read.length, count);
        complete(read, 0, count);
    }
}

// Ends every pending read of the handle (of one thread, or of all when 0).
void abortReads(HidHandle& h, DWORD error, DWORD threadId) {
    for (size_t i = 0; i < h.reads.size();) {
        if (threadId != 0 && h.reads[i].threadId != threadId) {
            ++i;
            continue;
        }
        complete(h.reads[i], error, 0);
        h.reads.erase(h.reads.begin() + long(i));
    }
}

DWORD WINAPI watcher(LPVOID) {
    for (;;) {
        ::Sleep(50);
        std::vector<std::pair<HANDLE, DeviceRef>> waiting;
        {
            HidTable& t = table();
            std::lock_guard<std::mutex> guard(t.lock);
            for (auto& entry : t.handles)
                if (!entry.second.reads.empty()) waiting.push_back({entry.first, entry.second.device});
        }
        for (auto& w : waiting) {
            if (isPresent(w.second)) continue;
            HidTable& t = table();
            std::lock_guard<std::mutex> guard(t.lock);
            auto it = t.handles.find(w.first);
            if (it != t.handles.end()) abortReads(it->second, ERROR_DEVICE_NOT_CONNECTED, 0);
        }
    }
}

void startWatcher(HidTable& t) {
    if (t.watcherStarted) return;
    HANDLE thread = ::CreateThread(nullptr, 0, watcher, nullptr, 0, nullptr);
    if (thread) {
        ::CloseHandle(thread);
        t.watcherStarted = true;
    }
}

bool findHandle(HANDLE handle, HidHandle& out) {
    HidTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handles.find(handle);
    if (it == t.handles.end()) return false;
    out = it->second;
    return true;
}

// Takes one use of a fault of this match from the drive's faults.
bool takeFault(const std::wstring& folder, const char* match) {
    NamedLock lock(driveLockKey(folder));
    std::vector<Fault> faults = loadFaults(folder);
    for (Fault& f : faults) {
        if (f.remaining == 0 || f.match != match) continue;
        if (f.remaining > 0) {
            --f.remaining;
            saveFaults(folder, faults);
        }
        return true;
    }
    return false;
}

void logReport(const HidHandle& h, const char* op, const uint8_t* report) {
    LogRecord log;
    log.op = op;
    log.pid = ::GetCurrentProcessId();
    log.lun = h.device.lun;
    log.request.assign(report, report + kReportSize);
    appendLog(h.device.folder, log);
}

// Hands the drive's answer reports to every open HID handle of the drive.
void deliver(const std::wstring& folder, const std::vector<std::vector<uint8_t>>& reports) {
    HidTable& t = table();
    bool logged = false;
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto& entry : t.handles) {
        HidHandle& h = entry.second;
        if (!samePath(h.device.folder, folder)) continue;
        for (const auto& report : reports) {
            if (!logged) logReport(h, "hid-in", report.data());
            h.input.push_back(report);
            while (h.input.size() > h.buffers) h.input.pop_front();  // the ring drops its oldest
        }
        logged = true;
        serveReads(h);
    }
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

std::vector<uint8_t> statusReport(uint16_t opcode, uint16_t status, uint32_t transferred) {
    std::vector<uint8_t> report(kReportSize, 0);
    report[3] = uint8_t(opcode);
    report[4] = uint8_t(opcode >> 8);
    report[7] = uint8_t(status);
    report[8] = uint8_t(status >> 8);
    putLe32(&report[9], transferred);
    return report;
}

// Runs a complete command (header report plus the data it sent) and answers.
// False with `error` when the drive's transport failed.
bool runCommand(const HidHandle& h, const std::vector<uint8_t>& command, std::vector<uint8_t>& data, DWORD& error) {
    const uint8_t* header = command.data() + 1;
    const uint16_t opcode = le16(header);
    const uint32_t length = le32(header + 2);
    const bool fromDrive = header[14] == 1;
    const uint32_t dataReports = (length + kPayload - 1) / kPayload;

    if (takeFault(h.device.folder, "hid:unplug")) {
        Simulator(h.root).unplug(h.drive);
        return true;
    }
    const bool silent = takeFault(h.device.folder, "hid:silent");
    const bool shortAnswer = takeFault(h.device.folder, "hid:short");

    DriveState state;
    bool known = false;
    {
        NamedLock lock(driveLockKey(h.device.folder));
        known = loadDriveState(h.device.folder, state);
    }
    if (!known) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }

    std::vector<std::vector<uint8_t>> answer;
    uint16_t status = 0;
    uint32_t transferred = 0;
    bool leavesBus = false;
    if (std::memcmp(header + 10, vorn::VEX_PRIVATE_SIGNATURE, vorn::VEX_PRIVATE_SIGNATURE_LEN) != 0 ||
        le32(header + 6) != dataReports) {
        status = 0x0520;  // illegal request, invalid command
    } else {
        ScsiRequest q;
        q.cdb[0] = 0xFF;
        q.cdb[1] = uint8_t(opcode);
        q.cdb[2] = uint8_t(opcode >> 8);
        if (state.identity.model == Model::Classic) {
            std::memcpy(q.cdb + 3, header + 16, 7);
            std::memcpy(q.cdb + 10, vorn::VEX_PRIVATE_SIGNATURE, vorn::VEX_PRIVATE_SIGNATURE_LEN);
            q.cdbLength = uint8_t(vorn::VEX_SCSI_CDB_LENGTH);
        } else {
            std::memcpy(q.cdb + 3, header + 16, 9);
            q.cdbLength = uint8_t(vorn::Q7_SCSI_CDB_LENGTH);
        }
        data.resize(length, 0);
        q.direction = length == 0 ? kDataNone : fromDrive ? kDataIn : kDataOut;
        q.data = length ? data.data() : nullptr;
        q.dataLength = length;
        LogRecord log;
        log.op = "hid";
        log.inLength = kReportSize;
        log.request = command;
        ScsiResult r = executeScsi(h.device, q, log);
        if (!r.delivered) {
            if (r.error == ERROR_SEM_TIMEOUT) return true;  // the drive does not answer
            error = r.error;
            return false;
        }
        if (r.status != kStatusGood) status = uint16_t(((r.sense[2] & 0x0F) << 8) | r.sense[12]);
        transferred = r.transferred;
        leavesBus = r.leavesBus;
    }
    if (fromDrive) {
        // The drive sends every data report the header announced; what it did
        // not transfer stays zero.
        for (uint32_t i = 0; i < dataReports; ++i) {
            std::vector<uint8_t> report(kReportSize, 0);
            const uint32_t offset = i * kPayload;
            const uint32_t n = length - offset < kPayload ? length - offset : kPayload;
            if (transferred > offset)
                std::memcpy(&report[1], data.data() + offset, transferred - offset < n ? transferred - offset : n);
            answer.push_back(report);
        }
    }
    answer.push_back(statusReport(opcode, status, transferred));
    if (shortAnswer) answer.pop_back();
    if (!silent) deliver(h.device.folder, answer);
    // A detach/attach command: the drive leaves once it has answered.
    if (leavesBus) startReenumeration(h.root, h.drive);
    return true;
}

}  // namespace

namespace simhid {

void opened(HANDLE handle, const wchar_t* path) {
    if (!path || std::wcslen(path) < 4) return;
    const std::wstring root = simRoot();
    const Bus bus = buildBus(root, windowsFlavour());
    const DevInterface* face = nullptr;
    for (const DevInterface& i : bus.interfaces)
        if (_wcsicmp(i.classGuid.c_str(), kGuidHid) == 0 && i.path.size() > 4 &&
            _wcsicmp(i.path.c_str() + 4, path + 4) == 0)
            face = &i;
    if (!face) return;
    HidHandle h;
    h.root = root;
    h.drive = face->drive;
    h.device.folder = driveFolder(root, face->drive);
    h.device.lun = 0;
    LunInfo info;
    uint32_t generation = 0;
    if (queryLun(h.device.folder, 0, generation, info)) h.device.generation = generation;
    HidTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.handles[handle] = h;
    ++t.counts[upper(h.drive)].opened;
}

void closed(HANDLE handle) {
    HidTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handles.find(handle);
    if (it == t.handles.end()) return;
    abortReads(it->second, ERROR_OPERATION_ABORTED, 0);
    ++t.counts[upper(it->second.drive)].closed;
    t.handles.erase(it);
}

}  // namespace simhid

namespace sim {

HidHandleCounts hidHandleCounts(const std::wstring& driveId) {
    HidTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.counts.find(upper(driveId));
    return it == t.counts.end() ? HidHandleCounts() : it->second;
}

}  // namespace sim

namespace sysdev {

BOOLEAN HidD_GetNumInputBuffers(HANDLE hidDeviceObject, PULONG numberBuffers) {
    HidHandle h;
    if (!findHandle(hidDeviceObject, h)) return ::HidD_GetNumInputBuffers(hidDeviceObject, numberBuffers);
    if (!numberBuffers) return fail(ERROR_INVALID_PARAMETER);
    if (!isPresent(h.device)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    if (takeFault(h.device.folder, "hid:buffers")) return fail(ERROR_GEN_FAILURE);
    *numberBuffers = h.buffers;
    return TRUE;
}

BOOLEAN HidD_SetNumInputBuffers(HANDLE hidDeviceObject, ULONG numberBuffers) {
    HidHandle h;
    if (!findHandle(hidDeviceObject, h)) return ::HidD_SetNumInputBuffers(hidDeviceObject, numberBuffers);
    if (!isPresent(h.device)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    if (numberBuffers < kMinBuffers || numberBuffers > kMaxBuffers) return fail(ERROR_INVALID_PARAMETER);
    if (takeFault(h.device.folder, "hid:buffers")) return fail(ERROR_GEN_FAILURE);
    HidTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handles.find(hidDeviceObject);
    if (it == t.handles.end()) return fail(ERROR_INVALID_HANDLE);
    it->second.buffers = numberBuffers;
    while (it->second.input.size() > numberBuffers) it->second.input.pop_front();
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped) {
    HidHandle h;
    if (!findHandle(file, h)) return ::WriteFile(file, buffer, numberOfBytesToWrite, numberOfBytesWritten, overlapped);
    if (numberOfBytesWritten) *numberOfBytesWritten = 0;
    if (!buffer || numberOfBytesToWrite != kReportSize) return fail(ERROR_INVALID_PARAMETER);
    if (!isPresent(h.device)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    const uint8_t* report = static_cast<const uint8_t*>(buffer);
    logReport(h, "hid-out", report);

    const std::wstring key = upper(h.device.folder);
    std::vector<uint8_t> command;
    std::vector<uint8_t> data;
    {
        HidTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        Protocol& p = t.protocols[key];
        if (p.collecting && p.generation != h.device.generation) p = Protocol();
        if (p.collecting) {
            p.data.insert(p.data.end(), report + 1, report + kReportSize);
            if (--p.reportsLeft > 0) {
                if (numberOfBytesWritten) *numberOfBytesWritten = kReportSize;
                return TRUE;
            }
            command.swap(p.command);
            data.swap(p.data);
            t.protocols.erase(key);
        } else {
            const uint8_t* header = report + 1;
            const uint32_t length = le32(header + 2);
            const uint32_t reports = (length + kPayload - 1) / kPayload;
            command.assign(report, report + kReportSize);
            if (header[14] != 1 && length > 0) {
                p.collecting = true;
                p.generation = h.device.generation;
                p.command = command;
                p.data.clear();
                p.reportsLeft = reports;
                if (numberOfBytesWritten) *numberOfBytesWritten = kReportSize;
                return TRUE;
            }
            t.protocols.erase(key);
        }
    }
    DWORD error = 0;
    if (!runCommand(h, command, data, error)) return fail(error);
    if (numberOfBytesWritten) *numberOfBytesWritten = kReportSize;
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped) {
    HidHandle h;
    if (!findHandle(file, h)) return ::ReadFile(file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped);
    if (numberOfBytesRead) *numberOfBytesRead = 0;
    if (!buffer || numberOfBytesToRead < kReportSize) return fail(ERROR_INVALID_USER_BUFFER);
    // Blocks until a report arrives, as a synchronous read of a HID interface does.
    for (;;) {
        {
            HidTable& t = table();
            std::lock_guard<std::mutex> guard(t.lock);
            auto it = t.handles.find(file);
            if (it == t.handles.end()) return fail(ERROR_INVALID_HANDLE);
            DWORD count = 0;
            if (fill(it->second, static_cast<uint8_t*>(buffer), numberOfBytesToRead, count)) {
                if (numberOfBytesRead) *numberOfBytesRead = count;
                return TRUE;
            }
        }
        if (!isPresent(h.device)) return fail(ERROR_DEVICE_NOT_CONNECTED);
        ::Sleep(10);
    }
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
    HidHandle h;
    if (!findHandle(file, h)) return ::ReadFileEx(file, buffer, numberOfBytesToRead, overlapped, completionRoutine);
    if (!buffer || !overlapped || !completionRoutine) return fail(ERROR_INVALID_PARAMETER);
    if (numberOfBytesToRead < kReportSize) return fail(ERROR_INVALID_USER_BUFFER);
    if (!isPresent(h.device)) return fail(ERROR_DEVICE_NOT_CONNECTED);
    PendingRead read;
    read.threadId = ::GetCurrentThreadId();
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &read.thread, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return fail(::GetLastError());
    read.buffer = static_cast<uint8_t*>(buffer);
    read.length = numberOfBytesToRead;
    read.overlapped = overlapped;
    read.routine = completionRoutine;
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;

    HidTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handles.find(file);
    if (it == t.handles.end()) {
        ::CloseHandle(read.thread);
        return fail(ERROR_INVALID_HANDLE);
    }
    it->second.reads.push_back(read);
    serveReads(it->second);
    startWatcher(t);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CancelIo(HANDLE file) {
    HidTable& t = table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.handles.find(file);
        if (it != t.handles.end()) {
            abortReads(it->second, ERROR_OPERATION_ABORTED, ::GetCurrentThreadId());
            return TRUE;
        }
    }
    return ::CancelIo(file);
}

}  // namespace sysdev
