#pragma once
// A sector-level disk for tests: the sectors live in a file of the build tree
// (sparse, zero where never written), so that native tools can check what the
// formatter wrote. The geometry and the answers of the size queries are the
// test's; faults and a log of the writes let tests see what was sent.

#include "DiskInterface.h"

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace qh::test {

class ImageDisk : public vorn::CDiskInterface {
public:
    struct Write {
        unsigned long lba;
        unsigned int count;
    };

    // Creates (or empties) the file and gives it sectors x 512 bytes.
    ImageDisk(const std::wstring& path, unsigned long sectors);
    ~ImageDisk() override;

    vorn::STATUS writeSectors(vorn::CDeviceHandle& handle, unsigned char* buffer, unsigned long lba,
                              unsigned char count) override;
    vorn::STATUS readSectors(HANDLE handle, unsigned char* buffer, unsigned long lba, unsigned char count) override;
    vorn::STATUS getGeometry(vorn::CDeviceHandle& handle, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                             unsigned char& heads) override;
    unsigned long getCapacityKB(vorn::CDeviceHandle& handle) override;
    unsigned long getSectorCount(vorn::CDeviceHandle& handle) override;

    bool isOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    const std::wstring& path() const { return m_path; }
    unsigned long sectors() const { return m_sectors; }

    // What the geometry query answers (default 63 sectors per track, 255
    // heads, cylinders = sectors / (63 x 255)) and with which status.
    void setGeometry(unsigned char sectorsPerTrack, unsigned short cylinders, unsigned char heads);
    void setGeometryStatus(vorn::STATUS status) { m_geometryStatus = status; }
    // What the size queries answer in place of the file's size.
    void setReportedSectors(unsigned long sectors) { m_reportedSectors = sectors; }
    void setReportedCapacityKB(unsigned long kb) { m_reportedKB = kb; }
    // The n-th write from now on (1-based) fails with the status; 0 turns it off.
    void failWrite(unsigned int n, vorn::STATUS status = vorn::kStatusCommunicationFailure);
    void setReadStatus(vorn::STATUS status) { m_readStatus = status; }

    // Direct access for tests, not counted as the formatter's I/O.
    std::vector<unsigned char> peek(unsigned long lba, unsigned int count = 1) const;
    void poke(unsigned long lba, const std::vector<unsigned char>& data);
    // Fills sectors [lba, lba + count) with a pattern that is not zero.
    void fillJunk(unsigned long lba, unsigned long count);

    const std::vector<Write>& writes() const { return m_writes; }
    unsigned int reads() const { return m_reads; }
    void clearLog() {
        m_writes.clear();
        m_reads = 0;
    }

private:
    bool io(bool write, unsigned char* buffer, unsigned long lba, unsigned int count) const;

    std::wstring m_path;
    HANDLE m_file;
    unsigned long m_sectors;
    unsigned char m_sectorsPerTrack;
    unsigned short m_cylinders;
    unsigned char m_heads;
    vorn::STATUS m_geometryStatus;
    unsigned long m_reportedSectors;
    unsigned long m_reportedKB;
    vorn::STATUS m_readStatus;
    unsigned int m_failAt;
    vorn::STATUS m_failStatus;
    std::vector<Write> m_writes;
    unsigned int m_reads;
};

inline bool operator==(const ImageDisk::Write& a, const ImageDisk::Write& b) {
    return a.lba == b.lba && a.count == b.count;
}
inline std::ostream& operator<<(std::ostream& os, const ImageDisk::Write& w) {
    return os << "{" << w.lba << ", " << w.count << "}";
}

}  // namespace qh::test
