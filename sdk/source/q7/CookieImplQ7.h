#pragma once
// The smart drive's cookie service (type 8): the cookie store of the drive's
// hidden area under the "__Q7_SDK_HIDDEN_AREA_LOCK__" mutex. Version 1 is
// registered for discovered versions 0 and 1, version 2 for 2 and 3; they
// differ in nothing but their class.

#include "CookieImpl.h"

namespace q7 {

class CCookieImplQ7V1 : public vorn::CCookieImpl {
public:
    enum { SERVICE_TYPE = 8 };
    static const wchar_t* const kLockPrefix;  // "__Q7_SDK_HIDDEN_AREA_LOCK__"

    explicit CCookieImplQ7V1(unsigned short version);
    CCookieImplQ7V1(const CCookieImplQ7V1& other) = default;

    vorn::CVEXAPI* clone() const override;
};

class CCookieImplQ7V2 : public vorn::CCookieImpl {
public:
    enum { SERVICE_TYPE = 8 };

    explicit CCookieImplQ7V2(unsigned short version);
    CCookieImplQ7V2(const CCookieImplQ7V2& other) = default;

    vorn::CVEXAPI* clone() const override;
};

}  // namespace q7
