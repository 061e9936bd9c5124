#include "ServiceImpl.h"

#include "Mutex.h"
#include "UFDImpl.h"

#include <cstdio>

namespace vorn {

std::string CServiceImpl::makeServiceName(unsigned short serviceType) {
    char number[8];
    std::snprintf(number, sizeof(number), "0x%x", static_cast<unsigned int>(serviceType));
    return std::string("Service ID = ") + number;
}

CService::CService(unsigned short serviceType, CUFDImpl* device) : m_pImpl(nullptr), m_serviceType(serviceType) {
    if (device == nullptr) return;
    // Other processes switch the drive's composite mode under the same mutex.
    const std::wstring mutexName = L"Q7_SDK_COMPOSITE_SWITCH_MUTEX_" + device->serialNumber();
    CMutex mutex(mutexName.c_str());
    const bool locked = mutex.lock() == 0;
    m_pImpl = dynamic_cast<CServiceImpl*>(device->getService(CServiceImpl::makeServiceName(serviceType)));
    if (locked) mutex.unlock();
}

STATUS CService::getServiceVersion(unsigned short& version) const {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    return m_pImpl->getServiceVersion(version);
}

}  // namespace vorn
