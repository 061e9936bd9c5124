// Configuration and domain records: the smart drive's configuration query
// (0x21) and firmware version (0x103) through the drive, the commands'
// accessors over replies of any length, and the classic family's
// configuration, fixed-configuration, parameter and geometry replies.

#include "SmartDrive.h"

#include "DeviceHandle.h"
#include "DiskInterfacePAHid.h"
#include "Q7CfgCommands.h"
#include "Q7Commands.h"
#include "Q7PACommands.h"
#include "Status.h"
#include "VEXCommands.h"
#include "VendorDeviceTraitsQ7.h"

namespace fuzz {

namespace {

// Built on first use and shared by the cases that follow, so it outlives each device that gets its
// address.
vorn::CVendorDeviceTraitsQ7& traits() {
    static vorn::CVendorDeviceTraitsQ7 instance;
    return instance;
}

// Builds a count byte followed by count records of 1 + 1 + 2 + 4 = 8 bytes, so five domains make
// 41 bytes. The second byte of a record is its index, and the last four are a multiple of 0x10000,
// from 1 to 64 times. The count has to fit in one byte.
Bytes domains(Prng& rng, unsigned int count) {
    Bytes b;
    b.push_back(static_cast<unsigned char>(count));
    for (unsigned int i = 0; i < count; ++i) {
        b.push_back(static_cast<unsigned char>(1 + rng.below(3)));
        b.push_back(static_cast<unsigned char>(i));
        append16(b, rng.below(4));
        append32(b, 0x10000u * (1 + rng.below(64)));
    }
    return b;
}

void smartConfiguration(Case& c) {
    SmartDrive drive(c.rng());
    DeviceScope scope(drive);
    vorn::CDeviceParams params = fuzzParams(&traits());
    vorn::CUFDImpl device(params);
    // Reset after the device is built, so that faulted tells about the query below and not about
    // requests made during construction.
    drive.requests = 0;
    drive.faulted = false;
    // No single byte can equal this value, so a call that reports success without setting count
    // fails the comparison with the reply's first byte.
    unsigned int count = 0xDEAD;
    const vorn::STATUS status = traits().getLunsNum(&device, count);
    if (drive.faulted) {
        c.expect(status != vorn::kStatusOk, "a failed configuration query gave a count");
    } else {
        c.expect(status == vorn::kStatusOk && count == padded(drive.configuration, 9)[0],
                 "the unit count is not the reply's first byte");
    }
    drive.requests = 0;
    drive.faulted = false;
    const vorn::STATUS firmware = traits().setFwVersion(&device);
    // Judged in one direction only: after a fault, either status is accepted.
    if (!drive.faulted) c.expect(firmware == vorn::kStatusOk, "firmware version refused on a completed query");

    // The configuration query over a reply of its own length.
    const unsigned int asked = c.rng().below(5);
    // Drawn apart from asked, so the command often meets a reply with more or fewer domains than
    // it was made for.
    const unsigned int counted = c.rng().below(6);
    // The count byte is named as a length field, so mutate can make it claim more records than the
    // reply holds, such as 42 in a reply of 41 bytes.
    const Bytes reply = mutate(c.rng(), domains(c.rng(), counted), {{0, 1}});
    GuardedBytes guarded(reply);
    vorn::CQ7CfgGetDeviceCfgCmd command(static_cast<unsigned char>(asked));
    command.attachData(guarded.data(), static_cast<unsigned long>(guarded.size()));
    const unsigned char domainCount = command.getDomainCount();
    // An empty reply has to count as 0. Its data pointer is then the no-access page itself, so
    // even reading the count byte would fault.
    c.expect(domainCount == (reply.empty() ? 0 : reply[0]), "domain count misread");
    // Goes past the five domains that a valid reply holds at most. A null record is an accepted
    // answer, for an index out of range or a record cut short.
    for (unsigned int i = 0; i < 8; ++i) {
        const unsigned char* record = command.getDomain(i);
        if (record == nullptr) continue;
        c.expect(record + vorn::Q7DomainRecord::SIZE <= guarded.data() + guarded.size(),
                 "a domain record runs past the reply");
        // The comparison above checks the pointer, and this read touches the record itself, so an
        // overrun also shows as a fault.
        vorn::Q7DomainRecord::read(record);
    }
    const unsigned char* header = command.getHeader();
    if (header != nullptr) vorn::Q7DomainRecord::read(header);

    vorn::CQ7_AUX_GetFwVersion_Cmd version;
    const Bytes text = mutate(c.rng(), firmwareReply());
    GuardedBytes guardedText(text);
    version.attachData(guardedText.data(), static_cast<unsigned long>(guardedText.size()));
    // The result is dropped here and for the size below: the check is that no reply length makes
    // the accessor fault.
    version.getVersion();

    vorn::CQ7CfgCalcValidDomainSizeCmd size(1, 100, 0);
    // Read as a little-endian number, these four bytes are 0x10000.
    const Bytes sizeReply = mutate(c.rng(), Bytes{0, 0, 1, 0});
    GuardedBytes guardedSize(sizeReply);
    size.attachData(guardedSize.data(), static_cast<unsigned long>(guardedSize.size()));
    size.getSize();
}

// Each accessor of a classic reply over a block of any length.
template <class Command>
void overReply(Prng& rng, Command& command, const Bytes& valid, void (*read)(Command&)) {
    // The guarded copy lives until this function returns, so the command's accessors must be
    // called from read and not by the caller afterwards.
    const Bytes reply = mutate(rng, valid);
    GuardedBytes guarded(reply);
    command.attachData(guarded.data(), static_cast<unsigned long>(guarded.size()));
    read(command);
}

// Gives 4 * count bytes. Small values from 0 to 7 are mixed with full 32-bit ones, so that both
// low codes and extreme numbers turn up.
Bytes words(Prng& rng, unsigned int count) {
    Bytes b;
    for (unsigned int i = 0; i < count; ++i)
        append32(b, rng.oneIn(2) ? rng.below(8) : static_cast<std::uint32_t>(rng.next()));
    return b;
}

void classicConfiguration(Case& c) {
    vorn::CVEXGetConfigurationCommand configuration;
    // The type is spelled out because a lambda can't be matched to the function pointer parameter
    // by deduction. Given the type, it converts, as long as it captures nothing.
    overReply<vorn::CVEXGetConfigurationCommand>(c.rng(), configuration, words(c.rng(), 8),
                                                 [](vorn::CVEXGetConfigurationCommand& r) {
                                                     r.getType();
                                                     r.isWord4Zero();
                                                     r.getByte6();
                                                     r.getWord1High();
                                                     r.getParam2();
                                                     r.getParam3();
                                                     r.getWord5();
                                                     r.getWord6();
                                                     r.getWord7();
                                                 });
    vorn::CVEXGetCurrFixConfigCommand fixed;
    overReply<vorn::CVEXGetCurrFixConfigCommand>(c.rng(), fixed, words(c.rng(), 4),
                                                 [](vorn::CVEXGetCurrFixConfigCommand& r) {
                                                     for (unsigned int unit = 0; unit < 4; ++unit) r.getLunFlag1(unit);
                                                     r.getFlag1();
                                                     // Built inside the callback, while the reply it is
                                                     // made from is still mapped. The reply may be
                                                     // shorter than the four words of a valid one, so
                                                     // this construction is tested as well.
                                                     vorn::CVEXSetVexFixConfigCommand back(r);
                                                     back.setLunWord(0, 2);
                                                     back.setLunWord(1, 0);
                                                 });
    vorn::CVEXGetDeviceGeometryCommand geometry;
    overReply<vorn::CVEXGetDeviceGeometryCommand>(c.rng(), geometry, words(c.rng(), 7),
                                                  [](vorn::CVEXGetDeviceGeometryCommand& r) {
                                                      r.getParam3();
                                                      r.getWord4();
                                                      r.getWord5();
                                                      r.getWord6();
                                                  });
    vorn::CVEXGetParamsCommand parameters;
    Bytes params(40, 0);
    // Puts the letters A to P at offsets 24 to 39, the last 16 of the 40 bytes.
    for (int i = 0; i < 16; ++i) params[24 + i] = static_cast<unsigned char>('A' + i);
    overReply<vorn::CVEXGetParamsCommand>(c.rng(), parameters, params, [](vorn::CVEXGetParamsCommand& r) {
        const unsigned char* block = r.getBlock24();
        // Sixteen bytes from offset 24 need 24 + 16 = 40 bytes of data, so a non-null pointer
        // alone isn't enough to read them all.
        if (block != nullptr && r.getDataLength() >= 40) {
            unsigned int sum = 0;
            for (int i = 0; i < 16; ++i) sum += block[i];
            (void)sum;
        }
    });
}

// A domain's area parameters (0xA0) as the HID disk interface reads its
// capacity from them, and the private-area commands' accessors.
void domainArea(Case& c) {
    SmartDrive drive(c.rng());
    DeviceScope scope(drive);
    vorn::CDeviceParams params = fuzzParams(&traits());
    params.setHidDomainIndex(static_cast<unsigned char>(c.rng().below(3)));
    vorn::CUFDImpl device(params);
    // As above, requests made while the device was built must not count as a fault of the capacity
    // query.
    drive.requests = 0;
    drive.faulted = false;
    vorn::CDeviceHandle handle(&device);
    vorn::CDiskInterfacePAHid disk;
    const unsigned long capacity = disk.getCapacityKB(handle);
    if (!drive.faulted) {
        const Bytes reply = padded(drive.area, 16);
        const std::uint32_t total = le32(reply, 0);
        const std::uint32_t hidden = le32(reply, 4);
        unsigned long expected = 0;
        // Works out the result independently of the interface, in units of 512 bytes turned into
        // KB. With total 1000 and hidden 200, a set byte 8 gives 200 / 2 = 100, and a zero one
        // gives 800 * 512 / 1024 = 400. If hidden is larger than total, the expected capacity
        // stays 0 and the subtraction, which would wrap, is not done.
        if (reply[8] != 0)
            expected = hidden / 2;
        else if (hidden <= total)
            expected = static_cast<unsigned long>(static_cast<unsigned long long>(total - hidden) * 512 / 1024);
        c.expect(capacity == expected, "the domain's capacity does not follow its area parameters");
    } else {
        c.expect(capacity == 0, "a failed area query gave a capacity");
    }

    // From here on the accessors run directly over replies of changed length and content, without
    // the drive. Their results are unused, as a read past the end faults by itself.
    const Bytes reply = mutate(c.rng(), areaParametersReply());
    GuardedBytes guarded(reply);
    vorn::CQ7_PRA_GetAreaParameters_Cmd parameters(0);
    parameters.attachData(guarded.data(), static_cast<unsigned long>(guarded.size()));
    parameters.size();
    parameters.flags();
    parameters.isFlagSet();
    parameters.getParam3();
    const Bytes boundary = mutate(c.rng(), Bytes{0, 0, 1, 0});
    GuardedBytes guardedBoundary(boundary);
    vorn::CQ7_PRA_GetConfigurationBoundaries_Cmd boundaries(0);
    boundaries.attachData(guardedBoundary.data(), static_cast<unsigned long>(guardedBoundary.size()));
    boundaries.getValue();
}

FUZZ_PARSER("smart-configuration", smartConfiguration);
FUZZ_PARSER("domain-area", domainArea);
FUZZ_PARSER("classic-configuration", classicConfiguration);

}  // namespace

}  // namespace fuzz
