// The seam's simulator backend. Volumes of simulated drives ("\\.\X:" and the
// root "X:\" of their letters), the stand-in of the maker's Windows 98 driver
// ("\\.\QHSIM98-<drive id>") and the host controllers, hubs and HID
// interfaces of the simulated bus (SysDevSimPnp.cpp) are served by the
// simulator; every other path and handle goes to the system. Handles of
// simulated devices are real event handles of this process, recorded in a
// table, so they never collide with the system's handles.

#include "SimHid.h"
#include "SimPnpHandles.h"

#include "sysdev/SysDev.h"

#include "sim/Engine.h"
#include "sim/Letters.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <errno.h>
#include <io.h>

#include <cstring>
#include <map>
#include <mutex>

namespace {

using namespace sim;

// Answers Win32 file, device and drive-letter calls for simulated drives and passes the rest to
// the system. An open resolves its path to a drive, checks that the drive is there and records a
// SimHandle under a new event handle. Later calls look the handle up and work on a copy of that
// record, according to its kind, so the table's mutex is not held while the engine runs a request.
// The PnP side is asked first on close and control calls. Handles must come back through this
// CloseHandle, which drops the volume lock and the table entry.
enum class Kind { Volume, Root, Win98 };

// What later calls need to know about an open simulated handle. The device reference keeps the
// generation that queryLun reported at opening, and access keeps the rights asked for, since
// pass-through and flush check them again. The locked flag mirrors a successful lock, so that
// closing can release it.
struct SimHandle {
    Kind kind = Kind::Volume;
    DeviceRef device;
    DWORD access = 0;
    bool locked = false;
};

struct HandleTable {
    std::mutex lock;
    std::map<HANDLE, SimHandle> handles;
};

HandleTable& table() {
    static HandleTable t;
    return t;
}

// Hands out a copy, so the caller works without the mutex. Changes to the copy don't reach the
// table, which is why the lock flag has its own setter.
bool findHandle(HANDLE h, SimHandle& out) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handles.find(h);
    if (it == t.handles.end()) return false;
    out = it->second;
    return true;
}

// Does nothing when the handle has been closed in the meantime, so no entry is created by
// accident.
void setLocked(HANDLE h, bool locked) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handles.find(h);
    if (it != t.handles.end()) it->second.locked = locked;
}

// The event is never signalled or waited on here; it only supplies a value that the system gives
// to nothing else while it is open. On failure the last error is the one CreateEventW left.
HANDLE newHandle(const SimHandle& s) {
    HANDLE h = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!h) return INVALID_HANDLE_VALUE;
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.handles[h] = s;
    return h;
}

// Names the holder of a volume lock. Handle values repeat between processes, so the process id
// goes in front: handle 0x1A4 in process 1200 gives "1200:420". Lock, flush and unlock must all
// build the name from the same handle.
std::string ownerName(HANDLE h) {
    return std::to_string(GetCurrentProcessId()) + ":" + std::to_string((unsigned long)(ULONG_PTR)h);
}

wchar_t upperLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
}
bool isLetter(wchar_t c) {
    return upperLetter(c) >= L'A' && upperLetter(c) <= L'Z';
}

// "\\.\X:" or "\\?\X:"
bool rawVolumePath(const wchar_t* p, wchar_t& letter) {
    // The length is checked first, which makes the fixed indexes below valid. It also refuses
    // "\\.\X:\" with its trailing backslash, which has seven characters.
    if (!p || std::wcslen(p) != 6) return false;
    if (p[0] != L'\\' || p[1] != L'\\' || (p[2] != L'.' && p[2] != L'?') || p[3] != L'\\' || !isLetter(p[4]) ||
        p[5] != L':')
        return false;
    letter = upperLetter(p[4]);
    return true;
}

// "X:", "X:\" or "X:/"
bool rootPath(const wchar_t* p, wchar_t& letter) {
    if (!p || !isLetter(p[0]) || p[1] != L':') return false;
    // Reads p[3] only after p[2] proved to be a slash, so it never runs past the terminator. "E:"
    // and "E:\" pass, "E:\dir" does not.
    if (p[2] != 0 && !((p[2] == L'\\' || p[2] == L'/') && p[3] == 0)) return false;
    letter = upperLetter(p[0]);
    return true;
}

// Any path that starts with "X:"
bool pathLetter(const wchar_t* p, wchar_t& letter) {
    if (!p || !isLetter(p[0]) || p[1] != L':') return false;
    letter = upperLetter(p[0]);
    return true;
}

