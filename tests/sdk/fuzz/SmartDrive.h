#pragma once
// A smart drive behind the fuzz seam: the service-discovery query (0x00), the
// configuration query (0x21) and the firmware version (0x103) answered from
// replies mutated per case, plus the drive object the SDK reads it through.

#include "ScsiDrive.h"

#include "DeviceParams.h"
#include "UFDImpl.h"

#include <memory>

namespace fuzz {

// The valid replies.
Bytes discoveryTable(bool extended);  // the whole reply to a type-3 query
Bytes cookieRecord();                 // the reply to a type-8 query
Bytes configurationReply();           // one domain record
Bytes firmwareReply();
Bytes areaParametersReply();  // 0xA0: total, private sectors, open, attempts

class SmartDrive : public ScsiDrive {
public:
    // Mutated replies; with a transport fault one request of the first few
    // fails (the call, or its status).
    explicit SmartDrive(Prng& rng);
    ~SmartDrive() override = default;
    ScsiReply answer(const unsigned char* cdb, unsigned long length) override;

    Bytes extended;
    Bytes shortForm;
    Bytes cookie;
    Bytes configuration;
    Bytes firmware;
    Bytes area;
    // 0: no fault; n: request n fails.
    unsigned long failingRequest = 0;
    bool faulted = false;
    // A drive that answers each extended discovery query anew (the probe and
    // the full query then disagree); the last replies given to each.
    bool unstable = false;
    Bytes lastProbe;
    Bytes lastFull;
    unsigned long extendedQueries = 0;  // the first after a reset is the probe

private:
    Prng* m_rng;
};

// Reply bytes as the command's zeroed buffer of `length` bytes holds them.
Bytes padded(const Bytes& reply, unsigned long length);
unsigned int le16(const Bytes& b, std::size_t at);
std::uint32_t le32(const Bytes& b, std::size_t at);

// The seam device set for the life of the object.
class DeviceScope {
public:
    explicit DeviceScope(seam::Device& device) { seam::setDevice(&device); }
    ~DeviceScope() { seam::setDevice(nullptr); }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;
};

// Drive parameters on the fuzz path with the family's traits.
vorn::CDeviceParams fuzzParams(vorn::CVendorDeviceTraits* traits, const wchar_t* path = L"\\\\.\\FUZZDISK");

}  // namespace fuzz
