/*
 * Reads and writes integer cookies through the drive's "Cookie API" service, which is looked up
 * once at construction. The wide section and key names are converted to UTF-8 on the way.
 */
#include "VexCookie.h"

#include "CookieImpl.h"
#include "UFDImpl.h"
#include "UTF8Buffer.h"

namespace vorn {

namespace {

CCookieImpl* cookiesOf(CUFDImpl* device) {
    return device != nullptr ? dynamic_cast<CCookieImpl*>(device->getService("Cookie API")) : nullptr;
}

}  // namespace

CVexCookie::CVexCookie(CUFDImpl* device) : m_pImpl(cookiesOf(device)) {}

CVexCookie::CVexCookie(const CUFD& drive) : m_pImpl(cookiesOf(drive.getImpl())) {}

STATUS CVexCookie::write(const wchar_t* section, const wchar_t* key, int value) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    // The buffers own the converted text and have to live until setInt returns. Both conversions
    // are checked before the drive is asked, and when both fail the section's status is the one
    // returned.
    const CUTF8Buffer section8(section);
    const CUTF8Buffer key8(key);
    if (section8.getStatus() != kStatusOk) return section8.getStatus();
    if (key8.getStatus() != kStatusOk) return key8.getStatus();
    return m_pImpl->setInt(section8.c_str(), key8.c_str(), value);
}

STATUS CVexCookie::read(const wchar_t* section, const wchar_t* key, int& value) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    const CUTF8Buffer section8(section);
    const CUTF8Buffer key8(key);
    if (section8.getStatus() != kStatusOk) return section8.getStatus();
    if (key8.getStatus() != kStatusOk) return key8.getStatus();
    return m_pImpl->getInt(section8.c_str(), key8.c_str(), value);
}

}  // namespace vorn
