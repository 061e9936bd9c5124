/*
 * Backs the formatter's disk interface with a plain file, sector n lying at byte n x 512. Sector
 * transfers, from the formatter or directly from tests, end in io(), which checks the range
 * against the real size. The interface methods add a write log, a read counter and injected
 * failures on top; the direct access methods go round these. Geometry and reported sizes are
 * separate values that a test can change without touching the file.
 */
#include "ImageDisk.h"

namespace qh::test {

ImageDisk::ImageDisk(const std::wstring& path, unsigned long sectors)
    : m_path(path),
      m_file(INVALID_HANDLE_VALUE),
      m_sectors(sectors),
      m_sectorsPerTrack(63),
      m_cylinders(static_cast<unsigned short>(sectors / (63 * 255) > 0xFFFF ? 0xFFFF : sectors / (63 * 255))),
      m_heads(255),
      m_geometryStatus(vorn::kStatusOk),
      m_reportedSectors(sectors),
      m_reportedKB(sectors / 2),
      m_readStatus(vorn::kStatusOk),
      m_failAt(0),
      m_failStatus(vorn::kStatusOk),
      m_reads(0) {
    // An older image of the same name is emptied. If opening or sizing fails, the handle stays
    // invalid, so isOpen() is false and io() refuses all transfers.
    m_file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size;
    // Widened before multiplying: 0x4000000 sectors make 2^35 bytes, too many for a 32-bit
    // unsigned long.
    size.QuadPart = static_cast<LONGLONG>(sectors) * 512;
    if (!SetFilePointerEx(m_file, size, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file)) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

ImageDisk::~ImageDisk() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

bool ImageDisk::io(bool write, unsigned char* buffer, unsigned long lba, unsigned int count) const {
    if (m_file == INVALID_HANDLE_VALUE || buffer == nullptr || count == 0) return false;
    // Added in 64 bits, since lba 0xFFFFFFFF plus 1 would wrap to 0 and pass. A transfer crossing
    // the end is refused whole.
    if (static_cast<unsigned long long>(lba) + count > m_sectors) return false;
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(lba) * 512;
    if (!SetFilePointerEx(m_file, offset, nullptr, FILE_BEGIN)) return false;
    DWORD done = 0;
    const DWORD bytes = count * 512;
    if (write) return WriteFile(m_file, buffer, bytes, &done, nullptr) && done == bytes;
    if (!ReadFile(m_file, buffer, bytes, &done, nullptr)) return false;
    // A short read still succeeds; the bytes the file did not deliver become zero.
    for (DWORD i = done; i < bytes; ++i) buffer[i] = 0;
    return true;
}

vorn::STATUS ImageDisk::writeSectors(vorn::CDeviceHandle&, unsigned char* buffer, unsigned long lba,
                                     unsigned char count) {
    // Logged before the fault check, so failed writes appear in the log too.
    m_writes.push_back({lba, count});
    // After failWrite(2) the first write lowers the counter to 1 and goes through; the second
    // reaches 0 and fails without touching the file. The counter then rests at 0, so later writes
    // work again.
    if (m_failAt != 0 && --m_failAt == 0) return m_failStatus;
    return io(true, buffer, lba, count) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

vorn::STATUS ImageDisk::readSectors(HANDLE, unsigned char* buffer, unsigned long lba, unsigned char count) {
    ++m_reads;
    if (m_readStatus != vorn::kStatusOk) return m_readStatus;
    return io(false, buffer, lba, count) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

vorn::STATUS ImageDisk::getGeometry(vorn::CDeviceHandle&, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                                    unsigned char& heads) {
    // On failure the caller's variables keep their old values.
    if (m_geometryStatus != vorn::kStatusOk) return m_geometryStatus;
    sectorsPerTrack = m_sectorsPerTrack;
    cylinders = m_cylinders;
    heads = m_heads;
    return vorn::kStatusOk;
}

unsigned long ImageDisk::getCapacityKB(vorn::CDeviceHandle&) {
    return m_reportedKB;
}

unsigned long ImageDisk::getSectorCount(vorn::CDeviceHandle&) {
    return m_reportedSectors;
}

void ImageDisk::setGeometry(unsigned char sectorsPerTrack, unsigned short cylinders, unsigned char heads) {
    m_sectorsPerTrack = sectorsPerTrack;
    m_cylinders = cylinders;
    m_heads = heads;
}

void ImageDisk::failWrite(unsigned int n, vorn::STATUS status) {
    m_failAt = n;
    m_failStatus = status;
}

std::vector<unsigned char> ImageDisk::peek(unsigned long lba, unsigned int count) const {
    std::vector<unsigned char> data(count * 512u);
    // A failed read gives an empty vector, so check the size before indexing if the range may be
    // invalid.
    if (!io(false, data.data(), lba, count)) data.clear();
    return data;
}

void ImageDisk::poke(unsigned long lba, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> copy(data);
    // Rounds up to whole sectors, zero-filled: 513 bytes become 1024, 512 stay 512.
    copy.resize((copy.size() + 511) / 512 * 512);
    io(true, copy.data(), lba, static_cast<unsigned int>(copy.size() / 512));
}

void ImageDisk::fillJunk(unsigned long lba, unsigned long count) {
    std::vector<unsigned char> junk(64 * 512);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
    while (count > 0) {
        // Works in pieces of 64 sectors: 130 go out as 64, 64 and 2.
        const unsigned int n = count < 64 ? static_cast<unsigned int>(count) : 64;
        io(true, junk.data(), lba, n);
        lba += n;
        count -= n;
    }
}

}  // namespace qh::test
