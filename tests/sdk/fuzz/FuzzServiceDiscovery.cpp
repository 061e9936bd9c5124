// Service-discovery records and descriptors: the walk over a discovery reply,
// the discovery run, the drive's descriptor and capacity, a service's root
// fields, read from a smart drive whose replies are mutated.

#include "SmartDrive.h"

#include "DeviceHandle.h"
#include "Q7SDCommands.h"
#include "Status.h"
#include "VendorDeviceTraitsQ7.h"
#include "q7/ServiceDiscoveryImpl.h"

namespace fuzz {

namespace {

// fuzzParams passes on a pointer to this object, so it is a static that outlives the drive objects
// built from it.
vorn::CVendorDeviceTraitsQ7& traits() {
    static vorn::CVendorDeviceTraitsQ7 instance;
    return instance;
}

// The command's accessors straight over a reply of any length.
void discoveryWalk(Case& c) {
    const bool extended = c.rng().oneIn(2);
    // The first record takes 10 + 29 = 39 bytes in both forms, so 43 is where the second record
    // keeps its length. Offset 4 is the first record's length, 6 its 32-bit value, which holds the
    // total in an extended reply.
    const Bytes reply = mutate(c.rng(), discoveryTable(extended), {{4, 2}, {6, 4}, {0, 2}, {10 + 29 + 4, 2}});
    GuardedBytes guarded(reply);
    vorn::CQ7_SD_QueryService_Cmd query(
        3, 16, extended ? vorn::CQ7_SD_QueryService_Cmd::HEADER_EXTENDED : vorn::CQ7_SD_QueryService_Cmd::HEADER_SHORT);
    query.attachData(guarded.data(), static_cast<unsigned long>(guarded.size()));
    query.getTotalLength();
    query.getVersion();
    const unsigned short fields = query.getSpecificFieldsLength();
    const unsigned char* specific = query.getSpecificFields();
    const unsigned long available = query.getSpecificFieldsAvailable();
    c.expect(available <= fields || fields == 0xFFFF, "available specific fields exceed their length");
    if (specific != nullptr && available != 0) {
        unsigned long sum = 0;
        // Summing reads the whole range the command reports, so a count running past the guarded
        // reply is touched here.
        for (unsigned long i = 0; i < available; ++i) sum += specific[i];
        (void)sum;
    }
    // A record is counted even for an empty reply, hence the + 1 in the check below. The loop's
    // own bound ends a walk that stops advancing. The intact table has 84 bytes and 8 records,
    // against a limit of 84 / 6 + 1 = 15.
    unsigned long records = 0;
    query.firstService();
    do {
        query.getServiceType();
        query.getServiceVersion();
        ++records;
    } while (query.nextService() && records <= reply.size());
    c.expect(records <= reply.size() / 6 + 1, "the walk visits more records than the reply holds");
}

void discoveryRun(Case& c) {
    SmartDrive drive(c.rng());
    DeviceScope scope(drive);
    vorn::CDeviceParams params = fuzzParams(&traits());
    // The drive object runs a discovery as it registers its services.
    vorn::CUFDImpl device(params);
    // failingRequest is compared with this counter, so the reset lets the fault strike the run
    // under test and not just the construction above.
    drive.requests = 0;
    drive.faulted = false;
    q7::CServiceDiscoveryImpl discovery(1, &device);
    // SmartDrive files the first extended query after this reset as lastProbe and later ones as
    // lastFull; the checks below depend on that split.
    drive.extendedQueries = 0;
    const vorn::STATUS status = discovery.performServiceDiscovery();
    if (drive.faulted) {
        c.expect(status != vorn::kStatusOk, "a failed request gave status 0");
        return;
    }
    const std::uint32_t total = le32(padded(drive.lastProbe, 10), 6);
    const bool goodLength = total != 0 && total <= 1024;
    c.expect(status == (goodLength ? vorn::kStatusOk : vorn::kStatusWrongReplyLength),
             "discovery status does not follow the reply's total length");
    if (status != vorn::kStatusOk) return;
    unsigned int count = 0;
    discovery.getServicesNum(count);
    c.expect(count >= 1 && count <= total / 6 + 1, "discovered services do not fit the reply");
    // An unstable drive may give the full query other bytes than the probe, so the records come
    // from lastFull while their extent still comes from the probe's total.
    const Bytes full = padded(drive.lastFull, total);
    q7::CServiceList list;
    discovery.getServices(list);
    const unsigned int firstType = total >= 2 ? le16(full, 0) : 0xFFFF;
    c.expect(!list.empty() && list.front().type == firstType, "the first service is not the reply's first record");
}

void descriptor(Case& c) {
    SmartDrive drive(c.rng());
    DeviceScope scope(drive);
    vorn::CDeviceParams params = fuzzParams(&traits());
    vorn::CUFDImpl device(params);
    drive.requests = 0;
    drive.faulted = false;
    q7::CServiceDiscoveryImpl discovery(1, &device);
    q7::CDeviceInfo info = {};
    const vorn::STATUS status = discovery.getDeviceInfo(info);
    const unsigned int total = le16(padded(drive.shortForm, 10), 4);
    if (drive.faulted) {
        c.expect(status != vorn::kStatusOk, "a failed request gave a descriptor");
    } else {
        c.expect(status == (total == 39 ? vorn::kStatusOk : vorn::kStatusWrongReplyLength),
                 "the descriptor's status does not follow its length");
        // The sector count lies at offset 25 of the fields, after the 10-byte header: 10 + 25 =
        // 35.
        if (status == vorn::kStatusOk)
            c.expect(info.capacitySectors == le32(padded(drive.shortForm, 39), 35), "descriptor capacity misread");
    }

    drive.requests = 0;
    drive.faulted = false;
    vorn::CDeviceHandle handle(&device);
    handle.open(0, -1);
    unsigned long long bytes = 0;
    const bool capacity = traits().calculateCapacity(handle, bytes);
    if (!drive.faulted) {
        c.expect(capacity, "capacity refused on a completed query");
        // The record length is not consulted here, unlike for the descriptor. The product needs 64
        // bits: the intact 0x003C0000 sectors give 2013265920 bytes, and larger counts pass 32
        // bits.
        c.expect(bytes == 512ull * le32(padded(drive.shortForm, 39), 35), "capacity misread");
    }

    drive.requests = 0;
    drive.faulted = false;
    unsigned char fields[8] = {};
    unsigned long length = 0;
    const unsigned long size = 1 + c.rng().below(sizeof fields);
    const vorn::STATUS root = discovery.getServiceRootSpecificFields(handle, 8, fields, size, length);
    if (!drive.faulted) {
        const Bytes probe = padded(drive.cookie, 6);
        const unsigned int recordLength = le16(probe, 4);
        // An odd type means the 10-byte header with the 32-bit value. The intact cookie record has
        // type 8 and length 9, so 9 - 6 = 3 bytes of fields.
        const unsigned int header = (le16(probe, 0) & 1) != 0 ? 10 : 6;
        const unsigned int expectedFields = recordLength < header ? 0xFFFF : recordLength - header;
        vorn::STATUS expected = vorn::kStatusOk;
        // A record that is just its header passes, having no fields to fetch. A length of 1030
        // with a 6-byte header fails although its 1024 bytes of fields would fit, because the
        // record itself is over 1024.
        if (expectedFields != 0 && (expectedFields > 1024 || recordLength == 0 || recordLength > 1024))
            expected = vorn::kStatusWrongReplyLength;
        c.expect(root == expected, "root fields' status does not follow the record length");
    }
}

FUZZ_PARSER("discovery-walk", discoveryWalk);
FUZZ_PARSER("discovery-run", discoveryRun);
FUZZ_PARSER("discovery-descriptor", descriptor);

}  // namespace

}  // namespace fuzz
