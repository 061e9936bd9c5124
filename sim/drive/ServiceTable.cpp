#include "sim/ServiceTable.h"

#include "Firmware.h"
#include "Models.h"
#include "ServiceFirmware.h"
#include "sim/DriveState.h"
#include "sim/KeyValueFile.h"
#include "sim/SessionState.h"
#include "sim/Text.h"

#include <cstring>

namespace sim {

namespace {

const wchar_t kFile[] = L"\\services.ini";
const uint16_t kDefaultPageCount = 64;
const uint8_t kDefaultMaxAttempts = 10;
const uint8_t kDefaultMaxDomains = 4;

void putLe16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

size_t headerSize(uint16_t type) {
    return (type & 1) != 0 ? 10 : 6;
}

// One record; a long header carries the record's own length.
std::vector<uint8_t> record(uint16_t type, uint16_t version, const std::vector<uint8_t>& fields) {
    const size_t header = headerSize(type);
    std::vector<uint8_t> out(header, 0);
    out.insert(out.end(), fields.begin(), fields.end());
    putLe16(out, 0, type);
    putLe16(out, 2, version);
    putLe16(out, 4, uint16_t(out.size()));
    if (header == 10) putLe32(&out[6], uint32_t(out.size()));
    return out;
}

std::vector<uint8_t> descriptorOf(const DriveState& state, const ServiceTable& table) {
    if (!table.descriptor.empty()) return table.descriptor;
    std::vector<uint8_t> fields(ServiceTable::DESCRIPTOR_FIELDS, 0);
    const std::string& serial = state.identity.serial;
    std::memcpy(&fields[5], serial.data(), serial.size() < 20 ? serial.size() : 20);
    uint32_t sectors = 0;
    for (const Domain& d : state.domains) sectors += d.sectors;
    putLe32(&fields[25], sectors);
    return fields;
}

}  // namespace

ServiceTable defaultServiceTable() {
    ServiceTable table;
    const uint16_t offered[][2] = {{4, 1}, {6, 1}, {8, 2}, {10, 1}, {12, 1}, {14, 1}, {20, 1}};
    for (const auto& service : offered) {
        ServiceRecord r;
        r.type = service[0];
        r.version = service[1];
        // The cookie service's fields: the hidden area's 16-bit page count
        // and one further byte.
        if (r.type == 8) r.fields = {uint8_t(kDefaultPageCount & 0xFF), uint8_t(kDefaultPageCount >> 8), 0};
        // The CD service's 12 opaque bytes: three 16-bit fields, six bytes.
        if (r.type == 6) r.fields = {1, 0, 0, 8, 0, 0, 'Q', 'H', 'C', 'D', 0, 0};
        // The private area's maximum of failed login attempts.
        if (r.type == 12) r.fields = {uint8_t(kDefaultMaxAttempts), 0, 0, 0};
        // The configuration service's fields: the maximum number of domains
        // plus one, then k = 3 domain types: 1, 2 and 3.
        if (r.type == 4) r.fields = {uint8_t(kDefaultMaxDomains + 1), 3, 1, 2, 3};
        table.records.push_back(r);
    }
    return table;
}

bool loadServiceTable(const std::wstring& folder, ServiceTable& table) {
    KeyValueFile f;
    if (!f.load(folder + kFile)) {
        table = defaultServiceTable();
        return false;
    }
    table = ServiceTable();
    table.discoveryVersion = uint16_t(f.getNumber("discovery.version", 1));
    fromHex(f.get("descriptor"), table.descriptor);
    table.reportedTotal = f.has("total") ? int64_t(f.getNumber("total")) : -1;
    const uint64_t count = f.getNumber("count");
    for (uint64_t i = 0; i < count; ++i) {
        const std::string key = "service." + std::to_string(i);
        ServiceRecord r;
        r.type = uint16_t(f.getNumber(key + ".type"));
        r.version = uint16_t(f.getNumber(key + ".version"));
        fromHex(f.get(key + ".fields"), r.fields);
        table.records.push_back(r);
    }
    return true;
}

bool saveServiceTable(const std::wstring& folder, const ServiceTable& table) {
    KeyValueFile f;
    f.setNumber("discovery.version", table.discoveryVersion);
    if (!table.descriptor.empty()) f.set("descriptor", toHex(table.descriptor));
    if (table.reportedTotal >= 0) f.setNumber("total", uint64_t(table.reportedTotal));
    f.setNumber("count", table.records.size());
    for (size_t i = 0; i < table.records.size(); ++i) {
        const std::string key = "service." + std::to_string(i);
        f.setNumber(key + ".type", table.records[i].type);
        f.setNumber(key + ".version", table.records[i].version);
        f.set(key + ".fields", toHex(table.records[i].fields));
    }
    return f.save(folder + kFile);
}

std::vector<uint8_t> serviceReply(const DriveState& state, const ServiceTable& table, uint16_t type,
                                  uint8_t headerForm) {
    const uint16_t discoveryType = 3;
    if (type != discoveryType) {
        for (const ServiceRecord& r : table.records)
            if (r.type == type && type != 0) return record(r.type, r.version, r.fields);
        return std::vector<uint8_t>();
    }
    std::vector<uint8_t> reply = record(discoveryType, table.discoveryVersion, descriptorOf(state, table));
    for (const ServiceRecord& r : table.records) {
        const std::vector<uint8_t> bytes = record(r.type, r.version, r.fields);
        reply.insert(reply.end(), bytes.begin(), bytes.end());
    }
    if (headerForm != 0) {
        const uint32_t total = table.reportedTotal >= 0 ? uint32_t(table.reportedTotal) : uint32_t(reply.size());
        putLe32(&reply[6], total);
    }
    return reply;
}

bool smartServiceDiscovery(DriveContext& ctx, int opcode, const ScsiRequest& q, ScsiResult& r) {
    if (opcode != 0x00) return false;
    const uint8_t* params = q.cdb + 3;
    const uint16_t type = uint16_t(params[0] | (params[1] << 8));
    ServiceTable table;
    if (!loadServiceTable(ctx.folder, table)) {
        // The default table lists the secure-session service only when the
        // drive offers it.
        SessionState session;
        if (loadSessionState(ctx.folder, session) && !session.serviceEnabled) {
            std::vector<ServiceRecord> kept;
            for (const ServiceRecord& record : table.records)
                if (record.type != 10) kept.push_back(record);
            table.records = kept;
        }
    }
    const std::vector<uint8_t> reply = serviceReply(ctx.state, table, type, params[6]);
    if (reply.empty()) {
        checkCondition(r, kSenseIllegalRequest, 0x24, 0x00);
        return true;
    }
    vendorReply(q, r, reply.data(), uint32_t(reply.size()));
    return true;
}

}  // namespace sim
