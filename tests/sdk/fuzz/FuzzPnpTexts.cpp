// The plug-and-play registry texts: mount-point data of removable and CD-ROM
// volumes, the USBSTOR and USB enumeration keys (names, parent-id prefixes,
// services), the device names themselves, and the Windows 98 enumeration
// keys the device paths come from, all mutated, through both registry
// analysers and the Windows 98 path resolver.

#include "SmartDrive.h"

#include "DeviceParams.h"
#include "DevicePath.h"
#include "PlatformType.h"
#include "RegistryAnalizerImpl.h"
#include "RegistryAnalizerImplVista.h"

#include <cwchar>

namespace fuzz {

namespace {

// Fills a fake registry with mutated plug-and-play texts and puts the registry analysers and the
// Windows 98 path resolver through it. Each text can be damaged as characters, as raw bytes or by
// its value type, and key names are damaged too, so lookups may miss as well as meet bad data. A
// case picks one of the two analysers, runs its registry lookups, then hands it device names
// directly, and ends with the path lookups. The registry and drive types must stay installed until
// the last of these calls.
const wchar_t kRemovable[] = L"\\??\\STORAGE#RemovableMedia#7&1a2b3c4d&0&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
const wchar_t kCdRom[] =
    L"\\??\\USBSTOR#CdRom&Ven_Q7&Prod_Fuzz_CD&Rev_2.10#FUZZ0000000000000042&1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";

// Two texts in three pass unchanged. A case combines many of them, so damaging each one would
// leave few lookups that get past their first key.
std::wstring mutatedText(Prng& rng, const std::wstring& text) {
    if (!rng.oneIn(3)) return text;
    return wideOf(mutate(rng, wideBytes(text, false), {}, 2400));
}

seam::RegValue value(Prng& rng, const std::wstring& text, DWORD type, bool terminated) {
    seam::RegValue v{type, wideBytes(mutatedText(rng, text), terminated)};
    // This second mutation works on the stored bytes, after any terminator was added, so it can
    // cut the terminator off or leave an odd byte count.
    if (rng.oneIn(6)) v.data = mutate(rng, v.data, {}, 2400);
    // Gives a type from 0 (REG_NONE) to 7 (REG_MULTI_SZ) while the data stays as it was, so type
    // and contents can disagree.
    if (rng.oneIn(12)) v.type = rng.below(8);
    return v;
}

void pnpRegistry(seam::Registry& r, Prng& rng) {
    seam::RegKey& mounted = seam::addKey(r, L"SYSTEM\\MountedDevices");
    mounted.values[L"\\DosDevices\\E:"] = value(rng, kRemovable, REG_BINARY, false);
    mounted.values[L"\\DosDevices\\F:"] = value(rng, kCdRom, REG_BINARY, false);
    const std::wstring usbStor = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR\\" +
                                 mutatedText(rng, L"Disk&Ven_Q7&Prod_Fuzz&Rev_2.10") + L"\\" +
                                 mutatedText(rng, L"FUZZ0000000000000042&0");
    seam::addKey(r, usbStor).values[L"ParentIdPrefix"] = value(rng, L"7&1a2b3c4d&0", REG_SZ, true);
    const std::wstring usb = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\" + mutatedText(rng, L"Vid_2f1c&Pid_1234") +
                             L"\\" + mutatedText(rng, L"FUZZ0000000000000042");
    seam::addKey(r, usb).values[L"Service"] = value(rng, rng.oneIn(2) ? L"USBSTOR" : L"usbccgp", REG_SZ, true);
    // Windows 98: the dynamic enumeration, the hardware key, the symbolic name.
    const std::wstring hardware = L"SCSI\\ORVX____CBRUNNER\\MF&CHILD0000&PCI&VEN_1106";
    // The value may be mutated, but the key it names is added below under the intact text. The
    // lookup can go on to that key only when the value still names it.
    seam::addKey(r, L"DYN\\Config Manager\\Enum\\C29A1B00").values[L"HardWareKey"] = value(rng, hardware, REG_SZ, true);
    seam::addKey(r, L"Enum\\" + hardware).values[L"CurrentDriveLetterAssignment"] = value(rng, L"E", REG_SZ, true);
    seam::addKey(r, L"Enum\\USB\\ORVX____CBRUNNER\\MF&CHILD0000").values[L"SymbolicName"] =
        value(rng, L"\\\\.\\ORVXDRV0", REG_SZ, true);
}

// Clears the registry pointer and the drive types on leaving, also when an exception passes
// through. The registry must be declared before the scope, so that it is destroyed after the
// pointer is cleared.
class RegistryScope {
public:
    explicit RegistryScope(seam::Registry& registry) { seam::setRegistry(&registry); }
    ~RegistryScope() {
        seam::setRegistry(nullptr);
        seam::clearDriveTypes();
    }
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;
};

void checkRecord(Case& c, const vorn::CRegistryAnalizer::CDeviceRecord& record) {
    // 2400 is the byte cap given to mutate; at two bytes a character, such a text holds at most
    // 1200.
    c.expect(record.serialNumber.size() <= 2400 && record.vendor.size() <= 2400, "a field longer than its text");
}

void pnpTexts(Case& c) {
    Prng& rng = c.rng();
    seam::Registry registry;
    pnpRegistry(registry, rng);
    RegistryScope scope(registry);
    seam::setDriveType(L'E', DRIVE_REMOVABLE);
    // One case in four calls F removable while its registry data names a CD-ROM, so the two
    // sources conflict.
    seam::setDriveType(L'F', rng.oneIn(4) ? DRIVE_REMOVABLE : DRIVE_CDROM);

    vorn::CRegistryAnalizerImpl xp(vorn::CPlatformType::E_PLATFORM_WINXP_SP2);
    vorn::CRegistryAnalizerImplVista vista(vorn::CPlatformType::E_PLATFORM_VISTA);
    vorn::CRegistryAnalizer* analysers[] = {&xp, &vista};
    vorn::CRegistryAnalizer* analyser = analysers[rng.below(2)];
    analyser->getLunOfDrive(L'E');
    analyser->getLunOfDrive(L'F');
    vorn::CDeviceParams params = fuzzParams(nullptr);
    // One bit per letter from A: bit 4 is E, bit 5 is F.
    params.setDriveLetters(rng.oneIn(2) ? (1u << 4) : (1u << 5));
    vorn::CRegistryAnalizer::CDeviceRecord record;
    analyser->analyzeDevice(params, record);
    checkRecord(c, record);
    int vendorId = -1;
    int productId = -1;
    analyser->findUsbIds(L"FUZZ0000000000000042", rng.oneIn(2), vendorId, productId);

    // The device names themselves, at the end of guarded memory.
    GuardedText removable(mutatedText(rng, kRemovable));
    // The same record is passed to each parse without being reset, so the checks also see whatever
    // an earlier call left in it.
    analyser->parseRemovableMediaName(removable.c_str(), record);
    checkRecord(c, record);
    GuardedText cd(mutatedText(rng, kCdRom));
    unsigned char lun = 0;
    analyser->serialOfCdRomName(cd.c_str(), &lun);
    analyser->parseCdRomName(cd.c_str(), record);
    checkRecord(c, record);

    std::wstring first, second, name;
    // The symbolic name is looked up by the two texts the first search fills, so it runs only when
    // that search succeeds.
    if (vorn::CDevicePathWin98::findDriveOfLetter(L'E', first, second))
        vorn::CDevicePathWin98::findSymbolicName(first, second, name);
    vorn::CDevicePathWin98 path(0);
    wchar_t out[300];
    // From 1 to 300, so it never exceeds the real array. A capacity of 10 leaves room for 9
    // characters and the terminator, which is why the length must stay below it.
    const unsigned int capacity = 1 + rng.below(300);
    // The buffer starts uninitialised, so its text is measured only after a successful resolve.
    if (path.resolve(params, out, capacity, -1) == vorn::kStatusOk)
        c.expect(std::wcslen(out) < capacity, "a resolved path runs past its buffer");
}

FUZZ_PARSER("pnp-texts", pnpTexts);

}  // namespace

}  // namespace fuzz
