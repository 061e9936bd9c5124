/*
 * Gives both versions of the cookie service their name, version and lock prefix; storing is left
 * to the base class, and clone() copies the object.
 */
#include "q7/CookieImplQ7.h"

#include <new>

namespace q7 {

const wchar_t* const CCookieImplQ7V1::kLockPrefix = L"__Q7_SDK_HIDDEN_AREA_LOCK__";

CCookieImplQ7V1::CCookieImplQ7V1(unsigned short version)
    : vorn::CCookieImpl(makeServiceName(SERVICE_TYPE), version, kLockPrefix) {}

vorn::CVEXAPI* CCookieImplQ7V1::clone() const {
    return new (std::nothrow) CCookieImplQ7V1(*this);
}

// Passes version 1's prefix, so the two classes cannot drift apart in it.
CCookieImplQ7V2::CCookieImplQ7V2(unsigned short version)
    : vorn::CCookieImpl(makeServiceName(SERVICE_TYPE), version, CCookieImplQ7V1::kLockPrefix) {}

vorn::CVEXAPI* CCookieImplQ7V2::clone() const {
    return new (std::nothrow) CCookieImplQ7V2(*this);
}

}  // namespace q7