const wchar_t kWin98Prefix[] = L"\\\\.\\QHSIM98-";

enum class Owner { None, Ours, Foreign };

// Fills owner only when the result is Ours or Foreign. None means that the letter is not simulated
// and the system should answer; Foreign means that it belongs to another simulator root and must
// look absent here.
Owner ownerOf(wchar_t letter, LetterOwner& owner) {
    if (!letterOwner(letter, owner)) return Owner::None;
    return samePath(owner.root, simRoot()) ? Owner::Ours : Owner::Foreign;
}

// Simulated letters of this root and of others.
void simulatedMasks(DWORD& ours, DWORD& foreign) {
    // Bit 0 stands for A, so E: is 0x10. A letter whose owner can no longer be found when it is
    // looked up lands in neither mask.
    DWORD mask = simulatedLetters();
    ours = foreign = 0;
    for (int i = 0; i < 26; ++i) {
        LetterOwner owner;
        if (!(mask & (1u << i))) continue;
        Owner who = ownerOf(wchar_t(L'A' + i), owner);
        if (who == Owner::Ours) ours |= 1u << i;
        if (who == Owner::Foreign) foreign |= 1u << i;
    }
}

// A command made the drive leave the bus: it goes once the request is done.
void reenumerateLater(const DeviceRef& device) {
    // Recovers the root and the drive id from the folder, the only place the device reference is
    // read for them. A folder that can't be split is silently ignored.
    std::wstring root, id;
    if (splitDriveFolder(device.folder, root, id)) startReenumeration(root, id);
}

