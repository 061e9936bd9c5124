/*
 * Answers standard SCSI commands for a simulated drive, with DriveContext as the state a command
 * reads and changes. execute() looks up the addressed LUN, may report a pending unit attention,
 * and dispatches on the operation code; the handlers build their answers with reply(),
 * checkCondition() and phaseError(). Medium commands pass mediumCheck(), whose not-ready countdown
 * and one-time attention advance with the commands received, not with time. Blocks are kept in
 * image.bin in the drive's folder, while changes to power or faults only raise flags for the
 * caller to save.
 */
#include "Firmware.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// INQUIRY text fields have a fixed width: longer text is cut, shorter text filled with spaces, so
// "AB" at width 4 gains two spaces.
std::string padded(const std::string& text, size_t width) {
    std::string out = text.substr(0, std::min(text.size(), width));
    out.resize(width, ' ');
    return out;
}

// Classic firmware answers with the revision of its firmware text.
std::string revisionOf(const Identity& id) {
    return id.revision.empty() ? id.firmware : id.revision;
}

}  // namespace

bool DriveContext::readImage(uint64_t offset, uint8_t* data, uint32_t length) {
    // Cleared first because ReadFile at or across the end of the file succeeds with fewer bytes
    // than asked and leaves the rest of the buffer untouched.
    std::memset(data, 0, length);
    std::wstring path = folder + L"\\image.bin";
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD got = 0;
    BOOL ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, data, length, &got, nullptr);
    CloseHandle(file);
    return ok != FALSE;  // beyond the end of the file the image reads as zeros
}

// OPEN_ALWAYS creates the image on the first write, and a write past its end lengthens the file. A
// short write counts as failure.
bool DriveContext::writeImage(uint64_t offset, const uint8_t* data, uint32_t length) {
    std::wstring path = folder + L"\\image.bin";
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    DWORD written = 0;
    BOOL ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, data, length, &written, nullptr) &&
              written == length;
    CloseHandle(file);
    return ok != FALSE;
}

void setSense(ScsiResult& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    std::memset(r.sense, 0, sizeof r.sense);
    r.sense[0] = 0x70;  // current error, fixed format
    r.sense[2] = key;
    // The additional sense length counts the bytes after byte 7, hence the total less 8.
    r.sense[7] = kSenseLength - 8;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    r.senseLength = kSenseLength;
}

// Leaves delivered untouched, since the drive did answer; transferred is cleared so that no reply
// data is reported beside the sense data.
void checkCondition(ScsiResult& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    r.status = kStatusCheckCondition;
    r.transferred = 0;
    setSense(r, key, asc, ascq);
}

void phaseError(ScsiResult& r) {
    r.delivered = false;
    r.error = ERROR_IO_DEVICE;
    r.transferred = 0;
}

// The smallest of three limits wins: a 36-byte reply with allocation length 255 and a 20-byte host
// buffer sends 20. Having nothing to send is a success in either direction, but data for a request
// that is not data-in is a phase error.
void reply(const ScsiRequest& q, ScsiResult& r, const uint8_t* data, uint32_t length, uint32_t allocation) {
    uint32_t n = std::min(std::min(length, allocation), q.dataLength);
    if (n > 0 && q.direction != kDataIn) {
        phaseError(r);
        return;
    }
    if (n) std::memcpy(q.data, data, n);
    r.transferred = n;
}

// With pulseNotReady at 2, the next two commands that reach the countdown in mediumCheck() fail as
// not ready, and the second raises the attention. At 0 there is no window, so the attention is
// raised here at once.
void Firmware::pulse(DriveContext& ctx, uint8_t lun) {
    LunPower* p = ctx.power.lun(lun);
    if (!p) return;
    p->notReady = ctx.state.pulseNotReady;
    p->attentionAfterWindow = true;
    if (p->notReady == 0) {
        p->attention = true;
        p->attentionAsc = 0x28;
        p->attentionAscq = 0x00;
        p->attentionAfterWindow = false;
    }
    ctx.powerChanged = true;
}

