#pragma once
// The public handle of a smart drive's cookie service (service type 8): named
// 32-bit settings in the drive's hidden area. Section and key names are
// converted to UTF-8 first.

#include "ServiceImpl.h"
#include "UFD.h"

namespace q7 {

class CCookie : public vorn::CService {
public:
    enum { SERVICE_TYPE = 8 };

    CCookie() : vorn::CService(SERVICE_TYPE, nullptr) {}
    explicit CCookie(vorn::CUFDImpl* device) : vorn::CService(SERVICE_TYPE, device) {}
    explicit CCookie(const vorn::CUFD& drive) : vorn::CService(SERVICE_TYPE, drive.getImpl()) {}
    explicit CCookie(const vorn::CService& other) : vorn::CService(other) {}

    // 501 without the service; 105 when a name does not convert (nothing
    // sent); else the service's status (401 for a value never written).
    vorn::STATUS write(const wchar_t* section, const wchar_t* key, int value);
    vorn::STATUS read(const wchar_t* section, const wchar_t* key, int& value);
};

}  // namespace q7
