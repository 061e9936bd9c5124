#include "StringConversion.h"

#include <windows.h>

#include <vector>

namespace vorn {

std::string toString(const wchar_t* text, unsigned int codePage) {
    if (text == nullptr) return std::string();
    int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr) <= 0) return std::string();
    return std::string(buffer.data());
}

std::wstring toWStringCP(const char* text, unsigned int codePage) {
    if (text == nullptr) return std::wstring();
    int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), size) <= 0) return std::wstring();
    return std::wstring(buffer.data());
}

std::wstring toWString(const char* text) {
    return toWStringCP(text, CP_ACP);
}

std::string ToNarrowString(const wchar_t* text) {
    return toString(text, CP_ACP);
}

}  // namespace vorn