// The first hit ends the command, in this order: injected fault, not-ready window, pending
// attention, missing medium. A fault returns before the countdown, so it does not shorten the
// pulse. The call uses up what it reports, so a handler must make it only once per command.
bool Firmware::mediumCheck(DriveContext& ctx, const LunInfo& lun, bool reportAttention, ScsiResult& r) {
    for (auto& f : ctx.faults) {
        if (f.action != FaultAction::NotReady || f.remaining == 0) continue;
        if (f.remaining > 0) --f.remaining;
        ctx.faultsChanged = true;
        checkCondition(r, kSenseNotReady, 0x04, 0x01);
        return true;
    }
    LunPower* p = ctx.power.lun(lun.lun);
    if (p && p->notReady > 0) {
        // The command that takes the count to 0 is itself still answered not ready; the attention
        // waits for a later one. lun was built before windowEnded() runs, so a state change made
        // there shows from the next command on.
        if (--p->notReady == 0 && p->attentionAfterWindow) {
            p->attention = true;
            p->attentionAsc = 0x28;
            p->attentionAscq = 0x00;
            p->attentionAfterWindow = false;
            windowEnded(ctx, lun);
        }
        ctx.powerChanged = true;
        checkCondition(r, kSenseNotReady, 0x04, 0x01);
        return true;
    }
    // With reportAttention false the attention stays pending: reads go on, and TEST UNIT READY or
    // REQUEST SENSE reports it later, unless execute() does so first.
    if (reportAttention && p && p->attention) {
        p->attention = false;
        ctx.powerChanged = true;
        checkCondition(r, kSenseUnitAttention, p->attentionAsc, p->attentionAscq);
        return true;
    }
    if (!lun.ready) {
        checkCondition(r, kSenseNotReady, 0x3A, 0x00);
        return true;
    }
    return false;
}

void Firmware::execute(DriveContext& ctx, uint8_t lunNumber, const ScsiRequest& q, ScsiResult& r) {
    // A snapshot for this command; lun below refers into it, so the vector must live until the
    // handler returns.
    std::vector<LunInfo> all = luns(ctx.state, ctx.power);
    auto it = std::find_if(all.begin(), all.end(), [&](const LunInfo& l) { return l.lun == lunNumber; });
    if (it == all.end()) {
        checkCondition(r, kSenseIllegalRequest, 0x25, 0x00);
        return;
    }
    const LunInfo& lun = *it;
    uint8_t op = q.cdb[0];
    // In this mode other commands report a pending attention too, once, as the flag is cleared
    // with the report. INQUIRY (0x12) and vendor blocks (0xFF) go past this check, and REQUEST
    // SENSE (0x03) returns the attention as data instead.
    if (ctx.state.attentionMode == AttentionMode::All && op != 0x12 && op != 0x03 && op != 0xFF) {
        LunPower* p = ctx.power.lun(lun.lun);
        if (p && p->attention) {
            p->attention = false;
            ctx.powerChanged = true;
            checkCondition(r, kSenseUnitAttention, p->attentionAsc, p->attentionAscq);
            return;
        }
    }
    switch (op) {
        case 0x00:  // TEST UNIT READY
            mediumCheck(ctx, lun, true, r);
            return;
        case 0x03:
            requestSense(ctx, lun, q, r);
            return;
        case 0x12:
            inquiry(ctx, lun, q, r);
            return;
        case 0x25: {  // READ CAPACITY(10)
            if (mediumCheck(ctx, lun, false, r)) return;
            uint8_t data[8];
            // The reply holds the address of the last block, not the count: 1000 blocks give 999.
            // For 0 blocks the test avoids a wrap to 0xFFFFFFFF.
            putBe32(data, lun.blocks ? lun.blocks - 1 : 0);
            putBe32(data + 4, lun.blockSize);
            reply(q, r, data, sizeof data, sizeof data);
            return;
        }
        case 0x1A:
        case 0x5A:
            modeSense(ctx, lun, q, r);
            return;
        case 0xA3: {
            // Several commands share 0xA3; the low five bits of byte 1 hold the service action
            // that tells them apart, and only 0x05 is accepted.
            if ((q.cdb[1] & 0x1F) != 0x05) {
                checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
                return;
            }
            std::vector<uint8_t> data;
            if (!identifyingInformation(ctx, data)) {
                checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
                return;
            }
            reply(q, r, data.data(), (uint32_t)data.size(), be32(q.cdb + 6));
            return;
        }
        case 0x28:
        case 0x2A:
            readWrite(ctx, lun, q, r);
            return;
        case 0x3B:
            writeBuffer(ctx, lun, q, r);
            return;
        case 0xFF:
            vendorCommand(ctx, lun, q, r);
            return;
        default:
            checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
            return;
    }
}

