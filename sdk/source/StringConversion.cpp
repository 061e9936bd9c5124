/*
 * Converts text with two calls to the Windows API, one to learn the size and one to fill a buffer
 * of that size. The buffers are wiped before they are freed, and a failed call leaves the result
 * empty, so callers cannot tell failure from empty input. isExactlyRepresentable makes the round
 * trip and compares.
 */
#include "StringConversion.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace vorn {

namespace {

// The buffers may hold passwords.
template <class Char>
void wipe(std::vector<Char>& buffer) {
    // SecureZeroMemory is not optimised away, as a plain memset before the buffer is freed could
    // be. It counts bytes, hence the factor for wide characters.
    if (!buffer.empty()) SecureZeroMemory(buffer.data(), buffer.size() * sizeof(Char));
}

}  // namespace

std::string toString(const wchar_t* text, unsigned int codePage) {
    if (text == nullptr) return std::string();
    // The length -1 includes the terminator: "abc" gives 4 in a single-byte code page and an empty
    // text gives 1, so 0 can only mean failure.
    int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    std::string result;
    if (WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr) > 0) result = buffer.data();
    wipe(buffer);
    return result;
}

std::wstring toWStringCP(const char* text, unsigned int codePage) {
    if (text == nullptr) return std::wstring();
    int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(size), L'\0');
    std::wstring result;
    if (MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), size) > 0) result = buffer.data();
    wipe(buffer);
    return result;
}

std::wstring toWString(const char* text) {
    return toWStringCP(text, CP_ACP);
}

std::string ToNarrowString(const wchar_t* text) {
    return toString(text, CP_ACP);
}

bool isExactlyRepresentable(const wchar_t* text, unsigned int codePage) {
    if (text == nullptr || text[0] == L'\0') return true;
    // CP_ACP is a placeholder; resolving it lets a system whose ANSI code page is UTF-8 take the
    // Unicode branch below.
    UINT page = codePage == CP_ACP ? GetACP() : codePage;
    // UTF-7 and UTF-8 take neither flags nor a used-default answer.
    bool unicodePage = page == CP_UTF7 || page == CP_UTF8;
    DWORD flags = unicodePage ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultPtr = unicodePage ? nullptr : &usedDefault;
    int size = WideCharToMultiByte(page, flags, text, -1, nullptr, 0, nullptr, usedDefaultPtr);
    if (size <= 0 || usedDefault) return false;
    std::vector<char> narrow(static_cast<size_t>(size), '\0');
    bool exact =
        WideCharToMultiByte(page, flags, text, -1, narrow.data(), size, nullptr, usedDefaultPtr) > 0 && !usedDefault;
    if (exact) {
        int wideSize = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, narrow.data(), -1, nullptr, 0);
        // At least one zeroed element, so the buffer is a valid empty text even when sizing
        // failed.
        std::vector<wchar_t> back(wideSize > 0 ? static_cast<size_t>(wideSize) : 1, L'\0');
        exact = wideSize > 0 &&
                MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, narrow.data(), -1, back.data(), wideSize) > 0;
        // Catches replacements that no flag reports, such as a lone surrogate that UTF-8
        // conversion turns into U+FFFD.
        exact = exact && std::wcscmp(back.data(), text) == 0;
        wipe(back);
    }
    wipe(narrow);
    return exact;
}

}  // namespace vorn
