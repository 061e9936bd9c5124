/*
 * Keeps simulated USB drives as folders on disk and presents them in a Wine prefix under drive
 * letters. Creating a drive writes its folders, image and state; plugging applies changes kept for
 * the next start and gives each presented unit a letter, and unplugging takes the letters back.
 * Processes share all this through files and named locks: a drive's lock guards its drive and
 * power state, the letters lock the record of who holds which letter. Code that needs both takes
 * the drive's lock first. The sweep already holds the letters lock, so it passes over drives that
 * are busy.
 */
#include "sim/Control.h"

#include "VendorIdentity.h"
#include "sim/Engine.h"
#include "sim/Letters.h"
#include "sim/NamedLock.h"
#include "sim/PageStore.h"
#include "sim/Pnp.h"
#include "sim/Share.h"
#include "sim/Text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace sim {

namespace {

const uint32_t kDefaultSectors = 131072;  // 64 MiB

// Derives a serial number from the drive's id with an FNV-1a style hash, so the same id gives the
// same serial in each run. Each 32-bit value prints as exactly ten digits. Prefix "DK" with length
// 12 keeps the ten digits of the first value; "VX" with length 16 adds four of the second.
std::string serialFor(const std::wstring& id, const char* prefix, size_t length) {
    uint32_t h = 2166136261u;
    for (wchar_t c : id) h = (h ^ (uint16_t)c) * 16777619u;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%010lu%010lu", (unsigned long)h, (unsigned long)(h * 2654435761u));
    std::string serial = prefix;
    serial += digits;
    serial.resize(length, '0');
    return serial;
}

// Creates the missing parents from the top down. The search starts at index 3, behind a root such
// as "C:\", so C:\a\b makes C:\a and then C:\a\b. Results for the parents are ignored, since most
// exist already; a parent that could not be made shows up as a failure of the last call.
bool makeFolders(const std::wstring& path) {
    for (size_t pos = path.find(L'\\', 3); pos != std::wstring::npos; pos = path.find(L'\\', pos + 1))
        CreateDirectoryW(path.substr(0, pos).c_str(), nullptr);
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Empties the folder depth first, because RemoveDirectoryW takes only empty folders. Failures
// further down are not reported one by one: whatever stays behind makes the final removal fail. A
// folder that does not exist also gives false.
bool deleteTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                deleteTree(child);
            else {
                // DeleteFileW refuses files with the read-only attribute.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

// Writes zeros over [offset, offset + bytes) of the image; a range that
// reaches the image's end is cut off and grown again by the caller.
bool zeroImage(const std::wstring& path, uint64_t offset, uint64_t bytes, bool toEnd) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    BOOL ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    if (ok && toEnd) {
        // Cutting the file here saves writing zeros over the whole tail; bytes is not used in this
        // case.
        ok = SetEndOfFile(file);
    } else if (ok) {
        // One block of 1 MiB is written repeatedly: a range of 2.5 MiB takes two full writes and
        // one of half the size.
        static const std::vector<char> zeros(1 << 20, 0);
        for (uint64_t left = bytes; ok && left > 0;) {
            const DWORD chunk = DWORD(left < zeros.size() ? left : zeros.size());
            DWORD written = 0;
            ok = WriteFile(file, zeros.data(), chunk, &written, nullptr) && written == chunk;
            left -= chunk;
        }
    }
    CloseHandle(file);
    return ok != FALSE;
}

// The offset is compared too, because a domain with the same type and size still moves when one
// before it grows or shrinks. The index must be valid for the new layout; one beyond the old
// layout counts as changed.
bool unchangedDomain(const DriveState& before, const DriveState& after, size_t i) {
    return i < before.domains.size() && before.domains[i].type == after.domains[i].type &&
           before.domains[i].sectors == after.domains[i].sectors && before.domainOffset(i) == after.domainOffset(i);
}

// A domain that the new layout changes (type, size or place) comes back
// blank: its sectors zeroed, the folders of its LUN (public and private)
// empty. LUNs that no domain presents any more lose their folders' files too.
bool freshChangedDomains(const Simulator& simulator, const std::wstring& id, const DriveState& before,
                         const DriveState& after) {
    std::vector<uint8_t> blankLuns;
    const size_t count = after.domains.size();
    // Finds the run of changed domains at the end of the layout. That run is cut off the image in
    // one step, while changed domains before it are overwritten in place to keep the unchanged
    // ones behind them. If domains 0 and 2 of three change, the value is 2: domain 0 is zeroed and
    // the image is cut at domain 2.
    size_t firstOfChangedTail = count;
    while (firstOfChangedTail > 0 && !unchangedDomain(before, after, firstOfChangedTail - 1)) --firstOfChangedTail;
    for (size_t i = 0; i < count; ++i) {
        if (unchangedDomain(before, after, i)) continue;
        const Domain& d = after.domains[i];
        if (d.type == kDomainData || d.type == kDomainCdRom) blankLuns.push_back(d.lun);
        if (i >= firstOfChangedTail) continue;
        if (!zeroImage(simulator.imagePath(id), after.domainOffset(i), uint64_t(d.sectors) * 512, false)) return false;
    }
    if (firstOfChangedTail < count &&
        !zeroImage(simulator.imagePath(id), after.domainOffset(firstOfChangedTail), 0, true))
        return false;
    for (const Domain& d : before.domains) {
        // A LUN of the old layout that is missing from the new one has its folders emptied as
        // well. The list may name a LUN twice, which only repeats the emptying.
        bool presented = false;
        for (const Domain& e : after.domains) presented = presented || e.lun == d.lun;
        if (!presented) blankLuns.push_back(d.lun);
    }
    for (uint8_t lun : blankLuns) {
        const std::wstring folder = simulator.volumeFolder(id, lun);
        // The results are ignored, since either folder may not exist. Only the public one is made
        // again here.
        deleteTree(folder);
        deleteTree(folder + L".private");
        if (!makeFolders(folder)) return false;
    }
    return true;
}

// Starts from a copy of another image when one is given and makes sure the file has at least the
// wanted size. It only grows the file: an image that is already larger keeps its length and
// content.
bool sizeImage(const std::wstring& path, uint64_t bytes, const std::wstring& from) {
    if (!from.empty() && !CopyFileW(from.c_str(), path.c_str(), FALSE)) return false;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(file, &size);
    if (ok && (uint64_t)size.QuadPart < bytes) {
        LARGE_INTEGER at;
        at.QuadPart = (LONGLONG)bytes;
        ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    CloseHandle(file);
    return ok != FALSE;
}

// Drops letters whose drive does not hold them any more. Runs under the
// letters lock; a drive whose lock is taken (it may be plugging, and waits
// for the letters lock) is busy, so its letters are kept.
void sweepLocked() {
    DWORD mask = simulatedLetters();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        wchar_t letter = wchar_t(L'A' + i);
        LetterOwner owner, drive;
        bool held = false;
        // A recorded letter has one of three kinds of owner: a reservation, a drive whose device
        // node is disabled, or a plugged drive. Each has its own test of whether the letter is
        // still in use. A letter whose record cannot be read passes none of them and is dropped.
        if (letterOwner(letter, owner) && isReservation(owner)) {
            held = reservationHeld(owner);
        } else if (letterOwner(letter, owner) && disabledNodeDrive(owner, drive)) {
            std::wstring dir = driveFolder(drive.root, drive.drive);
            // Must not wait: plugDrive holds its drive's lock while it waits for the letters lock
            // held here, so waiting would block both for good.
            NamedLock lock(driveLockKey(dir), 0);
            if (!lock.held()) continue;
            const PnpState pnp = loadPnpState(dir);
            const PowerState p = loadPowerState(dir);
            // The letter stays reserved only while the drive sits on its port, disabled and not
            // started, and the mark of its plug is still held.
            held = pnp.attached && pnp.disabled && !p.plugged && plugMarkHeld(p.owner);
        } else if (letterOwner(letter, owner)) {
            std::wstring dir = driveFolder(owner.root, owner.drive);
            NamedLock drive(driveLockKey(dir), 0);
            if (!drive.held()) continue;
            PowerState p = loadPowerState(dir);
            LunPower* l = p.lun(owner.lun);
            // A drive that still claims the letter is unplugged when the mark of its plug is no
            // longer held. The letter is then given up if the unplug worked and kept if it failed.
            held = p.plugged && l && towupper(l->letter) == letter;
            // The drive's lock and the letters' lock are this thread's: the
            // unplug takes them again.
            if (held && !plugMarkHeld(p.owner)) held = !Simulator(owner.root).unplug(owner.drive);
        }
        if (!held) {
            removeWineDrive(letter);
            forgetLetter(letter);
        }
    }
}

// Gives up the letters the drive kept while its device node was disabled;
// under the letters lock. Returns their mask.
DWORD releaseDisabledNodeLetters(const std::wstring& root, const std::wstring& id) {
    DWORD released = 0;
    const DWORD mask = simulatedLetters();
    for (int i = 0; i < 26; ++i) {
        LetterOwner owner, drive;
        const wchar_t letter = wchar_t(L'A' + i);
        if (!(mask & (1u << i)) || !letterOwner(letter, owner) || !disabledNodeDrive(owner, drive)) continue;
        // Only letters whose record was really removed enter the mask, because plugDrive treats
        // these bits as free letters.
        if (samePath(drive.root, root) && drive.drive == id && forgetLetter(letter)) released |= 1u << i;
    }
    return released;
}

// Wine's GetLogicalDrives may miss letters while other processes define
// drives; GetDriveTypeW of each root does not.
DWORD lettersInUse() {
    DWORD taken = ::GetLogicalDrives() | simulatedLetters();
    for (int i = 0; i < 26; ++i) {
        wchar_t root[] = {wchar_t(L'A' + i), L':', L'\\', 0};
        if (!(taken & (1u << i)) && ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR) taken |= 1u << i;
    }
    return taken;
}

// Letters are handed out round from D to Y, starting after the last one
// given, so that a letter just freed is not given again at once (tests in
// the same prefix still look at it).
wchar_t freeLetter(DWORD taken) {
    const wchar_t* key = L"Software\\QhSim";
    DWORD last = 0, size = sizeof last;
    HKEY h;
    // The last letter is kept in the registry, so the round goes on across processes. Without the
    // key the search starts at D and nothing is remembered.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        h = nullptr;
    if (h) RegQueryValueExW(h, L"LastLetter", nullptr, nullptr, reinterpret_cast<BYTE*>(&last), &size);
    const int first = L'D' - L'A', count = L'Y' - L'D' + 1;
    // After G, stored as 6, the start is 4 and the search begins at H. After Y, stored as 24, the
    // start is 22, which the modulo turns back into D. A value outside D to Y also starts at D.
    int start = (last >= (DWORD)first && last < DWORD(first + count)) ? int(last) + 1 - first : 0;
    wchar_t found = 0;
    for (int i = 0; i < count && !found; ++i) {
        int n = first + (start + i) % count;
        if (!(taken & (1u << n))) found = wchar_t(L'A' + n);
    }
    if (found && h) {
        last = found - L'A';
        RegSetValueExW(h, L"LastLetter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&last), sizeof last);
    }
    if (h) RegCloseKey(h);
    return found;
}

// Letters that would put a drive's units out of order: those not above the
// last one given to it, and those with too few free letters above them for
// the units still to come. The system gives a drive's volumes increasing
// letters in the order it presents them.
DWORD outOfOrder(DWORD taken, wchar_t previous, size_t remaining) {
    // Walks down from Y and counts the free letters passed so far. With only X and Y free and one
    // more unit to come, Y is masked because nothing is free above it and X is allowed, which
    // leaves Y for the second unit.
    DWORD mask = 0;
    size_t freeAbove = 0;
    for (int n = L'Y' - L'A'; n >= L'D' - L'A'; --n) {
        // Tested before the letter itself is counted, so that freeAbove holds only letters above
        // it.
        if (wchar_t(L'A' + n) <= previous || freeAbove < remaining) mask |= 1u << n;
        if (!(taken & (1u << n))) ++freeAbove;
    }
    return mask;
}

int freeLetterCount(DWORD taken) {
    int n = 0;
    for (wchar_t c = L'D'; c <= L'Y'; ++c)
        if (!(taken & (1u << (c - L'A')))) ++n;
    return n;
}

// Takes the letters lock once `needed` letters are free and returns the
// letters in use. Test programs side by side in one prefix can hold every
// letter for a moment: the lock is given back while others unplug, for up to
// two minutes, after which the caller finds too few letters and fails.
DWORD lockFreeLetters(size_t needed, std::unique_ptr<NamedLock>& letters) {
    // The difference of the unsigned tick counts stays right when GetTickCount wraps around.
    const DWORD kBoundMs = 120000, start = GetTickCount();
    for (;;) {
        // The lock is handed to the caller through letters and is still held on both returns,
        // after the timeout as well. The caller must keep it until its letters are recorded, or
        // another process could take the same ones.
        letters.reset(new NamedLock(lettersLockKey()));
        // Letters left by drives and reservations that are gone are freed before the count.
        sweepLocked();
        const DWORD taken = lettersInUse();
        if (size_t(freeLetterCount(taken)) >= needed) return taken;
        if (GetTickCount() - start > kBoundMs) {
            std::fwprintf(stderr, L"simulator: %u drive letters wanted, %d free after %lu s\n", unsigned(needed),
                          freeLetterCount(taken), kBoundMs / 1000);
            return taken;
        }
        // Others need this lock to unplug and free their letters, so it is released during the
        // pause.
        letters.reset();
        Sleep(50);
    }
}

}  // namespace

// Builds the description of a new drive in memory; create() puts it on disk. Every model gets one
// data domain on LUN 0, and the switch fills in the identity. Disk leaves hidCapable and
// reportsIdentity at their defaults, and only Smart sets idVendor and idProduct.
DriveSpec defaultDrive(Model model, const std::wstring& id) {
    DriveSpec driveDef;
    driveDef.id = id;
    DriveState& s = driveDef.state;
    Identity& i = s.identity;
    i.model = model;
    Domain data;
    data.type = kDomainData;
    data.lun = 0;
    data.sectors = kDefaultSectors;
    s.domains.push_back(data);
    switch (model) {
        case Model::Disk:
            i.firmware = "1.00";
            i.serial = serialFor(id, "DK", 12);
            i.vendor = "GENERIC";
            i.product = "USB Flash Disk";
            i.usbVendorId = 0x3E11;
            i.usbProductId = 0x0100;
            i.usbManufacturer = "Generic";
            i.usbProduct = "USB Flash Disk";
            break;
        case Model::Classic:
            i.firmware = "4.70";
            i.serial = serialFor(id, "VX", 16);
            i.vendor = vorn::VEX_VENDOR_FULL;
            i.product = std::string(vorn::VEX_PRODUCT_NAME) + " Secure";
            i.usbVendorId = vorn::VORN_USB_VENDOR_ID;
            i.usbProductId = 0x1001;
            i.usbManufacturer = "Orvantix";
            i.usbProduct = "Cobaltrunner Secure";
            i.hidCapable = true;
            i.reportsIdentity = true;
            break;
        case Model::Smart:
            i.firmware = "3.10";
            i.serial = serialFor(id, "Q7", 16);
            i.vendor = vorn::VEX_VENDOR_FULL;
            i.product = "Smart Drive";
            i.usbVendorId = vorn::VORN_USB_VENDOR_ID;
            i.usbProductId = 0x2001;
            i.usbManufacturer = "Orvantix";
            i.usbProduct = "Cobaltrunner Secure";
            i.hidCapable = true;
            i.reportsIdentity = true;
            i.idVendor = "Q7-3";
            i.idProduct = "SMART";
            break;
    }
    return driveDef;
}

void setClassicConfiguration(DriveSpec& driveDef, uint32_t type, uint32_t cdSectors) {
    DriveState& s = driveDef.state;
    s.classic.type = type;
    s.classic.cdSectors = cdSectors;
    // Goes backwards, so that erasing an entry does not shift those still to be visited. Removing
    // the old CD-ROM domains first lets the function be called again without adding a second one;
    // 0 sectors leaves the drive without any.
    for (size_t i = s.domains.size(); i-- > 0;)
        if (s.domains[i].type == kDomainCdRom) s.domains.erase(s.domains.begin() + i);
    if (cdSectors) {
        Domain cd;
        cd.type = kDomainCdRom;
        cd.lun = 1;
        cd.sectors = cdSectors;
        s.domains.push_back(cd);
    }
}

Simulator::Simulator(const std::wstring& root) : m_root(fullPath(root)) {}

bool Simulator::create(const DriveSpec& driveDef) {
    // The id becomes a folder name, so characters that Windows does not allow there, and path
    // separators, are refused.
    if (driveDef.id.empty() || driveDef.id.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return false;
    std::wstring dir = folder(driveDef.id);
    if (!makeFolders(dir)) return false;
    NamedLock lock(driveLockKey(dir));
    // Checked under the drive's lock, so that a second creator of the same id sees the first one's
    // finished drive and fails.
    if (GetFileAttributesW((dir + L"\\drive.ini").c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    for (const auto& d : driveDef.state.domains)
        if (!makeFolders(volumeFolder(driveDef.id, d.lun))) return false;
    if (!sizeImage(imagePath(driveDef.id), driveDef.state.imageBytes(), driveDef.imageFrom)) return false;
    // The drive state is saved last, when folders, image and power state exist. A failure before
    // this leaves no saved drive state behind.
    return savePowerState(dir, PowerState()) && saveDriveState(dir, driveDef.state);
}

bool Simulator::remove(const std::wstring& id) {
    // Letters and Wine drives are given up before the folder goes, since unplug reads the drive's
    // files to find them. It takes the drive's lock itself.
    unplug(id);
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return deleteTree(dir);
}

std::vector<std::wstring> Simulator::drives() const {
    std::vector<std::wstring> ids;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((drivesFolder(m_root) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return ids;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // A folder counts as a drive only when it has a drive.ini.
        if (GetFileAttributesW((folder(name) + L"\\drive.ini").c_str()) != INVALID_FILE_ATTRIBUTES) ids.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return ids;
}

bool Simulator::plug(const std::wstring& id, PlugLifetime lifetime) {
    // A plain plug takes fresh letters from the round, unlike reattach, which asks for the former
    // letters and keeps the former owner mark.
    return plugDrive(id, false, lifetime);
}

bool Simulator::reattach(const std::wstring& id) {
    return plugDrive(id, true, PlugLifetime::UntilUnplugged);
}

// Starts the drive under its lock: pending changes are applied, each presented unit gets a letter,
// the power state is saved and the device tree is told. Everything is prepared in local copies,
// and the power state is stored only when all units have their letters.
bool Simulator::plugDrive(const std::wstring& id, bool formerLetters, PlugLifetime lifetime) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    DriveState state;
    if (!loadDriveState(dir, state)) return false;
    PowerState old = loadPowerState(dir);
    // Plugging a plugged drive succeeds without a change, so the earlier owner mark stays whatever
    // lifetime is asked for now.
    if (old.plugged) return true;
    // A drive whose device node is disabled sits on its port without starting.
    const PnpState pnp = loadPnpState(dir);
    if (pnp.disabled) return pnpAttachDisabled(m_root, id);
    // What the drive was told to take at its next start.
    const DriveState before = state;
    // The old layout is kept in before to find the domains that changed. The new state is saved
    // only after the image has been blanked and resized; if that fails, the stored state still has
    // the changes pending and the next plug tries again.
    if (applyPending(state) &&
        !(freshChangedDomains(*this, id, before, state) &&
          sizeImage(imagePath(id), state.imageBytes(), std::wstring()) && saveDriveState(dir, state)))
        return false;
    PowerState power;
    power.plugged = true;
    // Goes up with each successful plug and is carried over by unplug, so two plugs of one drive
    // can be told apart.
    power.generation = old.generation + 1;
    // unplug keeps the owner in the saved power state, so a reattached drive stays tied to the
    // process that plugged it first.
    if (formerLetters)
        power.owner = old.owner;
    else if (lifetime == PlugLifetime::Process)
        power.owner = processPlugMark();

    const std::vector<LunInfo> luns = presentedLuns(state, power);
    std::unique_ptr<NamedLock> letters;
    DWORD taken = lockFreeLetters(luns.size(), letters);
    // The letters this drive kept while disabled are its own to use again, so they no longer count
    // as taken.
    taken &= ~releaseDisabledNodeLetters(m_root, id);
    wchar_t previous = 0;
    size_t remaining = luns.size();
    for (const LunInfo& lun : luns) {
        // From here on this is the number of units still to come after this one, as outOfOrder
        // expects.
        --remaining;
        LunPower l;
        l.lun = lun.lun;
        if (state.attentionAtAttach) {
            l.attention = true;
            l.attentionAsc = 0x29;  // power on or reset
            l.attentionAscq = 0x00;
        }
        wchar_t letter = 0;
        // As the system's MountedDevices would: the letter held last, when free.
        if (formerLetters)
            for (const PnpLun& seen : pnp.luns)
                if (seen.lun == lun.lun && seen.letter >= L'A' && seen.letter <= L'Z' &&
                    !(taken & (1u << (seen.letter - L'A'))))
                    letter = seen.letter;
        // First looks for a letter that keeps the units in increasing order. If there is none, for
        // example when the previous unit already has Y, the next line takes any free letter.
        if (!letter) letter = freeLetter(taken | outOfOrder(taken, previous, remaining));
        if (!letter) letter = freeLetter(taken);
        std::wstring volume = volumeFolder(id, lun.lun);
        LetterOwner owner;
        owner.root = m_root;
        owner.drive = id;
        owner.lun = lun.lun;
        // Recorded before Wine defines it: no process takes the letter for
        // one of the system's meanwhile.
        bool ok = letter && makeFolders(volume) && recordLetter(letter, owner);
        // Peripheral type 5 is the SCSI type of CD and DVD drives.
        if (ok && !defineWineDrive(letter, lun.peripheralType == 5, volume)) {
            forgetLetter(letter);
            ok = false;
        }
        if (!ok) {
            // Takes back the units done so far. The unit that failed is not in power.luns yet, and
            // its own record was removed above if the Wine drive could not be defined.
            for (const auto& done : power.luns) {
                removeWineDrive(done.letter);
                forgetLetter(done.letter);
            }
            return false;
        }
        taken |= 1u << (letter - L'A');
        // A former letter or the fallback can lie below the previous one, so the highest letter so
        // far is kept.
        previous = std::max(previous, letter);
        l.letter = letter;
        power.luns.push_back(l);
    }
    // Saved under the letters lock, so that a sweep never sees a recorded
    // letter of a drive that does not hold it yet.
    if (!savePowerState(dir, power)) return false;
    pnpPlugged(m_root, id, state, power);
    return true;
}

// Stops the drive and returns true also when it was not plugged, after clearing what such a drive
// may still hold: a pending re-enumeration and the letters of a disabled node.
bool Simulator::unplug(const std::wstring& id) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    PowerState old = loadPowerState(dir);
    if (!old.plugged) {
        // A drive off the bus in a re-enumeration stays off.
        PnpState pnp = loadPnpState(dir);
        if (pnp.reenumeration) {
            pnp.reenumeration = 0;
            savePnpState(dir, pnp);
        }
        // A drive with a disabled device node leaves its port, and its letters.
        {
            NamedLock letters(lettersLockKey());
            releaseDisabledNodeLetters(m_root, id);
        }
        pnpUnplugged(m_root, id, false);
        return true;
    }
    // A drive whose device node is being disabled keeps its letters.
    const bool disabled = loadPnpState(dir).disabled;
    NamedLock letters(lettersLockKey());
    for (const auto& l : old.luns) {
        LetterOwner owner;
        // Touches a letter only while its record still names this root, drive and LUN; it may have
        // gone to another owner since.
        if (l.letter && letterOwner(l.letter, owner) && samePath(owner.root, m_root) && owner.drive == id &&
            owner.lun == l.lun) {
            removeWineDrive(l.letter);
            // The Wine drive goes in both cases. The letter stays recorded only when the node is
            // disabled and the new record could be written; otherwise it is released.
            if (!disabled || !recordLetter(l.letter, disabledNodeOwner(owner))) forgetLetter(l.letter);
        }
    }
    // A fresh state drops the units and their attention and lock data. Generation and owner are
    // carried over for the next plug or reattach.
    PowerState power;
    power.generation = old.generation;
    power.owner = old.owner;
    if (!savePowerState(dir, power)) return false;
    // Disabling the device node stops the drive but leaves it on its port.
    pnpUnplugged(m_root, id, loadPnpState(dir).disabled);
    return true;
}

bool Simulator::unplugAll() {
    bool ok = true;
    // unplug comes first in the expression, so each drive is unplugged even after an earlier one
    // failed.
    for (const auto& id : drives()) ok = unplug(id) && ok;
    return ok;
}

// Takes one unit of a plugged drive off the bus while the others stay. Its entry remains in the
// power state with offBus set, which is what attachLun looks for; detaching it twice gives false.
bool Simulator::detachLun(const std::wstring& id, uint8_t lun) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    DriveState state;
    if (!loadDriveState(dir, state)) return false;
    PowerState power = loadPowerState(dir);
    LunPower* l = power.lun(lun);
    if (!power.plugged || !l || l->offBus) return false;
    {
        NamedLock letters(lettersLockKey());
        LetterOwner owner;
        if (l->letter && letterOwner(l->letter, owner) && samePath(owner.root, m_root) && owner.drive == id &&
            owner.lun == lun) {
            removeWineDrive(l->letter);
            forgetLetter(l->letter);
        }
        l->letter = 0;
        l->lockOwner.clear();
        l->offBus = true;
        if (!savePowerState(dir, power)) return false;
    }
    pnpLunsChanged(m_root, id, state, power);
    return true;
}

bool Simulator::attachLun(const std::wstring& id, uint8_t lun) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    DriveState state;
    if (!loadDriveState(dir, state)) return false;
    PowerState power = loadPowerState(dir);
    LunPower* l = power.lun(lun);
    if (!power.plugged || !l || !l->offBus) return false;
    // Cleared before presentedLuns is asked, since that gets this power state. Until the save
    // below it is only a local change, so a failure leaves the unit off the bus in the stored
    // state.
    l->offBus = false;
    bool hasVolume = false;
    bool cdrom = false;
    for (const LunInfo& info : presentedLuns(state, power))
        if (info.lun == lun) {
            hasVolume = true;
            cdrom = info.peripheralType == 5;
        }
    if (hasVolume) {
        std::unique_ptr<NamedLock> letters;
        // The drive's own lock is already held here, which keeps the order of drive first and
        // letters second.
        DWORD taken = lockFreeLetters(1, letters);
        wchar_t letter = 0;
        // Takes the letter the unit had last, if it is free, and otherwise the next one of the
        // round.
        for (const PnpLun& seen : loadPnpState(dir).luns)
            if (seen.lun == lun && seen.letter >= L'A' && seen.letter <= L'Z' &&
                !(taken & (1u << (seen.letter - L'A'))))
                letter = seen.letter;
        if (!letter) letter = freeLetter(taken);
        const std::wstring volume = volumeFolder(id, lun);
        LetterOwner owner;
        owner.root = m_root;
        owner.drive = id;
        owner.lun = lun;
        if (!letter || !makeFolders(volume) || !recordLetter(letter, owner)) return false;
        if (!defineWineDrive(letter, cdrom, volume)) {
            forgetLetter(letter);
            return false;
        }
        l->letter = letter;
        // The medium may have changed.
        l->attention = true;
        l->attentionAsc = 0x28;
        l->attentionAscq = 0x00;
        if (!savePowerState(dir, power)) return false;
    } else if (!savePowerState(dir, power)) {
        // A unit without a volume needs no letter; only its return to the bus is saved.
        return false;
    }
    pnpLunsChanged(m_root, id, state, power);
    return true;
}

bool Simulator::setReattachDelay(const std::wstring& id, uint32_t ms) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    DriveState state;
    if (!loadDriveState(dir, state)) return false;
    // The state is loaded, changed and saved under one lock, so that a change by another process
    // in between is not lost.
    state.reattachDelayMs = ms;
    return saveDriveState(dir, state);
}

bool Simulator::setAdministrator(bool admin) {
    // The setting may be made before any drive exists, so the root folder is created first.
    makeFolders(m_root);
    // The qualified name is needed, because the member of the same name hides the free function.
    return sim::setAdministrator(m_root, admin);
}

bool Simulator::administrator() const {
    return isAdministrator(m_root);
}

bool Simulator::setShared(const std::wstring& id, bool shared) {
    return sim::setShared(folder(id), shared);
}

bool Simulator::shared(const std::wstring& id) const {
    return isShared(folder(id));
}

bool Simulator::addFault(const std::wstring& id, const Fault& fault) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    // Loading, appending and saving happen under one lock, so that faults added by two processes
    // at once are both kept.
    std::vector<Fault> all = loadFaults(dir);
    all.push_back(fault);
    return saveFaults(dir, all);
}

bool Simulator::clearFaults(const std::wstring& id) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return saveFaults(dir, std::vector<Fault>());
}

