#pragma once
// Shared by the partition-table and formatter tests: a device handle that
// opens nothing, image files in the build tree and little-endian readers.

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "ImageDisk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qh::test {

// A drive record and a handle on it that never opens a system handle: the
// image disks ignore it.
struct NullDrive {
    vorn::CDeviceParams params;
    vorn::CDeviceHandle handle{&params, false};
};

// The folder of the image files (QH_MBR_FAT_DIR as a DOS path), created on first use.
std::wstring imageDir();
// A new image disk of that many sectors in the image folder.
std::unique_ptr<ImageDisk> newImage(const std::wstring& name, unsigned long sectors);

inline uint32_t le16(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
inline uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
inline std::string text(const std::vector<unsigned char>& b, size_t at, size_t length) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, length);
}

}  // namespace qh::test
