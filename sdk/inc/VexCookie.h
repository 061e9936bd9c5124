#pragma once
// The public wrapper of a classic drive's cookies ("Cookie API"): named 32-bit
// settings in the drive's hidden area, section and key converted to UTF-8.

#include "Status.h"
#include "UFD.h"

namespace vorn {

class CCookieImpl;

class CVexCookie {
public:
    CVexCookie() : m_pImpl(nullptr) {}
    explicit CVexCookie(CUFDImpl* device);
    explicit CVexCookie(const CUFD& drive);

    bool isEmpty() const { return m_pImpl == nullptr; }

    // 501 without the service; 105 when a name does not convert (nothing
    // sent); else the service's status (401 for a value never written).
    STATUS write(const wchar_t* section, const wchar_t* key, int value);
    STATUS read(const wchar_t* section, const wchar_t* key, int& value);

private:
    CCookieImpl* m_pImpl;  // not owned
};

}  // namespace vorn
