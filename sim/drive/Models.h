#pragma once
// The three drive models: a plain SCSI disk, the classic family and the
// smart-drive family.

#include "Firmware.h"

namespace sim {

class DiskFirmware : public Firmware {
public:
    std::vector<LunInfo> luns(const DriveState& state, const PowerState& power) const override;
};

class ClassicFirmware : public Firmware {
public:
    std::vector<LunInfo> luns(const DriveState& state, const PowerState& power) const override;
    int vendorOpcode(const ScsiRequest& request) const override;

protected:
    void vendorCommand(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result) override;
    bool identifyingInformation(const DriveContext& ctx, std::vector<uint8_t>& data) const override;
    void writeBuffer(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result) override;
};

class SmartFirmware : public Firmware {
public:
    std::vector<LunInfo> luns(const DriveState& state, const PowerState& power) const override;
    int vendorOpcode(const ScsiRequest& request) const override;

protected:
    void vendorCommand(DriveContext& ctx, const LunInfo& lun, const ScsiRequest& request, ScsiResult& result) override;
    bool identifyingInformation(const DriveContext& ctx, std::vector<uint8_t>& data) const override;
    // A data domain with a private area (at its pulse, and again at the end
    // of the not-ready window): the LUN's letter moves to the folder of the
    // area now presented (volumes\lun<n> for the public area,
    // volumes\lun<n>.private for the private one).
    void windowEnded(DriveContext& ctx, const LunInfo& lun) override;

private:
    // One vendor command on the data as the drive reads it.
    void smartCommand(DriveContext& ctx, const LunInfo& lun, int opcode, const ScsiRequest& request,
                      ScsiResult& result);
};

// A fixed-size vendor reply: the drive takes the length from the transport,
// cuts a longer reply and pads a shorter one with zeros.
void vendorReply(const ScsiRequest& request, ScsiResult& result, const uint8_t* data, uint32_t length);

// The folder that holds the files of a LUN's public side ("volumes\lunN")
// or of its private area (the same with ".private").
std::wstring sideFolder(const DriveContext& ctx, uint8_t lun, bool privateSide);
// Defines the letters this drive holds for the LUN on the folder.
void pointLetters(const DriveContext& ctx, uint8_t lun, const std::wstring& folder);
// The LUN's letters show the side now visible: the private area's files
// while it is open, the public ones otherwise.
void showSide(const DriveContext& ctx, uint8_t lun, bool privateSide);

// The REPORT IDENTIFYING INFORMATION layout of both families: a length
// header, then texts at 4 (9 characters), 14 (9), 24 (16) and 41, each ended
// by a zero.
std::vector<uint8_t> identifyingReply(const std::string& vendor, const std::string& product, const std::string& serial,
                                      const std::string& firmware);

}  // namespace sim
