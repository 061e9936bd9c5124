#pragma once
// A drive's hidden-area page store, kept in its folder without power and
// across plugs and re-attaches:
//   pages.bin  the page images, 512 bytes each, page n at byte n * 512; bytes
//              past the file's end read as zero (a blank page of kind 0)
//   pages.ini  the smart drive's page passwords (hexadecimal, 7 bytes each),
//              the failed password attempts per page and their maximum
// The stored kind of a page is the first little-endian word of its image.
//
// Page count: the classic family's by firmware version (15 below 3.0, 250
// from 4.3 on, else 31); the smart drive's from its cookie service's record
// (type 8) in the service table, the 16-bit count at field bytes 0 and 1.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct DriveState;

const uint32_t kPageSize = 512;
const uint32_t kPasswordSize = 7;

struct PageProtection {
    std::vector<uint8_t> readPassword;   // empty: not read-protected
    std::vector<uint8_t> writePassword;  // empty: not write-protected
    uint32_t failedAttempts = 0;
};

struct PageStore {
    // Wrong passwords a page takes before it refuses even the right one.
    uint32_t maxAttempts = 10;
    std::map<uint16_t, PageProtection> pages;
};

uint32_t pageCount(const std::wstring& folder, const DriveState& state);

// One 512-byte image; false when the store cannot be read or written.
bool readStoredPage(const std::wstring& folder, uint16_t page, uint8_t* image);
bool writeStoredPage(const std::wstring& folder, uint16_t page, const uint8_t* image);

PageStore loadPageStore(const std::wstring& folder);
bool savePageStore(const std::wstring& folder, const PageStore& store);

}  // namespace sim
