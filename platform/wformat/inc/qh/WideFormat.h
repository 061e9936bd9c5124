#pragma once
// Formatting of the system's wide log and message texts. The format texts use
// the Microsoft meaning of the conversions (%s and %c take wide arguments in
// wide functions, %S narrow ones); mingw-w64 otherwise applies the C99 meaning.

#include <cstdarg>
#include <string>

namespace qh {

std::wstring formatV(const wchar_t* format, va_list args);
std::wstring format(const wchar_t* format, ...);

// Formats into a fixed buffer; the result is cut to capacity - 1 characters
// and always terminated. Returns the number of characters written.
size_t formatToV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);
size_t formatTo(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);

}  // namespace qh
