#pragma once
// Base of the smart-drive family's service objects, and the small handle that
// the family's public service classes derive from.

#include "Status.h"
#include "VEXAPI.h"

#include <windows.h>

#include <new>
#include <string>

namespace vorn {

class CDeviceHandle;

class CServiceImpl : public CVEXAPI {
public:
    CServiceImpl(const std::string& name, unsigned short version) : CVEXAPI(name), m_version(version) {}
    CServiceImpl(const CServiceImpl& other) = default;
    // Named by makeServiceName(serviceType).
    CServiceImpl(unsigned short serviceType, unsigned short version)
        : CVEXAPI(makeServiceName(serviceType)), m_version(version) {}
    CServiceImpl(unsigned short serviceType, unsigned short version, CUFDImpl* device)
        : CVEXAPI(makeServiceName(serviceType), device), m_version(version) {}

    // A plain copy: a service this build has no class of its own for.
    CVEXAPI* clone() const override { return new (std::nothrow) CServiceImpl(*this); }

    // "Service ID = " followed by the type in lower-case hexadecimal: "Service ID = 0x1a".
    static std::string makeServiceName(unsigned short serviceType);

    // The service version from service discovery; 0.
    STATUS getServiceVersion(unsigned short& version) const {
        version = m_version;
        return kStatusOk;
    }

    // The record of a service in the drive's service-discovery table: its
    // length is queried first (0 or above 1024: 210), then the whole record;
    // min(size, length) bytes are copied to buffer and length reports the
    // whole length. 100 for a null buffer or size 0; 200 when a query fails.
    STATUS getServiceDescriptor(CDeviceHandle& handle, unsigned short serviceType, unsigned char* buffer,
                                unsigned long size, unsigned long& length, bool extendedHeader);
    // The service-specific fields of the service's record: length is their
    // length (0: nothing to copy, 0); at most size bytes are copied. 100, 200
    // and 210 as above.
    STATUS getServiceRootSpecificFields(CDeviceHandle& handle, unsigned short serviceType, unsigned char* buffer,
                                        unsigned long size, unsigned long& length);
    // The same on a handle of their own to the object's drive (read and
    // write, shared); 200 when it cannot be opened.
    STATUS getServiceDescriptor(unsigned short serviceType, unsigned char* buffer, unsigned long size,
                                unsigned long& length, bool extendedHeader);
    STATUS getServiceRootSpecificFields(unsigned short serviceType, unsigned char* buffer, unsigned long size,
                                        unsigned long& length);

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

    // 501 without an implementation; else the implementation's specific
    // fields of this handle's service type.
    STATUS getServiceRootSpecificFields(unsigned char* buffer, unsigned long size, unsigned long& length);

    CServiceImpl* getImpl() const { return m_pImpl; }
    unsigned short getServiceType() const { return m_serviceType; }

private:
    CServiceImpl* m_pImpl;  // not owned
    unsigned short m_serviceType;
};

}  // namespace vorn
