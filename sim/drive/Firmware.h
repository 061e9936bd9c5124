#pragma once
// Firmware of the simulated drives. The base answers the standard SCSI
// commands the way the drives do; the models add their vendor command blocks
// and what their logical units present.

#include "sim/Engine.h"

#include <memory>

namespace sim {

// Everything one command may read and change; the engine saves what changed.
struct DriveContext {
    std::wstring folder;
    DriveState state;
    PowerState power;
    std::vector<Fault> faults;
    bool stateChanged = false;
    bool powerChanged = false;
    bool faultsChanged = false;
    // The error word a smart-drive vendor command failed with; 0: none given.
    uint32_t vendorError = 0;
    // The command makes the drive leave the bus and come back.
    bool leavesBus = false;

    bool readImage(uint64_t offset, uint8_t* data, uint32_t length);
    bool writeImage(uint64_t offset, const uint8_t* data, uint32_t length);
};

void setSense(ScsiResult& result, uint8_t key, uint8_t asc, uint8_t ascq);
void checkCondition(ScsiResult& result, uint8_t key, uint8_t asc, uint8_t ascq);
// The host's and the drive's idea of the data phase differ: the transfer
// breaks off and the request fails.
void phaseError(ScsiResult& result);
// Copies a reply into the host's buffer: as much as the drive has and the
// host asked for (allocation length and transfer length).
void reply(const ScsiRequest& request, ScsiResult& result, const uint8_t* data, uint32_t length,
           uint32_t allocationLength);

inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline uint16_t be16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
inline void putBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

class Firmware {
public:
    static std::unique_ptr<Firmware> create(Model model);
    virtual ~Firmware() = default;

    virtual std::vector<LunInfo> luns(const DriveState& state, const PowerState& power) const = 0;
    void execute(DriveContext& ctx, uint8_t lun, const ScsiRequest& request, ScsiResult& result);

    // Vendor opcode of a block of this family, or -1 when the block is not one.
    virtual int vendorOpcode(const ScsiRequest& request) const { return -1; }

protected:
    // Blocks with operation code 0xFF.
    virtual void vendorCommand(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result);
    // REPORT IDENTIFYING INFORMATION reply, false when the drive does not
    // answer it.
    virtual bool identifyingInformation(const DriveContext& ctx, std::vector<uint8_t>& data) const { return false; }
    virtual void writeBuffer(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result);

    // A ready/not-ready pulse on one LUN: a short not-ready window, then a
    // unit attention.
    static void pulse(DriveContext& ctx, uint8_t lun);
    // The end of a pulse's not-ready window: the LUN now presents what the
    // drive's state says.
    virtual void windowEnded(DriveContext& ctx, const LunInfo& lun) {}

private:
    void inquiry(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result);
    void requestSense(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result);
    void modeSense(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result);
    void readWrite(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result);
    // Not ready, unit attention and injected not-ready faults of a medium
    // command; true when the command ended with CHECK CONDITION.
    bool mediumCheck(DriveContext& ctx, const LunInfo& lun, bool reportAttention, ScsiResult& result);
};

}  // namespace sim
