#pragma once
// What one simulated drive keeps, in three files of its folder:
//   drive.ini   firmware state, kept without power (identity, domains, ...)
//   power.ini   what the drive keeps only while powered (bus state, pending
//               unit attention, not-ready windows, open private areas);
//               reset at every plug and unplug
//   faults.ini  faults the tests inject (not drive state)
// Sizes are 512-byte sectors. The sector image (image.bin) holds the domains
// one after the other, in record order.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Model { Disk, Classic, Smart };

const char* modelName(Model model);
bool parseModel(const std::string& name, Model& model);

// Domain types as the smart-drive family numbers them; the other models use
// the same two.
const uint8_t kDomainData = 2;
const uint8_t kDomainCdRom = 3;
// Domain flag bit 0: write protected.
const uint16_t kDomainWriteProtected = 0x0001;

struct Domain {
    uint8_t type = kDomainData;
    uint8_t lun = 0;
    uint16_t flags = 0;
    uint32_t sectors = 0;
    // The private area at the end of a data domain; 0 when there is none.
    uint32_t privateSectors = 0;
};

struct Identity {
    Model model = Model::Disk;
    std::string firmware;  // e.g. "4.70"
    std::string serial;
    std::string vendor;  // INQUIRY vendor (8) and product (16)
    std::string product;
    std::string revision;  // INQUIRY revision (4); the firmware's text by default
    uint16_t usbVendorId = 0;
    uint16_t usbProductId = 0;
    std::string usbManufacturer;
    std::string usbProduct;
    bool hidCapable = false;
    // REPORT IDENTIFYING INFORMATION: answered at all, and its first two texts.
    bool reportsIdentity = false;
    std::string idVendor;
    std::string idProduct;
};

// The classic family's configuration (get-configuration and deposit
// parameters replies).
struct ClassicConfig {
    uint32_t type = 3;  // 1 secure (CD + private), 2 CD + public, 3 disk only
    uint32_t cdSectors = 0;
    bool allowDiskOnly = true;  // byte 5 of the configuration
    bool allowCd = true;        // byte 6
    uint32_t cryptoType = 1;
    uint32_t failedAttempts = 0;
    uint32_t maxAttempts = 10;
    uint32_t cdShift = 11;
    uint32_t allocationUnit = 512;  // sectors
    bool vendorKeySet = false;
};

// Geometry that MODE SENSE page 5 reports; 0 heads means the default
// 255 heads, 63 sectors per track.
struct Geometry {
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
    uint16_t cylinders = 0;
    bool cylindersSet = false;
};

// How a pending unit attention is reported: "sense" by REQUEST SENSE and
// TEST UNIT READY only, "all" by every standard command but INQUIRY and
// REQUEST SENSE (vendor blocks never report it).
enum class AttentionMode { Sense, All };

// What the drive takes over only at its next attach (a re-enumeration or a
// plug): commands that change the domain table (with the domains' flags) or
// the classic configuration store the new values here, and `applyPending`
// makes them current when the drive comes back on the bus.
struct PendingState {
    bool domainsSet = false;
    std::vector<Domain> domains;
    bool classicSet = false;
    ClassicConfig classic;
    // The classic write protection of unit 0 as last written (0 or 1), -1
    // when it equals what applies now.
    int protection = -1;

    bool empty() const { return !domainsSet && !classicSet && protection < 0; }
};

// The classic family's fixed configuration (0x4A/0x49: four words, unit 0 in
// word 2, unit 1 in word 3; bit 1 of a unit's word, its write protection,
// reads from the domain flags and the pending protection), its device
// information code (0x410 word 1) and hardware flags (0x114 word 1).
struct ClassicFixed {
    uint32_t words[4] = {};
    uint32_t deviceInfo = 2;
    uint32_t hardwareFlags = 0;
};

// The off-bus time of a re-enumeration by default (ms).
const uint32_t kDefaultReattachDelayMs = 300;

