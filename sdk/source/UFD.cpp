/*
 * Forwards each query of the public drive handle to the drive object behind it. Without that
 * object the status queries return kStatusNotConnected and leave the caller's buffer and length
 * untouched. Capacity and version queries may have to talk to the drive, while the names come from
 * the stored record.
 */
#include "UFD.h"

#include "TextBuffer.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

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

// Null means either no drive object or no traits. The text belongs to the traits and must not be
// freed by the caller.
const wchar_t* CUFD::getFamilyName() const {
    if (m_pImpl == nullptr || m_pImpl->traits() == nullptr) return nullptr;
    return m_pImpl->traits()->getName();
}

}  // namespace vorn
