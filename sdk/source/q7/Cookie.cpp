/*
 * Writes and reads integer cookies for callers with wide strings: each call finds the cookie
 * implementation behind the service handle, converts section and key to UTF-8 and hands them on.
 */
#include "q7/Cookie.h"

#include "CookieImpl.h"
#include "UTF8Buffer.h"

namespace q7 {

namespace {

// Null when the handle has no implementation or one of another class; both callers answer that
// with kStatusNotSupported.
vorn::CCookieImpl* cookiesOf(const vorn::CService& handle) {
    return dynamic_cast<vorn::CCookieImpl*>(handle.getImpl());
}

}  // namespace

vorn::STATUS CCookie::write(const wchar_t* section, const wchar_t* key, int value) {
    vorn::CCookieImpl* cookies = cookiesOf(*this);
    if (cookies == nullptr) return vorn::kStatusNotSupported;
    const vorn::CUTF8Buffer section8(section);
    const vorn::CUTF8Buffer key8(key);
    if (section8.getStatus() != vorn::kStatusOk) return section8.getStatus();
    if (key8.getStatus() != vorn::kStatusOk) return key8.getStatus();
    return cookies->setInt(section8.c_str(), key8.c_str(), value);
}

vorn::STATUS CCookie::read(const wchar_t* section, const wchar_t* key, int& value) {
    vorn::CCookieImpl* cookies = cookiesOf(*this);
    if (cookies == nullptr) return vorn::kStatusNotSupported;
    const vorn::CUTF8Buffer section8(section);
    const vorn::CUTF8Buffer key8(key);
    // Both conversions are checked before their text is used; the section's error wins when both
    // fail.
    if (section8.getStatus() != vorn::kStatusOk) return section8.getStatus();
    if (key8.getStatus() != vorn::kStatusOk) return key8.getStatus();
    return cookies->getInt(section8.c_str(), key8.c_str(), value);
}

}  // namespace q7
