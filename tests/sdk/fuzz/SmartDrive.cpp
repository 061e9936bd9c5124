/*
 * Builds intact replies of a smart drive, mutates them once per object, and serves them by the
 * opcode and record type found in the command block. An unstable drive mutates the extended
 * discovery reply again at each query, and a drive with a fault refuses one numbered request. That
 * number is compared with the request counter of the base class, so a test that resets the counter
 * arms the fault again.
 */
#include "SmartDrive.h"

namespace fuzz {

namespace {

// Layout: type, version and length in 16 bits each, then an optional 32-bit value, then the
// fields. The length covers the header as well, so a cookie record with 3 bytes of fields has
// length 9.
void record(Bytes& b, unsigned int type, unsigned int version, const Bytes& fields, bool withLong,
            std::uint32_t longValue) {
    append16(b, type);
    append16(b, version);
    append16(b, static_cast<unsigned int>((withLong ? 10 : 6) + fields.size()));
    if (withLong) append32(b, longValue);
    b.insert(b.end(), fields.begin(), fields.end());
}

Bytes descriptorFields() {
    Bytes f(29, 0);
    f[0] = 0x05;  // record byte 10: flags
    put16(f, 1, 0x1234);
    put16(f, 3, 0x0042);
    const char serial[] = "FUZZ0000000000000042";
    for (int i = 0; i < 20; ++i) f[5 + i] = static_cast<unsigned char>(serial[i]);
    put32(f, 25, 0x003C0000);  // record bytes 35 to 38: sectors
    return f;
}

}  // namespace

Bytes discoveryTable(bool extended) {
    Bytes b;
    record(b, 3, 1, descriptorFields(), true, 39);
    const unsigned int types[] = {4, 6, 10, 12, 14, 20};
    for (unsigned int type : types) record(b, type, 1, Bytes(), false, 0);
    const Bytes cookie = {31, 0, 0};
    record(b, 8, 2, cookie, false, 0);
    // The total is known only once the records are appended, and replaces the 39 written into the
    // first record: 39 + 6 * 6 + 9 = 84.
    if (extended) put32(b, 6, static_cast<std::uint32_t>(b.size()));
    return b;
}

Bytes cookieRecord() {
    Bytes b;
    record(b, 8, 2, Bytes{31, 0, 0}, false, 0);
    return b;
}

Bytes configurationReply() {
    Bytes b = {1, 0x01, 0x00, 0x00, 0x00};
    append32(b, 0x003C0000);
    return b;
}

Bytes firmwareReply() {
    Bytes b(24, 0);
    const char text[] = "2.10";
    for (int i = 0; text[i]; ++i) b[i] = static_cast<unsigned char>(text[i]);
    return b;
}

Bytes areaParametersReply() {
    Bytes b;
    append32(b, 0x003C0000);
    append32(b, 0x00010000);
    append32(b, 0);
    append32(b, 0);
    return b;
}

// Each reply names the offsets of its length and type fields for mutate, such as the record length
// at 4 and, for the cookie, the 16-bit page count at 6.
SmartDrive::SmartDrive(Prng& rng) : m_rng(&rng) {
    extended = mutate(rng, discoveryTable(true), {{4, 2}, {6, 4}, {10 + 29 + 4, 2}, {0, 2}});
    shortForm = mutate(rng, discoveryTable(false), {{4, 2}, {6, 4}, {0, 2}});
    cookie = mutate(rng, cookieRecord(), {{4, 2}, {0, 2}, {6, 2}});
    configuration = mutate(rng, configurationReply(), {{0, 1}});
    firmware = mutate(rng, firmwareReply());
    area = mutate(rng, areaParametersReply(), {{0, 4}, {4, 4}, {8, 1}});
    if (rng.oneIn(10)) failingRequest = 1 + rng.below(4);
    unstable = rng.oneIn(5);
}

ScsiReply SmartDrive::answer(const unsigned char* cdb, unsigned long length) {
    ScsiReply reply;
    // The parity of the asked length picks the kind of failure: an even one fails the call, an odd
    // one returns SCSI status 2.
    if (failingRequest != 0 && requests == failingRequest) {
        faulted = true;
        if (length % 2 == 0)
            reply.callFails = true;
        else
            reply.status = 2;
        return reply;
    }
    // Opcode and type are little-endian across two bytes; without the high byte 0x103 would be
    // taken for 0x03.
    const unsigned int opcode = cdb[1] | (cdb[2] << 8);
    const unsigned int type = cdb[3] | (cdb[4] << 8);
    const unsigned int form = cdb[9];
    if (opcode == 0x00 && type == 3 && form != 0) {
        // The mutation starts from the intact table again, so damage does not pile up over the
        // queries.
        if (unstable) extended = mutate(*m_rng, discoveryTable(true), {{4, 2}, {6, 4}, {10 + 29 + 4, 2}, {0, 2}});
        reply.data = prefix(extended, length);
        (extendedQueries++ == 0 ? lastProbe : lastFull) = reply.data;
    } else if (opcode == 0x00 && type == 3)
        reply.data = prefix(shortForm, length);
    else if (opcode == 0x00 && type == 8)
        reply.data = prefix(cookie, length);
    else if (opcode == 0x21)
        reply.data = prefix(configuration, length);
    else if (opcode == 0x103)
        reply.data = prefix(firmware, length);
    else if (opcode == 0xA0)
        reply.data = prefix(area, length);
    else
        reply.status = 2;
    return reply;
}

Bytes padded(const Bytes& reply, unsigned long length) {
    Bytes b = prefix(reply, length);
    b.resize(length, 0);
    return b;
}

// A field that does not lie wholly inside the bytes reads as 0, so callers may pass replies of
// whatever length.
unsigned int le16(const Bytes& b, std::size_t at) {
    return at + 2 <= b.size() ? static_cast<unsigned int>(b[at] | (b[at + 1] << 8)) : 0;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return at + 4 <= b.size()
               ? static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16)
               : 0;
}

vorn::CDeviceParams fuzzParams(vorn::CVendorDeviceTraits* traits, const wchar_t* path) {
    vorn::CDeviceParams params;
    params.setPath(path, 0);
    params.setSerialNumber(L"FUZZ0000000000000042");
    params.setTraits(traits);
    params.setStatus(vorn::kStatusOk);
    return params;
}

}  // namespace fuzz