void Firmware::inquiry(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& q, ScsiResult& r) {
    const Identity& id = ctx.state.identity;
    uint32_t allocation = (uint32_t(q.cdb[3]) << 8) | q.cdb[4];
    uint8_t data[96] = {};
    data[0] = lun.peripheralType;
    if (q.cdb[1] & 0x01) {  // vital product data
        uint32_t length = 4;
        // Page 0x00 lists the supported pages, so a page added below also needs an entry and a
        // higher count and length here.
        if (q.cdb[2] == 0x00) {
            data[3] = 2;
            data[4] = 0x00;
            data[5] = 0x80;
            length = 6;
        } else if (q.cdb[2] == 0x80) {
            // The cut to 64 characters keeps the page inside the buffer: 4 + 64 = 68 of 96 bytes.
            std::string serial = id.serial.substr(0, 64);
            data[1] = 0x80;
            data[3] = (uint8_t)serial.size();
            std::memcpy(data + 4, serial.data(), serial.size());
            length = 4 + (uint32_t)serial.size();
        } else {
            checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
            return;
        }
        reply(q, r, data, length, allocation);
        return;
    }
    if (q.cdb[2] != 0) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return;
    }
    data[1] = 0x80;  // removable medium
    data[2] = 0x02;
    data[3] = 0x02;
    // Additional length: the bytes after byte 4, which is 31 of 36. The text fills the last 28 of
    // them, 8 + 16 + 4, from byte 8.
    data[4] = 36 - 5;
    std::string text = padded(id.vendor, 8) + padded(id.product, 16) + padded(revisionOf(id), 4);
    std::memcpy(data + 8, text.data(), text.size());
    reply(q, r, data, 36, allocation);
}

void Firmware::requestSense(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& q, ScsiResult& r) {
    // A separate result, because REQUEST SENSE itself succeeds: a condition that would fail
    // another command travels as reply data. Fetching it uses it up, be it a fault, a step of the
    // window or the attention.
    ScsiResult condition;
    if (!mediumCheck(ctx, lun, true, condition)) setSense(condition, kSenseNoSense, 0, 0);
    reply(q, r, condition.sense, kSenseLength, q.cdb[4]);
}

