#pragma once
// Helpers of the simulator's tests.

#include "sim/Control.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

// A pass-through request as the SDK lays it out: the structure, 4 bytes of
// padding, 32 sense bytes at offset 48; 80 bytes in all.
struct PassThroughRequest {
    SCSI_PASS_THROUGH_DIRECT sptd;
    ULONG filler;
    UCHAR sense[32];
};
static_assert(sizeof(PassThroughRequest) == 80, "80-byte request");
static_assert(offsetof(PassThroughRequest, sense) == 48, "sense bytes at 48");

struct ScsiOutcome {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD returned = 0;
    PassThroughRequest request = {};
    uint8_t status() const { return request.sptd.ScsiStatus; }
    uint8_t senseKey() const { return request.sense[2] & 0x0F; }
    uint8_t asc() const { return request.sense[12]; }
    uint8_t ascq() const { return request.sense[13]; }
};

// IOCTL_SCSI_PASS_THROUGH_DIRECT with the caller's buffer (80 bytes in and out).
ScsiOutcome sendDirect(HANDLE device, const std::vector<uint8_t>& cdb, uint8_t dataIn, void* data, ULONG length);
// IOCTL_SCSI_PASS_THROUGH without data: 44 bytes in, 80 out.
ScsiOutcome sendBuffered(HANDLE device, const std::vector<uint8_t>& cdb);

// "\\.\X:" through the seam.
HANDLE openVolume(wchar_t letter, DWORD access = GENERIC_READ | GENERIC_WRITE);
std::wstring rootOf(wchar_t letter);

std::vector<uint8_t> readFileBytes(const std::wstring& path, uint64_t offset, size_t length);
bool deleteTree(const std::wstring& path);
// A new, empty folder in the temporary folder.
std::wstring makeTempFolder(const wchar_t* prefix);

// Each test gets its own simulator root (QH_SIM_ROOT, inherited by child
// processes); the drives are unplugged and the root deleted afterwards.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates and plugs a drive; returns the letter of LUN `lun`.
    wchar_t plugNew(const sim::DriveSpec& driveDef, uint8_t lun = 0);

    std::wstring m_root;
    std::unique_ptr<sim::Simulator> m_sim;
};

// A standard command block.
std::vector<uint8_t> cdb(std::initializer_list<uint8_t> bytes);
// The classic family's 14-byte block and the smart drive's 12-byte block.
std::vector<uint8_t> classicBlock(uint16_t opcode, std::initializer_list<uint8_t> params = {});
std::vector<uint8_t> smartBlock(uint16_t opcode, std::initializer_list<uint8_t> params = {});

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace simtest
