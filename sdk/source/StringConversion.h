#pragma once
// Conversions between UTF-16 and an 8-bit code page. An impossible conversion
// gives an empty text; nothing is thrown.

#include <string>

namespace vorn {

// WideCharToMultiByte with the code page and no flags over the whole
// NUL-terminated text; the result ends at the first NUL. Null gives "".
std::string toString(const wchar_t* text, unsigned int codePage);
// MultiByteToWideChar, the same way back.
std::wstring toWStringCP(const char* text, unsigned int codePage);

// The same with the system's ANSI code page.
std::wstring toWString(const char* text);
std::string ToNarrowString(const wchar_t* text);

// True when the text converts to the code page and back unchanged: no
// character is replaced by a default character or a best-fit look-alike.
bool isExactlyRepresentable(const wchar_t* text, unsigned int codePage);

}  // namespace vorn