void Firmware::modeSense(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& q, ScsiResult& r) {
    bool ten = q.cdb[0] == 0x5A;
    uint8_t page = q.cdb[2] & 0x3F;
    uint8_t control = q.cdb[2] >> 6;
    uint32_t allocation = ten ? be16(q.cdb + 7) : q.cdb[4];
    if (control == 3) {
        checkCondition(r, kSenseIllegalRequest, 0x39, 0x00);  // saving parameters not supported
        return;
    }
    bool disk = lun.peripheralType == 0;
    // Unsupported pages are refused before mediumCheck(), so they use up no fault or window step.
    // A LUN that is not a disk answers only page 0x3F, and with the header alone.
    if (!((page == 0x05 && disk) || page == 0x3F)) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return;
    }
    if (mediumCheck(ctx, lun, false, r)) return;
    std::vector<uint8_t> pages;
    if (disk) {
        const Geometry& g = ctx.state.geometry;
        uint8_t heads = g.heads ? g.heads : 255;
        uint8_t spt = g.sectorsPerTrack ? g.sectorsPerTrack : 63;
        // Without a set value the cylinders follow from the LUN's size: 2048000 blocks / (255 *
        // 63) gives 127. The cap keeps this result within the 16-bit field.
        uint32_t cylinders = g.cylindersSet ? g.cylinders : std::min<uint32_t>(0xFFFF, lun.blocks / (heads * spt));
        uint8_t p[32] = {};
        p[0] = 0x05;
        p[1] = 0x1E;
        if (control != 1) {  // changeable values: none
            putBe16(p + 2, 0x1388);
            p[4] = heads;
            p[5] = spt;
            putBe16(p + 6, 512);
            putBe16(p + 8, (uint16_t)cylinders);
        }
        pages.assign(p, p + sizeof p);
    }
    std::vector<uint8_t> data(ten ? 8 : 4, 0);
    uint8_t deviceSpecific = lun.writeProtected ? 0x80 : 0x00;
    data.insert(data.end(), pages.begin(), pages.end());
    if (ten) {
        // The length field does not count itself: with the 32-byte page the 10-byte command
        // returns 40 bytes and says 38, the 6-byte one returns 36 and says 35.
        putBe16(&data[0], (uint16_t)(data.size() - 2));
        data[3] = deviceSpecific;
    } else {
        data[0] = (uint8_t)(data.size() - 1);
        data[2] = deviceSpecific;
    }
    reply(q, r, data.data(), (uint32_t)data.size(), allocation);
}

void Firmware::readWrite(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& q, ScsiResult& r) {
    bool write = q.cdb[0] == 0x2A;
    if (write && lun.peripheralType == 5) {
        checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
        return;
    }
    if (mediumCheck(ctx, lun, false, r)) return;
    uint32_t lba = be32(q.cdb + 2);
    uint32_t count = be16(q.cdb + 7);
    // Added in 64 bits, because an address near 0xFFFFFFFF plus the count would wrap in 32 bits
    // and pass the test.
    if (uint64_t(lba) + count > lun.blocks) {
        checkCondition(r, kSenseIllegalRequest, 0x21, 0x00);
        return;
    }
    if (write && lun.writeProtected) {
        checkCondition(r, kSenseDataProtect, 0x27, 0x00);
        return;
    }
    uint64_t bytes = uint64_t(count) * lun.blockSize;
    // A block count of 0 is valid and moves nothing, but the range and write-protect checks above
    // still apply to it.
    if (bytes == 0) return;
    // Unlike reply(), a block transfer is not shortened: the host's buffer must hold all of it, or
    // the image functions would run past its end.
    if (bytes > q.dataLength || q.direction != (write ? kDataOut : kDataIn)) {
        phaseError(r);
        return;
    }
    // lun.offset is where the LUN starts in the image: with 512-byte blocks, block 10 lies 5120
    // bytes after it.
    uint64_t offset = lun.offset + uint64_t(lba) * lun.blockSize;
    bool ok = write ? ctx.writeImage(offset, q.data, (uint32_t)bytes) : ctx.readImage(offset, q.data, (uint32_t)bytes);
    if (!ok) {
        checkCondition(r, kSenseMediumError, write ? 0x0C : 0x11, 0x00);  // write or unrecovered read error
        return;
    }
    r.transferred = (uint32_t)bytes;
}

void Firmware::vendorCommand(DriveContext&, const LunInfo&, const ScsiRequest&, ScsiResult& r) {
    checkCondition(r, kSenseIllegalRequest, 0x20, 0x00);
}

// The operation code is known but no form of it is accepted, hence 0x24 (invalid field) where
// vendorCommand() answers 0x20 (invalid operation code).
void Firmware::writeBuffer(DriveContext&, const LunInfo&, const ScsiRequest&, ScsiResult& r) {
    checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
}

}  // namespace sim
