// Sense data and the standard SCSI replies: TEST UNIT READY's sense bytes,
// REQUEST SENSE, INQUIRY, READ CAPACITY, MODE SENSE and REPORT IDENTIFYING
// INFORMATION (the drive's identification texts), each through the platform's
// pass-through transport, then the classic and smart-drive validators that
// read them one after another.

#include "SmartDrive.h"

#include "DeviceHandle.h"
#include "DeviceValidatorSCSI.h"
#include "PlatformFactory.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "VendorIdentity.h"

#include <cstring>

namespace fuzz {

using vorn::Q7_SECOND_VENDOR_NAME;
using vorn::VEX_PRODUCT_NAME;
using vorn::VEX_VENDOR_SHORT;

namespace {

// Builds a fixed-width SCSI text field: the text is cut at field bytes or padded with spaces, and
// no terminator is added. "Q7 KEEPER" in a field of 16 gives its 9 characters and 7 spaces.
Bytes text(const char* t, std::size_t field) {
    Bytes b(field, ' ');
    for (std::size_t i = 0; i < field && t[i] != 0; ++i) b[i] = static_cast<unsigned char>(t[i]);
    return b;
}

// Bytes that would fall past the end of b are dropped, so b keeps its size.
void place(Bytes& b, std::size_t at, const Bytes& what) {
    for (std::size_t i = 0; i < what.size() && at + i < b.size(); ++i) b[at + i] = what[i];
}

// The standard commands answered from mutated replies; vendor blocks as the
// smart drive answers them.
class StandardDrive : public SmartDrive {
public:
    // Each reply starts as a hand-built seed and is stored after mutate. The pairs passed along
    // match the offset and width of the reply's length field: {7, 1} is byte 7 of the sense data,
    // where 10 counts the bytes after the first 8 of 18.
    StandardDrive(Prng& rng, bool classic) : SmartDrive(rng), m_rng(rng) {
        Bytes inq(96, 0);
        place(inq, 8, text(classic ? VEX_VENDOR_SHORT : Q7_SECOND_VENDOR_NAME, 8));
        place(inq, 16, classic ? text(VEX_PRODUCT_NAME, 16) : text("Q7 KEEPER", 16));
        place(inq, 32, text(classic ? "4.30" : "2.10", 4));
        inquiry = mutate(rng, inq, {{4, 1}});
        // Four texts at 4, 14, 24 and 41, each followed by a zero: 4 + 9 = 13, 14 + 9 = 23, 24 +
        // 16 = 40, and the zero fill from 45 ends the last. A longer field would run into its
        // neighbour.
        Bytes id(255, 0);
        place(id, 4, text(classic ? VEX_VENDOR_SHORT : "Q7 2 ID", 9));
        place(id, 14, text(VEX_PRODUCT_NAME, 9));
        place(id, 24, text("SERIAL0123456789", 16));
        place(id, 41, text("4.30", 4));
        id[13] = id[23] = id[40] = 0;
        reportId = mutate(rng, id, {{0, 4}});
        Bytes s(18, 0);
        s[0] = 0x70;
        s[7] = 10;
        requestSense = mutate(rng, s, {{7, 1}});
        // Both numbers are big-endian: last block 0x00003C00 = 15360 and block size 0x00000200 =
        // 512, so 15361 blocks or 7864832 bytes.
        Bytes cap(8, 0);
        cap[2] = 0x3C;
        cap[6] = 2;
        capacity = mutate(rng, cap);
        // The length in bytes 0 and 1 does not count itself: 38 - 2 = 36.
        Bytes mode(38, 0);
        mode[1] = 36;
        mode[12] = 64;
        mode[13] = 32;
        mode[17] = 0x80;
        modeSense = mutate(rng, mode, {{0, 2}});
        // Fixed-format sense keeps its key in byte 2: 2 is NOT READY, 6 is UNIT ATTENTION.
        Bytes sense(32, 0);
        sense[0] = 0x70;
        sense[2] = rng.oneIn(2) ? 2 : 6;
        senseBytes = mutate(rng, sense, {}, 32);
        unitNotReady = rng.oneIn(40);
        // Sense that does not say NOT READY makes the poll wait and ask again.
        if (unitNotReady && !rng.oneIn(20)) senseBytes.resize(32, 0), senseBytes[2] = 2;
    }