std::vector<Fault> Simulator::faults(const std::wstring& id) const {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return loadFaults(dir);
}

bool Simulator::state(const std::wstring& id, DriveState& state) const {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return loadDriveState(dir, state);
}

// Replaces the whole stored state. The image and the volume folders are left as they are, so a
// caller that changes the layout here has to match them itself.
bool Simulator::setState(const std::wstring& id, const DriveState& state) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return saveDriveState(dir, state);
}

PowerState Simulator::power(const std::wstring& id) const {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return loadPowerState(dir);
}

wchar_t Simulator::letter(const std::wstring& id, uint8_t lun) const {
    // power() takes and releases the drive's lock, so the letter is a snapshot. The result is 0
    // for a unit without an entry and for one that is off the bus.
    PowerState p = power(id);
    LunPower* l = p.lun(lun);
    return l ? l->letter : 0;
}

std::vector<LogRecord> Simulator::log(const std::wstring& id) const {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return readLog(dir);
}

bool Simulator::clearLog(const std::wstring& id) {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    return sim::clearLog(dir);
}

bool Simulator::readPage(const std::wstring& id, uint16_t page, std::vector<uint8_t>& image) const {
    std::wstring dir = folder(id);
    NamedLock lock(driveLockKey(dir));
    DriveState s;
    // An unknown drive or a page beyond the drive's count returns before image is touched.
    if (!loadDriveState(dir, s) || page >= pageCount(dir, s)) return false;
    image.assign(kPageSize, 0);
    return readStoredPage(dir, page, image.data());
}

