#include "VexTwin.h"

#include "UFDImpl.h"
#include "VexPassword.h"

namespace vorn {

CVexTwin::CVexTwin(CUFDImpl* device) : m_pImpl(device != nullptr ? device->getService("Twin API") : nullptr) {}

CVexTwin::CVexTwin(const CUFD& drive) : CVexTwin(drive.getImpl()) {}

STATUS CVexTwin::createTrust(const wchar_t* password, const unsigned char*, unsigned char*) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    const CVexPassword copy(password);
    if (copy.getStatus() != kStatusOk) return copy.getStatus();
    return kStatusNotSupported;
}

STATUS CVexTwin::trustLogin(const unsigned char*, const unsigned char*) {
    return kStatusNotSupported;
}

}  // namespace vorn