    // Only the opcode selects the reply; one that is not listed fails with status 2 (CHECK
    // CONDITION) and senseBytes. The random failure at the end leaves reply.data filled, so a
    // failed status can arrive together with data.
    ScsiReply answer(const unsigned char* cdb, unsigned long length) override {
        if (cdb[0] == 0xFF) return SmartDrive::answer(cdb, length);
        ScsiReply reply;
        switch (cdb[0]) {
            case 0x00:  // TEST UNIT READY
                if (unitNotReady) {
                    reply.status = 2;
                    reply.sense = senseBytes;
                }
                break;
            case 0x03:
                reply.data = prefix(requestSense, length);
                break;
            case 0x12:
                reply.data = prefix(inquiry, length);
                break;
            case 0x25:
                reply.data = prefix(capacity, length);
                break;
            case 0x5A:
                reply.data = prefix(modeSense, length);
                break;
            case 0xA3:
                reply.data = prefix(reportId, length);
                break;
            default:
                reply.status = 2;
                reply.sense = senseBytes;
                break;
        }
        // A unit that is never ready costs the poll's waits: rare.
        if (cdb[0] != 0x00 && m_rng.oneIn(60)) reply.status = 2;
        return reply;
    }

    // Filled by the constructor and not changed by answer, so a repeated command is served from
    // the same bytes.
    Bytes inquiry, reportId, requestSense, capacity, modeSense, senseBytes;
    bool unitNotReady;

private:
    // Answers draw from the same generator that built the replies, so the commands sent influence
    // later draws.
    Prng& m_rng;
};

// A missing transport counts as a failed command, so callers need no separate test for it.
template <class Command>
bool run(vorn::CDeviceHandle& handle, Command& command) {
    vorn::CSCSIExec* exec = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
    return exec != nullptr && exec->execute(handle, command);
}

// One drive serves all six commands in turn. Accessors run only on replies that were accepted,
// except for TEST UNIT READY, whose sense is read after a failure.
void scsiReplies(Case& c) {
    StandardDrive drive(c.rng(), c.rng().oneIn(2));
    DeviceScope scope(drive);
    vorn::CDeviceParams params = fuzzParams(nullptr);
    vorn::CUFDImpl device(params);
    vorn::CDeviceHandle handle(&device);
    handle.open(0, -1);

    vorn::CSCSITestUnitReady ready;
    if (!run(handle, ready)) ready.isNotReady();
    vorn::CSCSIGetReadyCommand sense;
    if (run(handle, sense)) {
        sense.isReady();
        sense.isUnitAttention();
    }
    vorn::CSCSIInquiryCommand inquiry;
    if (run(handle, inquiry)) {
        inquiry.deviceType();
        const char* revision = inquiry.productRevision();
        c.expect(std::strlen(revision) <= vorn::CSCSIInquiryCommand::REVISION_LEN, "revision text runs past its field");
    }
    vorn::CSCSIReadCapacityCommand capacity;
    if (run(handle, capacity)) capacity.capacityKB();
    vorn::CSCSIModeSense10Command mode;
    if (run(handle, mode)) {
        mode.heads();
        mode.sectorsPerTrack();
        mode.cylinders();
    }
    vorn::CSCSIReportIdCommand id;
    if (run(handle, id)) {
        const char* texts[] = {id.text1(), id.text2(), id.text3(), id.text4()};
        for (const char* t : texts)
            if (t != nullptr) c.expect(std::strlen(t) < 255, "an identification text is not ended in the reply");
    }
}

void validators(Case& c) {
    // Drawn once, so that the drive's identity matches the validator picked below.
    const bool classic = c.rng().oneIn(2);
    StandardDrive drive(c.rng(), classic);
    DeviceScope scope(drive);
    // The registry the validators read: nothing known about the drive.
    seam::Registry registry;
    seam::setRegistry(&registry);
    vorn::CDeviceParams params = fuzzParams(nullptr);
    params.setTypeFlags(c.rng().oneIn(2) ? vorn::CDeviceParams::TYPE_REMOVABLE : 0);
    vorn::CUFDImpl device(params);
    vorn::CDeviceHandle handle(&device);
    handle.open(0, -1);
    vorn::CDeviceParams checked(params);
    if (classic) {
        vorn::CDeviceValidatorSCSI validator;
        validator.check(handle, checked);
    } else {
        vorn::CDeviceValidatorSCSIQ7 validator;
        validator.check(handle, checked);
    }
    // The registry is a local of this function: the seam must drop its pointer before it goes out
    // of scope.
    seam::setRegistry(nullptr);
    c.expect(checked.serialNumber().size() <= 255, "a serial number longer than any reply field");
}

FUZZ_PARSER("scsi-replies", scsiReplies);
FUZZ_PARSER("scsi-validators", validators);

}  // namespace

}  // namespace fuzz
