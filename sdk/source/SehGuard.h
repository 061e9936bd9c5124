#pragma once
// Catching one structured exception code around a call, for the few system
// calls documented to raise instead of returning an error.

#include <windows.h>

namespace vorn {
namespace implementation {

// Calls fn(arg). Returns true when it returned, false when it raised the
// structured exception `code` (the call is then abandoned). Other structured
// exceptions and C++ exceptions pass on.
bool callCatchingSystemException(DWORD code, void (*fn)(void*), void* arg);

}  // namespace implementation
}  // namespace vorn
