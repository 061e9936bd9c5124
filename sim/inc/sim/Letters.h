#pragma once
// Drive letters of simulated volumes. A plugged drive's volumes get real Wine
// drive letters (removable disk or CD-ROM) backed by folders, defined through
// Wine's mount manager. Which letters belong to the simulator is recorded for
// the whole prefix under HKLM "Software\QhSim\Letters" (value: the letter,
// data: "<root>|<drive id>|<lun>"), so that processes of one simulator root
// do not see the drives of another root (parallel tests share a prefix).

#include <windows.h>

#include <cstdint>
#include <string>

namespace sim {

struct LetterOwner {
    std::wstring root;
    std::wstring drive;
    uint8_t lun = 0;
};

// The owner of a simulated letter; false when the letter is not simulated.
bool letterOwner(wchar_t letter, LetterOwner& owner);
// Mask (bit n = 'A' + n) of every simulated letter of the prefix.
DWORD simulatedLetters();
bool recordLetter(wchar_t letter, const LetterOwner& owner);
bool forgetLetter(wchar_t letter);

// A reserved letter is recorded with the root "?reserved" and, as its drive,
// the name of a named object that its holder keeps open: a sweep keeps the
// letter while that object exists.
LetterOwner reservationOwner(const std::wstring& markName);
bool isReservation(const LetterOwner& owner);
bool reservationHeld(const LetterOwner& owner);

// The process that plugs a drive for as long as it lives marks itself with a
// named object of its own, created once and kept open until the process ends.
// Its name goes with the drive's power state; a sweep unplugs a drive whose
// mark is gone (its process was killed before it could unplug).
std::wstring processPlugMark();
// True for an empty mark (a plug that lasts until an unplug) and while the
// named object exists.
bool plugMarkHeld(const std::wstring& mark);

// A letter that a drive keeps while its device node is disabled, as the
// system's mount manager remembers it: recorded with the drive's root behind
// the marker "?disabled:", so that no other drive gets it and no seam takes
// it for a volume of its own.
LetterOwner disabledNodeOwner(const LetterOwner& drive);
// The drive keeping the letter; false when `owner` is no such record.
bool disabledNodeDrive(const LetterOwner& owner, LetterOwner& drive);

// Wine's mount manager: define a letter as a removable disk (or CD-ROM) whose
// files live in `folder`, and remove it again.
bool defineWineDrive(wchar_t letter, bool cdrom, const std::wstring& folder);
bool removeWineDrive(wchar_t letter);

}  // namespace sim
