#pragma once
// The smart drive's service-discovery service (service type 3): the list of
// (type, version) pairs of the drive's service-discovery table, in the order
// of the reply and with the discovery service's own record first, and the
// drive's own descriptor record.

#include "ServiceImpl.h"
#include "ThreadMutex.h"

#include <list>
#include <vector>

namespace q7 {

struct CServiceEntry {
    unsigned short type;
    unsigned short version;
    bool operator==(const CServiceEntry& other) const { return type == other.type && version == other.version; }
};

typedef std::vector<CServiceEntry> CServiceEntries;
typedef std::list<CServiceEntry> CServiceList;

// The drive's descriptor in the discovery service's own record (39 bytes).
struct CDeviceInfo {
    enum { UNIQUE_ID_SIZE = 20 };

    bool flag0;  // bits 0, 1 and 2 of byte 10
    bool flag1;
    bool flag2;
    unsigned short field11;  // bytes 11 and 12
    unsigned short field13;  // bytes 13 and 14
    // The drive's unique id, made from the device record of bytes 15 to 34.
    unsigned char uniqueId[UNIQUE_ID_SIZE];
    unsigned long capacitySectors;  // bytes 35 to 38, 512-byte sectors
};

class CServiceDiscoveryImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 3 };
    enum { DESCRIPTOR_SIZE = 39 };
    enum : unsigned long { MAX_REPLY_LENGTH = 1024 };

    CServiceDiscoveryImpl(unsigned short version, vorn::CUFDImpl* device);
    // Copies the list; the copy has a lock of its own.
    CServiceDiscoveryImpl(const CServiceDiscoveryImpl& other);
    CServiceDiscoveryImpl& operator=(const CServiceDiscoveryImpl&) = delete;
    ~CServiceDiscoveryImpl() override = default;

    vorn::CVEXAPI* clone() const override;

    // The version word of the drive's discovery reply on a handle of its own
    // (read and write, shared). On Windows 2000 SP4 and later service packs a
    // single-transaction query goes first. 200 when the handle does not open
    // or a query fails.
    static vorn::STATUS getServiceDiscoveryVersion(vorn::CUFDImpl* device, unsigned short& version);

    // The descriptor of the discovery service's own record; 200, or 210 when
    // it is not exactly 39 bytes.
    virtual vorn::STATUS getDeviceInfo(CDeviceInfo& info);
    // Reads the table anew and replaces the list. 200 when the handle does not
    // open or a query fails, 210 for a reply length of 0 or above 1024; a
    // failure keeps the previous list.
    virtual vorn::STATUS performServiceDiscovery();
    // The accessors run the discovery first while the list is empty.
    virtual vorn::STATUS getServicesNum(unsigned int& count);
    // The stored range itself, read without the lock: not while another
    // thread runs a discovery.
    virtual vorn::STATUS getServices(CServiceEntries::const_iterator& begin, CServiceEntries::const_iterator& end);
    // Appends every pair to the caller's list.
    virtual vorn::STATUS getServices(CServiceList& services);

private:
    vorn::STATUS discoverWhenEmpty();

    CServiceEntries m_services;  // guarded by m_lock
    vorn::CThreadMutex m_lock;
};

}  // namespace q7
