// What the poll window reads about arriving and leaving drives: the interface
// names of volume, CD-ROM and HID notifications (mutated, at the end of
// guarded memory) with the registry keys they are looked up in, and a HID
// interface's attributes and strings as the drive reports them.

#include "SmartDrive.h"

#include "DeviceParams.h"
#include "DevicePollWinHID.h"

#include "sysdev/SysDev.h"

#include <cstring>
#include <cwchar>

namespace fuzz {

namespace {

// Drives the poll window's handling of device names and HID attributes with mutated input, one
// registered entry point for each. The name run fills a fake registry, sets the drive types, then
// passes three arrivals or removals to a single poll object, so state left by one call is seen by
// the next. It makes no checks of its own and counts on a fault to show a bad read. The attribute
// run installs a fake HID interface, reads it directly, compares the result with what the fake
// answered, then repeats the reads through an arrival by name.
const wchar_t kSerial[] = L"FUZZ0000000000000042";

// One name in four returns untouched, and mutate itself leaves one in eight valid, so at least 11
// in 32 stay whole and reach the deeper lookups. The cap of 3000 bytes allows 1500 wide
// characters.
std::wstring mutatedName(Prng& rng, const std::wstring& name) {
    if (rng.oneIn(4)) return name;
    return wideOf(mutate(rng, wideBytes(name, false), {}, 3000));
}

void pollNames(Case& c) {
    Prng& rng = c.rng();
    seam::Registry registry;
    seam::RegKey& mounted = seam::addKey(registry, L"SYSTEM\\MountedDevices");
    mounted.values[L"\\DosDevices\\E:"] = seam::RegValue{
        REG_BINARY,
        wideBytes(L"\\??\\STORAGE#RemovableMedia#7&1a2b3c4d&0&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}", false)};
    seam::addKey(registry, L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\Disk&Ven_Q7&Prod_Fuzz&Rev_2.10\\" +
                               mutatedName(rng, std::wstring(kSerial) + L"&0"))
        .values[L"ParentIdPrefix"] = seam::RegValue{REG_SZ, wideBytes(mutatedName(rng, L"7&1a2b3c4d&0"), rng.oneIn(2))};
    seam::setRegistry(&registry);
    // Every letter starts without a root, so the two set below are the only drives a letter scan
    // can find, whatever the machine running this has.
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) seam::setDriveType(letter, DRIVE_NO_ROOT_DIR);
    seam::setDriveType(L'E', DRIVE_REMOVABLE);
    seam::setDriveType(L'F', DRIVE_CDROM);

    static const wchar_t* const names[] = {
        L"\\\\?\\STORAGE#RemovableMedia#7&1a2b3c4d&0&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}",
        L"\\\\?\\USBSTOR#CdRom&Ven_Q7&Prod_Fuzz_CD&Rev_2.10#FUZZ0000000000000042&1#{53f56308-b6bf-11d0-94f2-"
        L"00a0c91efb8b}",
        L"\\\\?\\hid#vid_2f1c&pid_1234&mi_01#8&2a3b4c5d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
    };
    {
        // The inner block destroys the poll object while the registry and drive types are still
        // installed; they are withdrawn after it.
        vorn::CDevicePollWinHID poll;
        for (int i = 0; i < 3; ++i) {
            GuardedText name(mutatedName(rng, names[rng.below(3)]));
            switch (rng.below(4)) {
                case 0:
                    // The mask has one bit per letter counted from A: bit 4 is E, the removable
                    // drive, and bit 5 is F, the CD-ROM.
                    poll.deviceArrivel(rng.oneIn(2) ? (1u << 4) : (1u << 5), name.c_str());
                    break;
                case 1:
                    poll.deviceRemoval(name.c_str());
                    break;
                case 2:
                    poll.hidDeviceRemoval(name.c_str());
                    break;
                default:
                    // Bit 6 is G, a letter with no drive behind it; 0x3FFFFFF has 26 bits set, so
                    // it removes A to Z at once.
                    poll.deviceRemoval(rng.oneIn(2) ? (1u << 6) : 0x3FFFFFFu);
                    break;
            }
        }
    }
    seam::setRegistry(nullptr);
    seam::clearDriveTypes();
}

// A HID interface that answers its attributes and strings from mutated
// replies, written into the caller's buffer as far as it reaches.
class HidInterface : public seam::Device {
public:
    explicit HidInterface(Prng& rng) {
        Bytes attributes(sizeof(HIDD_ATTRIBUTES), 0);
        put32(attributes, 0, sizeof(HIDD_ATTRIBUTES));
        put16(attributes, 4, 0x2F1C);
        put16(attributes, 6, 0x1234);
        replies[0] = mutate(rng, attributes, {}, sizeof(HIDD_ATTRIBUTES));
        replies[1] = mutate(rng, wideBytes(L"Fuzz Drive", true), {}, 400);
        replies[2] = mutate(rng, wideBytes(kSerial, true), {}, 400);
        replies[3] = mutate(rng, wideBytes(L"Fuzz Maker", true), {}, 400);
        // One interface in ten refuses one of its four queries; -1 equals no query number, so the
        // others answer them all.
        failing = rng.oneIn(10) ? static_cast<int>(rng.below(4)) : -1;
    }
    BOOL control(const std::wstring&, DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return FALSE; }
    BOOLEAN hid(const std::wstring&, int what, void* buffer, ULONG size) override {
        if (what == failing || buffer == nullptr) return FALSE;
        const Bytes& reply = replies[what];
        if (what == HID_ATTRIBUTES) {
            // Clearing first makes the fields a shortened reply does not reach read as 0. The
            // string replies below skip this, so bytes past a short string stay as the caller left
            // them.
            std::memset(buffer, 0, size);
            std::memcpy(buffer, reply.data(), reply.size() < size ? reply.size() : size);
            return TRUE;
        }
        std::memcpy(buffer, reply.data(), reply.size() < size ? reply.size() : size);
        return TRUE;
    }

    Bytes replies[4];
    int failing;
};

void hidAttributes(Case& c) {
    HidInterface hid(c.rng());
    DeviceScope scope(hid);
    vorn::CDevicePollWinHID poll;
    vorn::CDeviceParams params = fuzzParams(nullptr, L"\\\\.\\FUZZHID#vid_2f1c&pid_1234&mi_01");
    const bool read = poll.readHIDAttributes(params);
    // Only a refused query may fail the read. Mutated contents still count as an answer, so odd
    // ids or strings must not turn the result to false.
    c.expect(read == (hid.failing < 0), "the attributes' result does not follow the interface's answers");
    if (read) {
        c.expect(params.serialNumber().size() < 127 && params.productString() != nullptr &&
                     std::wcslen(params.productString()) < 51,
                 "a HID string longer than its buffer");
        c.expect((params.typeFlags() & vorn::CDeviceParams::TYPE_HID) != 0, "a HID interface without the HID flag");
    }
    // The arrival of the interface by name runs the same reads.
    GuardedText name(L"\\\\.\\FUZZHID#vid_2f1c&pid_1234&mi_01");
    poll.deviceArrivel(name.c_str());
}

FUZZ_PARSER("poll-names", pollNames);
FUZZ_PARSER("hid-attributes", hidAttributes);

}  // namespace

}  // namespace fuzz
