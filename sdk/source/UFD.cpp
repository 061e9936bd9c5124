#include "UFD.h"

#include "TextBuffer.h"
#include "UFDImpl.h"

namespace vorn {

STATUS CUFD::getStatus() const {
    return m_pImpl == nullptr ? kStatusNotConnected : m_pImpl->getStatus();
}

STATUS CUFD::getCapacity(unsigned long long& bytes) const {
    return m_pImpl == nullptr ? kStatusNotConnected : m_pImpl->getDeviceSize(bytes);
}

STATUS CUFD::getDeviceId(wchar_t* buffer, unsigned int& length) const {
    return m_pImpl == nullptr ? kStatusNotConnected : m_pImpl->getSerialNumber(buffer, length);
}

STATUS CUFD::getVersion(wchar_t* buffer, unsigned int& length) const {
    return m_pImpl == nullptr ? kStatusNotConnected : m_pImpl->getVersion(buffer, length);
}

STATUS CUFD::getDriveLetters(wchar_t* buffer, unsigned int& length) const {
    return m_pImpl == nullptr ? kStatusNotConnected : m_pImpl->getDriveLetters(buffer, length);
}

STATUS CUFD::getProductName(wchar_t* buffer, unsigned int& length) const {
    return m_pImpl == nullptr ? kStatusNotConnected : copyTextToBuffer(m_pImpl->productString(), buffer, length);
}

STATUS CUFD::getVendorName(wchar_t* buffer, unsigned int& length) const {
    return m_pImpl == nullptr ? kStatusNotConnected : copyTextToBuffer(m_pImpl->vendorString(), buffer, length);
}

}  // namespace vorn
