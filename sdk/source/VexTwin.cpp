/*
 * Sets up and uses a trusted login through the drive's "Twin API" service, looked up once at
 * construction. Without that service both operations return kStatusNotSupported.
 */
#include "VexTwin.h"

#include "UFDImpl.h"
#include "VexPassword.h"
#include "vex/TwinImpl.h"

namespace vorn {

namespace {

vex::CTwinImpl* twinOf(CUFDImpl* device) {
    return device != nullptr ? dynamic_cast<vex::CTwinImpl*>(device->getService("Twin API")) : nullptr;
}

}  // namespace

CVexTwin::CVexTwin(CUFDImpl* device) : m_pImpl(twinOf(device)) {}

CVexTwin::CVexTwin(const CUFD& drive) : CVexTwin(drive.getImpl()) {}

STATUS CVexTwin::createTrust(const wchar_t* password, const unsigned char* pcId, unsigned char* twinId) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    // Refuses a null password or one of more than 16 characters before the service is called, and
    // wipes the copy on every return.
    const CVexPassword copy(password);
    if (copy.getStatus() != kStatusOk) return copy.getStatus();
    return m_pImpl->setUserPassword(copy.get(), pcId, twinId);
}

STATUS CVexTwin::trustLogin(const unsigned char* pcId, const unsigned char* twinId) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    return m_pImpl->trustLogin(pcId, twinId);
}

}  // namespace vorn