BOOL fail(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

HANDLE failHandle(DWORD error) {
    ::SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Rights that touch volume data. An open with access 0, as used for queries, contains none of them
// and so passes the administrator check.
const DWORD kDataAccess = GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | FILE_READ_DATA | FILE_WRITE_DATA;

// Either generic or specific rights count for each half, so GENERIC_READ with FILE_WRITE_DATA is
// enough, while GENERIC_READ alone is not.
bool readAndWrite(DWORD access) {
    return (access & GENERIC_ALL) ||
           ((access & (GENERIC_READ | FILE_READ_DATA)) && (access & (GENERIC_WRITE | FILE_WRITE_DATA)));
}

bool writable(DWORD access) {
    return (access & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
}

// IOCTL_SCSI_PASS_THROUGH(_DIRECT) on a simulated volume.
BOOL passThrough(const SimHandle& s, bool direct, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                 LPDWORD returned) {
    if (!readAndWrite(s.access)) return fail(ERROR_ACCESS_DENIED);
    // The output buffer is required even for commands that send data, because the updated header
    // is written back to it.
    if (!in || inLen < sizeof(SCSI_PASS_THROUGH_DIRECT) || !out || outLen < sizeof(SCSI_PASS_THROUGH_DIRECT))
        return fail(ERROR_INVALID_PARAMETER);
    // The two structures share their layout on 32-bit Windows; DataBuffer
    // and DataBufferOffset are the same field.
    SCSI_PASS_THROUGH_DIRECT header;
    std::memcpy(&header, in, sizeof header);
    // The limit of 16 is the size of the header's Cdb array and keeps the copy below within
    // bounds.
    if (header.Length != sizeof header || header.CdbLength == 0 || header.CdbLength > 16 || header.DataIn > 2)
        return fail(ERROR_INVALID_PARAMETER);
    // Added in 64 bits, because an offset near 4 GB plus a length would wrap in 32 bits and pass
    // the test. Sense data goes into the output buffer, hence outLen.
    if (header.SenseInfoLength && uint64_t(header.SenseInfoOffset) + header.SenseInfoLength > outLen)
        return fail(ERROR_INVALID_PARAMETER);

    ScsiRequest q;
    std::memcpy(q.cdb, header.Cdb, header.CdbLength);
    q.cdbLength = header.CdbLength;
    q.direction = header.DataIn;
    q.dataLength = header.DataTransferLength;
    if (q.dataLength) {
        if (direct) {
            q.data = static_cast<uint8_t*>(header.DataBuffer);
            if (!q.data) return fail(ERROR_INVALID_PARAMETER);
        } else {
            // In the buffered form this field is an offset from the start of the caller's buffer:
            // the input buffer for data to the drive, the output buffer otherwise. Offset 80 with
            // 512 bytes needs a buffer of at least 592.
            ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(header.DataBuffer);
            bool toDrive = q.direction == kDataOut;
            DWORD room = toDrive ? inLen : outLen;
            if (uint64_t(offset) + q.dataLength > room) return fail(ERROR_INVALID_PARAMETER);
            q.data = static_cast<uint8_t*>(toDrive ? in : out) + offset;
        }
    }

    LogRecord log;
    log.op = "scsi";
    log.ioctl = code;
    log.inLength = inLen;
    log.outLength = outLen;
    log.request.assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + (inLen < 80 ? inLen : 80));
    ScsiResult r = executeScsi(s.device, q, log);
    // Only a command that never reached the drive fails the call. One that the drive rejected
    // still returns TRUE, and the caller has to look at ScsiStatus and the sense data.
    if (!r.delivered) return fail(r.error);
    if (r.leavesBus) reenumerateLater(s.device);

    header.ScsiStatus = r.status;
    header.DataTransferLength = r.transferred;
    DWORD bytes = sizeof header;
    uint8_t senseCopied = 0;
    // Copies the smaller of the caller's room and the drive's sense data: room for 32 and 18
    // available gives 18. The length field then reports the 18, or 0 when nothing was copied.
    if (r.status != kStatusGood && header.SenseInfoLength && r.senseLength) {
        senseCopied = header.SenseInfoLength < r.senseLength ? header.SenseInfoLength : r.senseLength;
        std::memcpy(static_cast<uint8_t*>(out) + header.SenseInfoOffset, r.sense, senseCopied);
        bytes = header.SenseInfoOffset + senseCopied;
    }
    header.SenseInfoLength = senseCopied;
    // The returned size must reach the end of the data in the output buffer: offset 80 and 512
    // transferred gives 592. Direct transfers went to the caller's own buffer and don't count.
    if (!direct && q.direction == kDataIn && r.transferred) {
        DWORD end = DWORD(reinterpret_cast<ULONG_PTR>(header.DataBuffer)) + r.transferred;
        if (end > bytes) bytes = end;
    }
    std::memcpy(out, &header, sizeof header);
    if (returned) *returned = bytes;
    return TRUE;
}

// The maker's Windows 98 driver request (code 0x220000): function 0 runs a
// command block, 2 runs it with a unit number (36-byte record), 1 is the
// driver request of the readiness wait. The record's pointers are the
// caller's; the request comes back in place with the status word set.
BOOL win98Request(const SimHandle& s, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen, LPDWORD returned) {
    // The output must hold the whole input record, because all of it is copied back at the end.
    // Eight DWORDs are the minimum; the ninth exists only for function 2.
    if (!in || inLen < 32 || !out || outLen < inLen) return fail(ERROR_INVALID_PARAMETER);
    DWORD record[9] = {};
    std::memcpy(record, in, inLen < sizeof record ? inLen : sizeof record);
    DWORD function = record[0];
    DWORD* status = reinterpret_cast<DWORD*>(record[6]);
    // Sends no command block: it only reports whether the drive is still present, with status 0 if
    // so.
    if (function == 1) {
        if (!isPresent(s.device)) return fail(ERROR_DEVICE_NOT_CONNECTED);
        if (status) *status = 0;
    } else if (function == 0 || function == 2) {
        if (function == 2 && inLen < 36) return fail(ERROR_INVALID_PARAMETER);
        ScsiRequest q;
        // Longer command blocks are cut to 16 bytes, the most that is copied; a length of 0 is
        // refused.
        q.cdbLength = uint8_t(record[2] < 16 ? record[2] : 16);
        if (!record[1] || q.cdbLength == 0) return fail(ERROR_INVALID_PARAMETER);
        std::memcpy(q.cdb, reinterpret_cast<const void*>(record[1]), q.cdbLength);
        q.data = reinterpret_cast<uint8_t*>(record[3]);
        // A null data pointer turns the length into 0 and so the direction into none, whatever the
        // record says. With data, a non-zero sixth DWORD means from the drive.
        q.dataLength = q.data ? record[4] : 0;
        q.direction = q.dataLength ? (record[5] ? kDataIn : kDataOut) : kDataNone;
        LogRecord log;
        log.op = "win98";
        log.ioctl = 0x220000;
        log.inLength = inLen;
        log.outLength = outLen;
        log.request.assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + (inLen < 80 ? inLen : 80));
        ScsiResult r = executeScsi(s.device, q, log);
        if (!r.delivered) return fail(r.error);
        if (r.leavesBus) reenumerateLater(s.device);
        // The caller gets the bare SCSI status, such as 2 for a check condition; the sense bytes
        // are not passed on.
        if (status) *status = r.status == kStatusGood ? 0 : r.status;
    } else {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Runs after the status is stored, so a status word lying inside the input buffer is copied
    // too. The buffers may overlap, hence memmove.
    if (out != in) std::memmove(out, in, inLen);
    if (returned) *returned = inLen;
    return TRUE;
}

}  // namespace

namespace sysdev {

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    wchar_t letter = 0;
    LetterOwner owner;
    if (rawVolumePath(fileName, letter)) {
        // A limited user cannot open a raw volume for reading or writing.
        if ((desiredAccess & kDataAccess) && !isAdministrator(simRoot())) return failHandle(ERROR_ACCESS_DENIED);
        // With no simulated owner, neither branch below returns and the path goes on to the PnP
        // side and then to the system.
        Owner who = ownerOf(letter, owner);
        if (who == Owner::Foreign) return failHandle(ERROR_FILE_NOT_FOUND);
        if (who == Owner::Ours) {
            SimHandle s;
            s.kind = Kind::Volume;
            s.device.folder = driveFolder(owner.root, owner.drive);
            s.device.lun = owner.lun;
            s.access = desiredAccess;
            LunInfo info;
            // Also stores the drive's current generation in the device reference. Readiness is not
            // tested, so a raw volume opens without a medium, unlike the root directory.
            if (!queryLun(s.device.folder, owner.lun, s.device.generation, info))
                return failHandle(ERROR_FILE_NOT_FOUND);
            return newHandle(s);
        }
    } else if (rootPath(fileName, letter)) {
        Owner who = ownerOf(letter, owner);
        if (who == Owner::Foreign) return failHandle(ERROR_PATH_NOT_FOUND);
        // Windows opens a directory only with this flag; without it the call is left to the
        // system.
        if (who == Owner::Ours && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
            SimHandle s;
            s.kind = Kind::Root;
            s.device.folder = driveFolder(owner.root, owner.drive);
            s.device.lun = owner.lun;
            s.access = desiredAccess;
            LunInfo info;
            if (!queryLun(s.device.folder, owner.lun, s.device.generation, info))
                return failHandle(ERROR_PATH_NOT_FOUND);
            if (!info.ready) return failHandle(ERROR_NOT_READY);
            return newHandle(s);
        }
    } else if (fileName && _wcsnicmp(fileName, kWin98Prefix, wcslen(kWin98Prefix)) == 0) {
        // The text after the prefix is the drive id, always looked up under this process's root
        // and at unit 0.
        SimHandle s;
        s.kind = Kind::Win98;
        s.device.folder = driveFolder(simRoot(), fileName + wcslen(kWin98Prefix));
        s.access = desiredAccess;
        LunInfo info;
        if (!queryLun(s.device.folder, 0, s.device.generation, info)) return failHandle(ERROR_FILE_NOT_FOUND);
        return newHandle(s);
    }
    HANDLE device = INVALID_HANDLE_VALUE;
    if (simpnp::openDevice(fileName, desiredAccess, device)) {
        simhid::opened(device, fileName);
        return device;
    }
    return ::CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                         flagsAndAttributes, templateFile);
}

