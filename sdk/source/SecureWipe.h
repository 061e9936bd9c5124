#pragma once
// Wiping of secrets (keys, key schedules, private exponents, digests) before
// their memory is reused or freed. The compiler may not drop the stores.

#include <windows.h>

#include <cstddef>

namespace vorn {

inline void secureWipe(void* buffer, std::size_t length) {
    if (buffer != nullptr && length != 0) SecureZeroMemory(buffer, length);
}

}  // namespace vorn
