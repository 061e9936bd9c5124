#pragma once
// The smart drive's configuration service (service type 4): the drive's
// domains as 8-byte records (type, LUN, flags, sectors), the counts, the
// capacity and the closest valid domain sizes. The other smart-drive services
// check the domain an operation names through its validation.

#include "DomainCfg.h"
#include "ServiceImpl.h"

namespace vorn {
class CDeviceHandle;
class CPrivateCommand;
class CProgressCallback;
}  // namespace vorn

namespace q7 {

class CConfigServiceImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 4 };
    enum { ANY_TYPE = 5 };
    enum { RECORD_SIZE = 8 };
    // The cached values before the drive was asked.
    enum : long { MAX_DOMAINS_UNKNOWN = -1 };
    enum : unsigned long { CAPACITY_UNKNOWN = 0xFFFF };

    CConfigServiceImpl(unsigned short version, vorn::CUFDImpl* device)
        : vorn::CServiceImpl(SERVICE_TYPE, version, device),
          m_maxDomains(MAX_DOMAINS_UNKNOWN),
          m_capacitySectors(CAPACITY_UNKNOWN) {}

    vorn::CVEXAPI* clone() const override;

    // Replaces the configuration by the list's domains (an empty list:
    // removeAll) and re-reads it into the list; a size of -1 (the last entry
    // only, else 102) takes the rest of the drive. Administrators only (502).
    // 109 for more domains than the drive allows, 110 beyond its capacity;
    // blocking domains (303 private area, 304 locked CD) go into the
    // optional list; 203 when a new data domain's format fails.
    virtual vorn::STATUS setDomains(vorn::CDomainCfgList& list, bool lock, bool format, bool force,
                                    vorn::CProgressCallback* progress, vorn::CDomainCfgList* blocked);
    // Changes one domain's type or flags (a size change: 506; the same type
    // and flags: 0 with nothing sent).
    virtual vorn::STATUS updateDomain(vorn::CDomainCfg& domain, bool lock, bool format, bool force,
                                      vorn::CProgressCallback* progress);
    // The record of the domain (8 bytes): the query asks for the maximum
    // number of records; 108 for an index not below the records the reply
    // holds (its count and the records asked for), 200 for a failed command.
    virtual vorn::STATUS getDomainRecord(vorn::CDeviceHandle& handle, unsigned char domain, unsigned char* record);
    virtual vorn::STATUS getDomainRecord(unsigned char domain, unsigned char* record);
    // The first domain whose mount point is the letter's root ("E:\"); the
    // letter is given in lower case. 504 when none has it.
    virtual vorn::STATUS getDomainByDriveLetter(wchar_t letter, vorn::CDomainCfg& domain);
    // Clears the list, then appends every domain of the type (5: all) with
    // its size in bytes, flags, LUN, index and mount point (empty without a
    // letter). 105 when a letter's LUN cannot be found (the entries so far stay).
    virtual vorn::STATUS getDomains(vorn::CDeviceHandle& handle, vorn::CDomainCfgList& list, unsigned int type);
    // The maximum number of domains: the first byte of the service's fields
    // minus one, cached. 210 for a field of 0; count gets the cache in every case.
    virtual vorn::STATUS getMaxDomainsNum(vorn::CDeviceHandle& handle, long& count);
    // The number of domains now configured.
    virtual vorn::STATUS getDomainsNum(vorn::CDeviceHandle& handle, unsigned char& count);
    // Appends a domain (refreshed with the new domain's values); removes the
    // last one (fewer than two: 102); returns to one data domain of the
    // whole capacity.
    virtual vorn::STATUS addDomain(vorn::CDomainCfg& domain, bool lock, bool format, vorn::CProgressCallback* progress);
    virtual vorn::STATUS removeDomain(bool lock, bool force);
    virtual vorn::STATUS removeAll(bool lock, bool format, bool force, vorn::CProgressCallback* progress,
                                   vorn::CDomainCfgList* blocked);
    // Fields of the address's record on a handle of their own; 108 when the
    // address names no domain.
    virtual vorn::STATUS getType(vorn::CDomainAddress* address, unsigned char& type);
    virtual vorn::STATUS getFlags(vorn::CDeviceHandle& handle, vorn::CDomainAddress* address, unsigned short& flags);
    virtual vorn::STATUS getLun(vorn::CDomainAddress* address, unsigned char& lun);
    // The drive's closest valid size in bytes for a domain of the type (1 to
    // 4, else 107) and size; the rounding flag goes to the drive as it is.
    virtual vorn::STATUS getClosestValidDomainSize(unsigned int type, unsigned long long size,
                                                   unsigned long long& closest, unsigned char rounding);
    // The capacity less the sectors of every configured domain.
    virtual vorn::STATUS getUnallocatedSectors(vorn::CDeviceHandle& handle, unsigned long long& sectors);
    virtual vorn::STATUS getUnallocatedSize(unsigned long long& bytes);
    // 107 for a type above 5; else getDomains on a handle of its own.
    virtual vorn::STATUS getDomainsOfType(unsigned int type, vorn::CDomainCfgList& list);
    // The domain types of the service's descriptor, type 1 left out: count
    // gets their number; 100 for a null array; 500 for a short descriptor or
    // an array below the count.
    virtual vorn::STATUS getDomainTypes(unsigned long* types, unsigned long capacity, unsigned long& count);
    // The drive's capacity in sectors from its traits, cached; 200 when it
    // cannot be read or is 0 (nothing cached then).
    virtual vorn::STATUS getCapacitySectors(vorn::CDeviceHandle& handle, unsigned long& sectors);

    // Sets (or clears) the mask's bits of the domain's flags, bits 1 and 3
    // never written; a change of bit 0 makes the reconnection a
    // write-protection one. The handle belongs to the operation and is freed
    // on every path. 108 for an address that names no domain; the
    // reconnection's status.
    virtual vorn::STATUS setFlags(vorn::CDeviceHandle* handle, vorn::CDomainAddress* address, unsigned short mask,
                                  bool set);

    // Whether the domain may be changed: a data domain without a private
    // area, a CD domain that is not locked, any other type. A blocking
    // domain's status becomes 303 or 304 and status 505; a failed check 200.
    bool isConfigurable(vorn::CDeviceHandle& handle, vorn::CDomainCfg& domain, vorn::STATUS& status);
    // Every domain configurable; blocking ones go into the list when given
    // (status 101), else the first ends the walk; a failed check 200.
    bool isDeviceConfigurable(vorn::CDeviceHandle& handle, vorn::STATUS& status, vorn::CDomainCfgList* blocked);

    // Write-protection changes of runWithReconnect.
    enum { PROTECTION_UNCHANGED = 0, PROTECTION_ON = 1, PROTECTION_OFF = 2 };
    // Sends the configuration command on the handle (which belongs to the
    // operation), then waits for the drive to come back: kind 10 for count
    // re-arrivals when count > 0, else 16 or 15 for a protection change, else
    // 11. 200 with nothing sent while a reconnection of the drive is pending,
    // when the command fails or the registration is refused; else the
    // reconnection's status (0 when the drive came back).
    vorn::STATUS runWithReconnect(vorn::CDeviceHandle* handle, vorn::CPrivateCommand& command, unsigned char count,
                                  int change);

    // getDomains with every type on a handle of its own (which refreshes the
    // drive's mount-point map).
    vorn::STATUS getDomains(vorn::CDomainCfgList& list);
    vorn::STATUS getFlags(vorn::CDomainAddress* address, unsigned short& flags);
    // One closest-valid-size command: sectors in, the drive's answer out.
    vorn::STATUS calcClosestValidDomainSize(vorn::CDeviceHandle& handle, unsigned int type, unsigned long sectors,
                                            unsigned long& closest, unsigned char rounding);

    // 0 when the index names a configured domain of the type (5: any type).
    // 501 without a drive or a configuration service of the drive; 108 for
    // 0xFF, an index not below the domain count, or a handle that is not
    // open (nothing is sent then); 107 for type 0 or another type; 200 when
    // the configuration cannot be read.
    static vorn::STATUS validateDomain(vorn::CDeviceHandle& handle, vorn::CUFDImpl* device, unsigned char domain,
                                       unsigned char type);
    // The same on a handle of its own to the drive.
    static vorn::STATUS validateDeviceDomain(vorn::CUFDImpl* device, unsigned char domain, unsigned char type);
    // The drive's configuration service, or null.
    static CConfigServiceImpl* of(vorn::CUFDImpl* device);

private:
    long m_maxDomains;
    unsigned long m_capacitySectors;
};

}  // namespace q7
