#pragma once
// The SDK's convention for handing a text to a caller's buffer.

#include "Status.h"

#include <cstring>
#include <cwchar>

namespace vorn {

// Lengths count wide characters, terminator included. A null buffer or a
// length of 0 gives 100 and the length stays; otherwise the length becomes the
// required one and the text is copied (0) when it fits, else nothing is
// copied (500).
inline STATUS copyTextToBuffer(const wchar_t* text, wchar_t* buffer, unsigned int& length) {
    if (buffer == nullptr || length == 0) return kStatusWrongParameters;
    const unsigned int required = static_cast<unsigned int>(wcslen(text)) + 1;
    const bool fits = length >= required;
    length = required;
    if (!fits) return kStatusBufferTooSmall;
    std::memcpy(buffer, text, required * sizeof(wchar_t));
    return kStatusOk;
}

}  // namespace vorn
