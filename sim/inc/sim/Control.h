#pragma once
// Control of the simulator for tests and for the simctl program: create drives
// of each model, plug and unplug them, set the host's switches and the
// drives' faults, read their state and command logs back.

#include "sim/CommandLog.h"
#include "sim/DriveState.h"
#include "sim/SimRoot.h"

#include <windows.h>

#include <string>
#include <vector>

namespace sim {

struct DriveSpec {
    std::wstring id;
    DriveState state;
    // Optional: a file whose bytes become the start of the sector image.
    std::wstring imageFrom;
};

// A drive of the model with the defaults of that model: a 64 MiB removable
// disk; a classic drive with firmware 4.70 in the disk-only configuration;
// a smart drive with firmware 3.10 and one data domain.
DriveSpec defaultDrive(Model model, const std::wstring& id);
// Adds the classic family's CD domain of `cdSectors` sectors (LUN 1) and sets
// the configuration type (1 secure, 2 CD and public, 3 disk only).
void setClassicConfiguration(DriveSpec& driveDef, uint32_t type, uint32_t cdSectors);

class Simulator {
public:
    explicit Simulator(const std::wstring& root = simRoot());
    const std::wstring& root() const { return m_root; }

    // False when the drive exists already or its folder cannot be written.
    bool create(const DriveSpec& driveDef);
    // Unplugs the drive and deletes its folder.
    bool remove(const std::wstring& id);
    std::vector<std::wstring> drives() const;

    // Who a plug belongs to: the plugging process (a sweep unplugs the drive
    // once that process has ended without unplugging it: a killed test), or
    // nobody (the drive stays plugged until an unplug: the control program).
    enum class PlugLifetime { Process, UntilUnplugged };
    // Power on: every LUN with a volume gets a drive letter, the drive's
    // power-only state starts afresh and the pending layout becomes current.
    // Plugging a plugged drive does nothing.
    bool plug(const std::wstring& id, PlugLifetime lifetime = PlugLifetime::Process);
    // Power off: the letters go away with the power-only state.
    bool unplug(const std::wstring& id);
    bool unplugAll();

    // Re-enumeration, as the drive's detach/attach commands cause it: the
    // drive leaves the bus as an unplug does and a thread of this process
    // brings it back after its off-bus time (`reattachDelay`) with
    // `reattach`. The faults "reattach:never" and "reattach:late" apply.
    // Returns at once (the drive leaves on that thread); false when the
    // drive is not plugged. See startReenumeration (sim/Pnp.h).
    bool reenumerate(const std::wstring& id);
    // The plug of a re-attach: the pending layout becomes current, the power
    // state starts afresh, and each LUN takes the letter it held last when
    // that letter is free. The plug keeps the owner of the last one.
    bool reattach(const std::wstring& id);
    // One LUN leaves the bus alone (its volume and interfaces go, the letter
    // with them) and comes back on the letter it held.
    bool detachLun(const std::wstring& id, uint8_t lun);
    bool attachLun(const std::wstring& id, uint8_t lun);
    // The off-bus time of the drive's re-enumerations (drive.ini
    // `reattach.delay_ms`).
    bool setReattachDelay(const std::wstring& id, uint32_t ms);

    bool setAdministrator(bool admin);
    bool administrator() const;

    // The drive's network-share switch (sim/Share.h).
    bool setShared(const std::wstring& id, bool shared);
    bool shared(const std::wstring& id) const;

    bool addFault(const std::wstring& id, const Fault& fault);
    bool clearFaults(const std::wstring& id);
    std::vector<Fault> faults(const std::wstring& id) const;

    bool state(const std::wstring& id, DriveState& state) const;
    // Replaces the firmware state (the image is not resized).
    bool setState(const std::wstring& id, const DriveState& state);
    PowerState power(const std::wstring& id) const;
    // Drive letter of a LUN's volume, 0 when it has none.
    wchar_t letter(const std::wstring& id, uint8_t lun) const;

    std::vector<LogRecord> log(const std::wstring& id) const;
    bool clearLog(const std::wstring& id);

    // One 512-byte image of the drive's hidden-area page store (a blank page
    // reads as zeros); false when the drive has no such page.
    bool readPage(const std::wstring& id, uint16_t page, std::vector<uint8_t>& image) const;
    std::wstring pagesPath(const std::wstring& id) const { return folder(id) + L"\\pages.bin"; }

    std::wstring folder(const std::wstring& id) const { return driveFolder(m_root, id); }
    std::wstring volumeFolder(const std::wstring& id, uint8_t lun) const;
    std::wstring imagePath(const std::wstring& id) const { return folder(id) + L"\\image.bin"; }

    // Removes simulated letters of the prefix whose drive is no longer
    // plugged (or whose root is gone), left behind by ended processes, and
    // unplugs drives whose plugging process has ended (see PlugLifetime).
    static void sweepLetters();

private:
    bool plugDrive(const std::wstring& id, bool formerLetters, PlugLifetime lifetime);

    std::wstring m_root;
};

// A drive letter that no simulated drive gets and that nobody defines while
// the object lives: a name without a volume, for tests. Taken under the
// letters lock from the letters not in use; a sweep keeps it until the
// object goes (or its process ends).
class ReservedLetter {
public:
    ReservedLetter();
    // That letter when it is not in use, else none.
    explicit ReservedLetter(wchar_t wanted);
    ~ReservedLetter();
    ReservedLetter(const ReservedLetter&) = delete;
    ReservedLetter& operator=(const ReservedLetter&) = delete;
    // The letter, upper case; 0 when none was free.
    wchar_t letter() const { return m_letter; }

private:
    wchar_t m_letter = 0;
    std::wstring m_name;  // of the named object that marks the reservation held
    HANDLE m_mark = nullptr;
};

}  // namespace sim
