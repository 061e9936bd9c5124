#pragma once
// The smart drive's service-discovery table, kept in services.ini of the
// drive's folder (absent: the default table). The reply to a query of type 3
// is the discovery service's own record followed by the table's records;
// a query of another type answers that service's record alone.
//
// Records, little-endian: type (2 bytes), version (2), record length with the
// header (2); when bit 0 of the type is set a 32-bit length follows (in the
// first record of an extended reply the reply's total length, else the
// record's own length), so the header is 10 bytes, else 6; then the
// service-specific fields.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct DriveState;

struct ServiceRecord {
    uint16_t type = 0;
    uint16_t version = 0;
    std::vector<uint8_t> fields;
};

struct ServiceTable {
    enum { DESCRIPTOR_FIELDS = 29 };  // a 39-byte discovery record

    uint16_t discoveryVersion = 1;
    // The discovery record's specific fields (record bytes 10 on); empty: 29
    // bytes made from the drive: flags 0, two zero words, the serial number's
    // first 20 bytes as the device record, the sum of the domains' sectors.
    std::vector<uint8_t> descriptor;
    // The records after the discovery service's own.
    std::vector<ServiceRecord> records;
    // Total length reported by an extended reply instead of the true one;
    // negative: the true one.
    int64_t reportedTotal = -1;
};

// Configuration (fields: the maximum of 4 domains plus one, then 3 domain
// types: 1, 2 and 3), CD (12 opaque field bytes), cookies (version 2; fields:
// a hidden area of 64 pages and a zero byte), secure session (left out of the
// reply when the drive's secure-session service is off), private area (a
// 32-bit maximum of failed login attempts, 10), trusted host, utilities.
ServiceTable defaultServiceTable();

// False when the drive has no table of its own: the default table then.
bool loadServiceTable(const std::wstring& folder, ServiceTable& table);
bool saveServiceTable(const std::wstring& folder, const ServiceTable& table);

// The reply to a query of the type with the header form (1 extended, 0
// short); empty when the drive offers no such service.
std::vector<uint8_t> serviceReply(const DriveState& state, const ServiceTable& table, uint16_t type,
                                  uint8_t headerForm);

}  // namespace sim