// LUN 1 gives the drive's folder followed by \volumes\lun1. The private folder of a LUN has the
// same path with ".private" added.
std::wstring Simulator::volumeFolder(const std::wstring& id, uint8_t lun) const {
    return folder(id) + L"\\volumes\\lun" + std::to_wstring(lun);
}

void Simulator::sweepLetters() {
    // sweepLocked relies on its caller for this lock.
    NamedLock letters(lettersLockKey());
    sweepLocked();
}

namespace {

std::wstring reservationMarkName() {
    static LONG count = 0;
    wchar_t name[64];
    // The process id separates running processes and the counter separates the reservations within
    // one.
    _snwprintf(name, 64, L"QhSimReservedLetter-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&count));
    // _snwprintf writes no terminator when the text fills the buffer.
    name[63] = 0;
    return name;
}

}  // namespace

ReservedLetter::ReservedLetter() : m_name(reservationMarkName()) {
    // The mark is created before the letter is recorded under its name. The other way round, a
    // sweep could find a reservation whose mark does not exist yet.
    m_mark = CreateMutexW(nullptr, FALSE, m_name.c_str());
    if (!m_mark) return;
    std::unique_ptr<NamedLock> letters;
    // letters holds the lock until the constructor ends, so nobody takes the letter between the
    // choice and the record.
    wchar_t letter = freeLetter(lockFreeLetters(1, letters));
    if (letter && recordLetter(letter, reservationOwner(m_name))) m_letter = letter;
}

ReservedLetter::ReservedLetter(wchar_t wanted) : m_name(reservationMarkName()) {
    wanted = wchar_t(towupper(wanted));
    // Accepts A to Z, a wider range than the D to Y of freeLetter. Any other character leaves the
    // object without a letter.
    if (wanted < L'A' || wanted > L'Z') return;
    m_mark = CreateMutexW(nullptr, FALSE, m_name.c_str());
    if (!m_mark) return;
    NamedLock letters(lettersLockKey());
    // Does not wait for the wanted letter: if it is in use, the object simply has none.
    if (!(lettersInUse() & (1u << (wanted - L'A'))) && recordLetter(wanted, reservationOwner(m_name)))
        m_letter = wanted;
}

ReservedLetter::~ReservedLetter() {
    if (m_letter) {
        // Only while the record is still this reservation's.
        NamedLock letters(lettersLockKey());
        LetterOwner owner;
        if (letterOwner(m_letter, owner) && isReservation(owner) && owner.drive == m_name) forgetLetter(m_letter);
    }
    // Closed after the record is gone, so the letter is not left recorded for a mark that no
    // longer exists.
    if (m_mark) CloseHandle(m_mark);
}

}  // namespace sim
