#include "PageFirmware.h"

#include "Models.h"
#include "sim/PageStore.h"

#include <cstring>

namespace sim {

namespace {

// Error bits of the smart drive's page commands.
const uint8_t kVendorAsc = 0x80;
const uint32_t kIllegalPage = 0x01;
const uint32_t kWriteProtected = 0x02;     // 0x60
const uint32_t kTagNotCompatible = 0x02;   // 0x61
const uint32_t kReadProtected = 0x04;      // 0x61
const uint32_t kIncorrectPassword = 0x02;  // 0x62, 0x63
const uint32_t kAttemptsExhausted = 0x10;  // 0x62, 0x63
const uint32_t kPasswordSet = 0x02;        // 0x64, 0x65

// WH_PROBLEM_PAGE_STAT_UNKNOWN: the page store could not be read or written.
uint32_t storeProblemBit(int opcode) {
    return opcode == 0x61 || opcode == 0x62 ? 0x08 : 0x04;
}

uint16_t pageOf(const ScsiRequest& q) {
    return uint16_t(q.cdb[3] | (q.cdb[4] << 8));
}

uint32_t storedKind(const uint8_t* image) {
    return le32(image);
}

bool takeImage(const ScsiRequest& q, ScsiResult& r, const uint8_t*& image) {
    if (q.direction != kDataOut || q.data == nullptr || q.dataLength < kPageSize) {
        phaseError(r);
        return false;
    }
    image = q.data;
    return true;
}

void outOfRange(ScsiResult& r) {
    checkCondition(r, kSenseIllegalRequest, 0x21, 0x00);
}

void storeFailure(ScsiResult& r) {
    checkCondition(r, kSenseMediumError, 0x0C, 0x00);
}

// A refused smart-drive command: ILLEGAL REQUEST with ASC 0x80 and the error
// bit as ASCQ; the bit reaches the last-error register.
void refuse(DriveContext& ctx, int opcode, uint32_t bit, ScsiResult& r) {
    ctx.vendorError = (uint32_t(opcode) << 16) | bit;
    checkCondition(r, kSenseIllegalRequest, kVendorAsc, uint8_t(bit));
}

void readReply(const ScsiRequest& q, ScsiResult& r, const uint8_t* image) {
    if (q.direction != kDataIn || q.dataLength < kPageSize) {
        phaseError(r);
        return;
    }
    vendorReply(q, r, image, kPageSize);
}

// A password command's check: true when the page takes the password given in
// parameter bytes 2 to 8; a wrong one counts.
bool passwordAccepted(PageProtection& p, const std::vector<uint8_t>& expected, const uint8_t* given,
                      uint32_t maxAttempts, uint32_t& bit, bool& changed) {
    if (expected.empty()) return true;
    if (p.failedAttempts >= maxAttempts) {
        bit = kAttemptsExhausted;
        return false;
    }
    if (expected.size() != kPasswordSize || std::memcmp(expected.data(), given, kPasswordSize) != 0) {
        ++p.failedAttempts;
        changed = true;
        bit = kIncorrectPassword;
        return false;
    }
    if (p.failedAttempts != 0) {
        p.failedAttempts = 0;
        changed = true;
    }
    return true;
}

}  // namespace

bool classicPageCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    if (opcode != 0x130 && opcode != 0x131) return false;
    const uint16_t page = pageOf(q);
    if (page >= pageCount(ctx.folder, ctx.state)) {
        outOfRange(r);
        return true;
    }
    if (opcode == 0x130) {
        const uint8_t* image = nullptr;
        if (!takeImage(q, r, image)) return true;
        if (!writeStoredPage(ctx.folder, page, image)) storeFailure(r);
        r.transferred = r.status == kStatusGood ? kPageSize : 0;
        return true;
    }
    uint8_t image[kPageSize];
    if (!readStoredPage(ctx.folder, page, image)) {
        storeFailure(r);
        return true;
    }
    if (storedKind(image) != le32(q.cdb + 5)) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return true;
    }
    readReply(q, r, image);
    return true;
}

bool smartPageCommand(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    if (opcode < 0x60 || opcode > 0x65) return false;
    const uint16_t page = pageOf(q);
    const uint8_t* password = q.cdb + 5;
    if (page >= pageCount(ctx.folder, ctx.state)) {
        refuse(ctx, opcode, kIllegalPage, r);
        return true;
    }
    PageStore store = loadPageStore(ctx.folder);
    PageProtection& protection = store.pages[page];
    bool storeChanged = false;
    uint32_t bit = 0;
    uint8_t image[kPageSize];
    switch (opcode) {
        case 0x60:
        case 0x62: {
            if (opcode == 0x60 && !protection.writePassword.empty()) {
                refuse(ctx, opcode, kWriteProtected, r);
                break;
            }
            if (opcode == 0x62 && !passwordAccepted(protection, protection.writePassword, password, store.maxAttempts,
                                                    bit, storeChanged)) {
                refuse(ctx, opcode, bit, r);
                break;
            }
            const uint8_t* data = nullptr;
            if (!takeImage(q, r, data)) break;
            if (!writeStoredPage(ctx.folder, page, data)) {
                refuse(ctx, opcode, storeProblemBit(opcode), r);
                break;
            }
            r.transferred = kPageSize;
            break;
        }
        case 0x61:
        case 0x63: {
            if (opcode == 0x61 && !protection.readPassword.empty()) {
                refuse(ctx, opcode, kReadProtected, r);
                break;
            }
            if (opcode == 0x63 && !passwordAccepted(protection, protection.readPassword, password, store.maxAttempts,
                                                    bit, storeChanged)) {
                refuse(ctx, opcode, bit, r);
                break;
            }
            if (!readStoredPage(ctx.folder, page, image)) {
                refuse(ctx, opcode, storeProblemBit(opcode), r);
                break;
            }
            if (opcode == 0x61 && storedKind(image) != le32(q.cdb + 5)) {
                refuse(ctx, opcode, kTagNotCompatible, r);
                break;
            }
            readReply(q, r, image);
            break;
        }
        default: {  // 0x64 write password, 0x65 read password
            std::vector<uint8_t>& target = opcode == 0x64 ? protection.writePassword : protection.readPassword;
            if (!target.empty()) {
                refuse(ctx, opcode, kPasswordSet, r);
                break;
            }
            target.assign(password, password + kPasswordSize);
            storeChanged = true;
            break;
        }
    }
    if (storeChanged && !savePageStore(ctx.folder, store))
        refuse(ctx, opcode, storeProblemBit(opcode), r);
    return true;
}

}  // namespace sim
