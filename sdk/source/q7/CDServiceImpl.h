#pragma once
// The smart drive's CD service (service type 6): the drive's virtual CD
// domains (domain type 3), their size, the owner's lock and the image burn.
// While a CD domain is locked its unlock and its image blocks go inside the
// CD-owner secure session.

#include "DomainCfg.h"
#include "ServiceImpl.h"

#include <istream>

namespace vorn {
class CDeviceHandle;
class CProgressCallback;
}  // namespace vorn

namespace q7 {

class CCDServiceImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 6 };
    enum { CD_DOMAIN = 3, RECORD_SIZE = 12, KEY_PART_SIZE = 64, BLOCK_SIZE = 2048 };
    enum : unsigned short { LOCKED_FLAG = 0x0008 };

    CCDServiceImpl(unsigned short version, vorn::CUFDImpl* device);

    vorn::CVEXAPI* clone() const override;

    // The 12 specific bytes of the CD service's discovery record: 104 without
    // the discovery service, 210 for another length.
    virtual vorn::STATUS isAvailable(unsigned char record[RECORD_SIZE]);
    // The CD domains; 104 without the configuration service.
    virtual vorn::STATUS getDomains(vorn::CDomainCfgList& list);
    // Binds the CD domain to the owner's public key (64-byte modulus and
    // exponent, sent plainly): 100 for a null part, 101 when locked already.
    virtual vorn::STATUS lock(const vorn::CDomainAddress& address, const unsigned char* modulus,
                              const unsigned char* exponent);
    // Through the CD-owner session: 101 when not locked, 208 without a
    // secure session on the drive.
    virtual vorn::STATUS unlock(const vorn::CDomainAddress& address);
    // The CD domain's size in bytes.
    virtual vorn::STATUS getSize(const vorn::CDomainAddress& address, unsigned long long& bytes);
    // Writes the image block by block from block 0 (inside the CD-owner
    // session when the domain is locked). 502 for a limited user; 100 for an
    // empty image, one that is not whole 2048-byte blocks or one larger than
    // the domain, before anything is written.
    virtual vorn::STATUS burnImage(const vorn::CDomainAddress& address, std::istream& image,
                                   vorn::CProgressCallback* progress);
    virtual vorn::STATUS burnImage(const vorn::CDomainAddress& address, const wchar_t* path,
                                   vorn::CProgressCallback* progress);
    virtual vorn::STATUS burnImage(const vorn::CDomainAddress& address, const unsigned char* image,
                                   unsigned long length, vorn::CProgressCallback* progress);

    // Bit value 8 of the domain's flags; 105 without the configuration
    // service, 200 when the flags cannot be read.
    vorn::STATUS isLocked(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& locked);

private:
    // The domain's 8-byte configuration record (type, LUN, flags, sectors).
    vorn::STATUS domainRecord(vorn::CDeviceHandle& handle, unsigned char domain, unsigned short& flags,
                              unsigned long& sectors);
    unsigned char domainOf(const vorn::CDomainAddress& address) const;
    vorn::STATUS validate(unsigned char domain) const;
    bool hasConfigService() const;
};

}  // namespace q7
