#pragma once
// Base of the smart-drive family's service objects, and the small handle that
// the family's public service classes derive from.

#include "Status.h"
#include "VEXAPI.h"

#include <string>

namespace vorn {

class CServiceImpl : public CVEXAPI {
public:
    CServiceImpl(const std::string& name, unsigned short version) : CVEXAPI(name), m_version(version) {}
    CServiceImpl(const CServiceImpl& other) = default;
    // Named by makeServiceName(serviceType).
    CServiceImpl(unsigned short serviceType, unsigned short version)
        : CVEXAPI(makeServiceName(serviceType)), m_version(version) {}
    CServiceImpl(unsigned short serviceType, unsigned short version, CUFDImpl* device)
        : CVEXAPI(makeServiceName(serviceType), device), m_version(version) {}

    // "Service ID = " followed by the type in lower-case hexadecimal: "Service ID = 0x1a".
    static std::string makeServiceName(unsigned short serviceType);

    // The service version from service discovery; 0.
    STATUS getServiceVersion(unsigned short& version) const {
        version = m_version;
        return kStatusOk;
    }

private:
    unsigned short m_version;
};

class CService {
public:
    // Looks the drive's service of that type up under the drive's
    // composite-switch mutex; without a drive, or when the drive has no such
    // service, the handle has no implementation.
    CService(unsigned short serviceType, CUFDImpl* device);
    CService(const CService& other) = default;
    CService& operator=(const CService& other) = default;
    virtual ~CService() = default;

    // 501 without an implementation; else its version and 0.
    STATUS getServiceVersion(unsigned short& version) const;

    CServiceImpl* getImpl() const { return m_pImpl; }
    unsigned short getServiceType() const { return m_serviceType; }

private:
    CServiceImpl* m_pImpl;  // not owned
    unsigned short m_serviceType;
};

}  // namespace vorn
