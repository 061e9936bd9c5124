// Compiled without the C99 printf emulation so that _vsnwprintf is the
// C runtime's own, Microsoft-semantics function.
#undef __USE_MINGW_ANSI_STDIO
// Has to precede the first include, because the runtime headers read the macro as they are
// included.
#define __USE_MINGW_ANSI_STDIO 0
#include "qh/WideFormat.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace qh {

size_t formatToV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
    if (buffer == nullptr || capacity == 0) return 0;
    if (format == nullptr) {
        buffer[0] = L'\0';
        return 0;
    }
    int n = _vsnwprintf(buffer, capacity - 1, format, args);
    // A negative count means the text did not fit. With capacity 8 the limit is 7, so a
    // 10-character text gives -1, n becomes 7 and the terminator goes into buffer[7].
    if (n < 0 || static_cast<size_t>(n) >= capacity - 1) n = static_cast<int>(capacity - 1);
    buffer[n] = L'\0';
    return static_cast<size_t>(n);
}

size_t formatTo(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = formatToV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

std::wstring formatV(const wchar_t* format, va_list args) {
    if (format == nullptr) return std::wstring();
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // Each pass uses up its argument list, so a retry needs a fresh copy.
        va_copy(copy, args);
        int n = _vsnwprintf(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        // In the first buffer of 256, 254 characters are accepted, while 255 reach the limit and
        // cause another pass with 512.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size() - 1) return std::wstring(buffer.data(), n);
        // Ends the doubling: the first size above 2^24 is 2^25, where longer text is cut.
        if (buffer.size() > (1u << 24)) return std::wstring(buffer.data(), buffer.size() - 1);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring s = formatV(format, args);
    va_end(args);
    return s;
}

}  // namespace qh
