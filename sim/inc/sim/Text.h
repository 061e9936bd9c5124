#pragma once
// Small text helpers of the simulator: UTF-8 and UTF-16, hexadecimal bytes,
// numbers in the state files.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// "0A1B..." for the bytes; empty text for no bytes.
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const std::vector<uint8_t>& bytes) {
    return toHex(bytes.data(), bytes.size());
}
// The bytes of a hexadecimal text; false (and nothing) on a malformed text.
bool fromHex(const std::string& text, std::vector<uint8_t>& bytes);

// Decimal or 0x-prefixed hexadecimal; false when the text is not a number.
bool parseNumber(const std::string& text, uint64_t& value);

std::wstring upper(std::wstring text);

}  // namespace sim