BOOL CloseHandle(HANDLE handle) {
    SimHandle s;
    simhid::closed(handle);  // before the handle's value can be reused
    if (simpnp::closeDevice(handle)) return TRUE;
    if (!findHandle(handle, s)) return ::CloseHandle(handle);
    // Must come before the handle is closed, since the lock is held under a name made from its
    // value.
    if (s.locked) volumeOperation(s.device, VolumeOp::Unlock, ownerName(handle));
    {
        // The entry goes before the event is closed. In the other order, the system could reuse
        // the value at once and a new handle would find the old entry, or lose its own.
        HandleTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        t.handles.erase(handle);
    }
    return ::CloseHandle(handle);
}

BOOL FlushFileBuffers(HANDLE handle) {
    SimHandle s;
    if (!findHandle(handle, s)) return ::FlushFileBuffers(handle);
    if (s.kind == Kind::Win98) return fail(ERROR_INVALID_FUNCTION);
    if (!writable(s.access)) return fail(ERROR_ACCESS_DENIED);
    DWORD error = volumeOperation(s.device, VolumeOp::Flush, ownerName(handle));
    return error ? fail(error) : TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    SimHandle s;
    BOOL answer = FALSE;
    // A true result means that the PnP side owned the handle and that answer holds the outcome,
    // which may itself be a failure.
    if (simpnp::ioControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned,
                          answer))
        return answer;
    if (!findHandle(device, s))
        return ::DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned,
                                 overlapped);
    // Failing requests thus report 0 bytes. The overlapped argument plays no part for these
    // handles; the request is finished when the call returns.
    if (bytesReturned) *bytesReturned = 0;
    if (s.kind == Kind::Win98)
        return ioControlCode == 0x220000
                   ? win98Request(s, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned)
                   : fail(ERROR_INVALID_FUNCTION);
    if (s.kind != Kind::Volume) return fail(ERROR_INVALID_FUNCTION);
    switch (ioControlCode) {
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        case IOCTL_SCSI_PASS_THROUGH:
            return passThrough(s, ioControlCode == IOCTL_SCSI_PASS_THROUGH_DIRECT, ioControlCode, inBuffer,
                               inBufferSize, outBuffer, outBufferSize, bytesReturned);
        case FSCTL_LOCK_VOLUME:
        case FSCTL_UNLOCK_VOLUME:
        case FSCTL_DISMOUNT_VOLUME: {
            VolumeOp op = ioControlCode == FSCTL_LOCK_VOLUME     ? VolumeOp::Lock
                          : ioControlCode == FSCTL_UNLOCK_VOLUME ? VolumeOp::Unlock
                                                                 : VolumeOp::Dismount;
            DWORD error = volumeOperation(s.device, op, ownerName(device));
            if (error) return fail(error);
            // Recorded only after the operation succeeded. A dismount leaves the flag alone, so a
            // volume locked before it is still unlocked on close.
            if (op != VolumeOp::Dismount) setLocked(device, op == VolumeOp::Lock);
            return TRUE;
        }
        case IOCTL_DISK_UPDATE_PROPERTIES: {
            DWORD error = controlOperation(s.device, ioControlCode);
            return error ? fail(error) : TRUE;
        }
        default:
            return fail(ERROR_INVALID_FUNCTION);
    }
}

