/*
 * Converts text between UTF-16 and UTF-8, bytes to and from hex, and digits to numbers. The hex
 * and number parsers build their result in a local and hand it over only at the end, so on false
 * the caller's output keeps its old value. Both take hex digits in either case through hexDigit.
 */
#include "sim/Text.h"

#include <windows.h>

#include <cwctype>

namespace sim {

std::string toUtf8(const std::wstring& text) {
    // The Windows conversion fails on a length of 0, so empty text returns early. The first call
    // below only measures; with an explicit length no terminator is counted or written.
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

std::string toHex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool fromHex(const std::string& text, std::vector<uint8_t>& bytes) {
    // An odd length cannot form whole bytes. Empty text succeeds and empties the output.
    if (text.size() % 2) return false;
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = (uint8_t)(hi * 16 + lo);
    }
    bytes.swap(out);
    return true;
}

bool parseNumber(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    // The size test sends a bare "0x" to the decimal branch, where the x is rejected. A leading
    // zero does not mean octal: "010" gives 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (size_t i = 2; i < text.size(); ++i) {
            int d = hexDigit(text[i]);
            if (d < 0) return false;
            v = v * 16 + d;
        }
    } else {
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
    }
    value = v;
    return true;
}

std::wstring upper(std::wstring text) {
    for (auto& c : text) c = (wchar_t)std::towupper(c);
    return text;
}

}  // namespace sim