struct DriveState {
    Identity identity;
    std::vector<Domain> domains;
    ClassicConfig classic;
    ClassicFixed fixed;
    Geometry geometry;
    AttentionMode attentionMode = AttentionMode::Sense;
    bool attentionAtAttach = true;
    // Not-ready answers after a ready/not-ready pulse, before the unit attention.
    uint32_t pulseNotReady = 2;
    // How long the drive stays off the bus when it re-enumerates.
    uint32_t reattachDelayMs = kDefaultReattachDelayMs;
    PendingState pending;

    // Image offset (bytes) of domain `index`.
    uint64_t domainOffset(size_t index) const;
    uint64_t imageBytes() const;
};

struct LunPower {
    uint8_t lun = 0;
    wchar_t letter = 0;      // Wine drive letter of the LUN's volume, 0 when none
    bool attention = false;  // pending unit attention
    uint8_t attentionAsc = 0x29;
    uint8_t attentionAscq = 0x00;
    uint32_t notReady = 0;  // remaining not-ready answers of a pulse window
    bool attentionAfterWindow = false;
    // "pid:handle" of the handle that holds the volume lock, empty when none.
    std::string lockOwner;
    // The LUN left the bus alone (a CD-ROM's door opened) and comes back.
    bool offBus = false;
};

struct PowerState {
    bool plugged = false;
    // Counts plug-ins; a handle opened in one generation dies with it.
    uint32_t generation = 0;
    // The plugging process's mark (see processPlugMark), empty for a plug
    // that lasts until an unplug. Kept through an unplug, so that the drive's
    // re-attach belongs to the same owner.
    std::wstring owner;
    std::vector<LunPower> luns;
    // Open private areas by domain index (classic: domain 0 is logged in).
    std::vector<uint8_t> openDomains;

    LunPower* lun(uint8_t number);
    bool isOpen(uint8_t domain) const;
    void setOpen(uint8_t domain, bool open);
};

enum class FaultAction {
    Transport,  // DeviceIoControl fails with `error`
    Check,      // CHECK CONDITION with key/asc/ascq
    NotReady,   // NOT READY on every medium command (TUR, REQUEST SENSE, I/O, capacity, mode sense)
    NoAnswer,   // the drive does not answer: after `delayMs` the request times out
};

struct Fault {
    // "any", "scsi:0x28" (a standard opcode) or "vendor:0x360" (a vendor
    // opcode) for requests; "volume:...", "hid:...", and for re-enumeration
    // "reattach:never", "reattach:late" (back after `delayMs`), "pnp:disable",
    // "pnp:enable", "mci:eject".
    std::string match = "any";
    int remaining = 1;  // -1: for good
    FaultAction action = FaultAction::Check;
    uint8_t key = 0x04, asc = 0x44, ascq = 0x00;  // hardware error, internal target failure
    uint32_t error = 1117;                        // ERROR_IO_DEVICE
    uint32_t delayMs = 0;
};

bool loadDriveState(const std::wstring& folder, DriveState& state);
bool saveDriveState(const std::wstring& folder, const DriveState& state);
// Absent file: an unplugged drive (generation 0).
PowerState loadPowerState(const std::wstring& folder);
bool savePowerState(const std::wstring& folder, const PowerState& power);
std::vector<Fault> loadFaults(const std::wstring& folder);
bool saveFaults(const std::wstring& folder, const std::vector<Fault>& faults);
// Takes one use of the first live fault of exactly this match, under the
// drive's lock; false when there is none. `taken` gets the fault.
bool takeFault(const std::wstring& folder, const std::string& match, Fault* taken = nullptr);

// Sets or clears the write protection of the first data domain.
void setDataProtection(std::vector<Domain>& domains, bool on);

// Makes the pending layout current; false when nothing was pending.
bool applyPending(DriveState& state);

}  // namespace sim