// Wine's own answer may miss a letter while other processes define drives;
// the simulated letters of this root are always there.
DWORD GetLogicalDrives() {
    DWORD ours = 0, foreign = 0;
    simulatedMasks(ours, foreign);
    // Foreign letters are removed last, so they vanish even if the system lists them: system 0x1C,
    // ours 0x20 and foreign 0x10 give 0x2C.
    return (::GetLogicalDrives() | ours) & ~foreign;
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    // Taken once, so the size and the text agree even if a drive comes or goes meanwhile. Two
    // letters need 8 characters plus a final null: the call returns 9 if the buffer is too small,
    // 8 on success.
    DWORD mask = GetLogicalDrives();
    DWORD needed = 0;
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i)) needed += 4;
    if (needed + 1 > bufferLength || !buffer) return needed + 1;
    LPWSTR p = buffer;
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i)) {
            *p++ = wchar_t(L'A' + i);
            *p++ = L':';
            *p++ = L'\\';
            *p++ = 0;
        }
    *p = 0;
    return needed;
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    wchar_t letter = 0;
    LetterOwner owner;
    if (!rootPath(rootPathName, letter)) return ::GetDriveTypeW(rootPathName);
    switch (ownerOf(letter, owner)) {
        case Owner::Foreign:
            return DRIVE_NO_ROOT_DIR;
        case Owner::Ours: {
            uint32_t generation = 0;
            LunInfo info;
            if (!queryLun(driveFolder(owner.root, owner.drive), owner.lun, generation, info)) return DRIVE_NO_ROOT_DIR;
            // Peripheral type 5 is the SCSI type of CD and DVD units. A missing medium doesn't
            // change the answer.
            return info.peripheralType == 5 ? DRIVE_CDROM : DRIVE_REMOVABLE;
        }
        case Owner::None:
            break;
    }
    return ::GetDriveTypeW(rootPathName);
}

int _waccess(const wchar_t* path, int mode) {
    wchar_t letter = 0;
    LetterOwner owner;
    if (pathLetter(path, letter)) {
        Owner who = ownerOf(letter, owner);
        if (who == Owner::Foreign) {
            errno = ENOENT;
            return -1;
        }
        if (who == Owner::Ours) {
            uint32_t generation = 0;
            LunInfo info;
            if (!queryLun(driveFolder(owner.root, owner.drive), owner.lun, generation, info)) {
                errno = ENOENT;
                return -1;
            }
            if (!info.ready) {  // a volume without medium is not ready
                errno = EACCES;
                return -1;
            }
        }
    }
    // For a present and ready simulated volume the checks above only let the call through; the
    // system still judges the path and the mode.
    return ::_waccess(path, mode);
}

}  // namespace sysdev
