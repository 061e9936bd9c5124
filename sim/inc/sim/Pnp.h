#pragma once
// The system's side of simulated drives, as Windows shows it while a drive is
// plugged: USB host controllers, hubs and ports with their descriptors and
// strings, device nodes with their properties, device interfaces, the
// plug-and-play registry keys (USB, USBSTOR, MountedDevices, the Windows 98
// and Me enumeration keys) and device-change notifications. Everything is
// derived from the files of one simulator root, so every process of a test
// sees the same bus:
//   <root>/usb.ini              the host's USB layout (controllers, hubs,
//                               devices that are not drives)
//   <root>/pnp/events.log       the journal of arrivals and removals
//   <root>/drives/<id>/pnp.ini  where a drive sits on the bus, what it
//                               showed the system, its USB mode

#include "sim/DriveState.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// Which Windows the running process reports: it decides the names the
// system gives devices and which registry keys exist.
enum class Flavour { Win98, WinMe, Nt5, Vista };
Flavour windowsFlavour();

// A USB device of the host that is not a simulated drive.
struct UsbOther {
    uint8_t port = 0;  // port of controller 0's root hub, or of the external hub
    bool onExternalHub = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;  // empty: the device has no serial-number string
    std::string manufacturer;
    std::string product;
    std::string description;  // the device node's description
};

struct UsbLayout {
    int controllers = 1;               // 1 to 4 host controllers, each with a root hub
    bool controllerInterfaces = true;  // false: the interface class lists no controller
    // Controllers whose driver key matches no device node.
    std::vector<int> controllersWithoutNode;
    uint8_t rootPorts = 8;
    uint8_t externalHubPort = 0;  // root-hub port of controller 0 holding an external hub; 0 none
    uint8_t externalHubPorts = 4;
    uint8_t failedPort = 0;  // root-hub port of controller 0 whose device failed enumeration; 0 none
    std::vector<UsbOther> others;
};

UsbLayout loadUsbLayout(const std::wstring& root);
bool saveUsbLayout(const std::wstring& root, const UsbLayout& layout);

// Where a drive is plugged in.
struct UsbLocation {
    uint8_t controller = 0;
    bool externalHub = false;
    uint8_t port = 0;  // 0: not placed
};

// What the system knows of one drive's logical unit.
struct PnpLun {
    uint8_t lun = 0;
    bool cdrom = false;
    wchar_t letter = 0;  // the letter it held last
};

// Per drive (pnp.ini).
struct PnpState {
    bool seen = false;      // the system installed it once: its registry keys stay
    bool attached = false;  // on a port now
    bool disabled = false;  // its device node is disabled
    UsbLocation location;
    bool locationRequested = false;  // the location is the test's choice
    uint32_t driverIndex = 0;        // numbers its driver keys
    uint64_t sequence = 0;           // order of plugs in the root (MountedDevices: the last wins)
    // USB mode: -1 the model's default (a smart drive with HID is composite),
    // 0 plain mass storage, 1 composite with a HID interface.
    int hidMode = -1;
    bool everComposite = false;
    uint8_t iManufacturer = 1, iProduct = 2, iSerialNumber = 3;
    bool highSpeed = true;
    std::vector<PnpLun> luns;
    // The interfaces announced at the last arrival: "{class guid}|name".
    std::vector<std::wstring> interfaces;
    // The last command-string reads ("a"/"b" per read) of a smart drive.
    std::string commandReads;
    // Non-zero while the drive is off the bus in a re-enumeration: the
    // re-attach that holds this number brings it back; a plug or an unplug
    // in the meantime ends it.
    uint64_t reenumeration = 0;
};

PnpState loadPnpState(const std::wstring& driveFolder);
bool savePnpState(const std::wstring& driveFolder, const PnpState& state);

// Whether a drive shows a HID interface beside its disk now.
bool isComposite(const DriveState& state, const PnpState& pnp);

// Test settings of a drive's USB side; they apply at the next plug.
bool setUsbLocation(const std::wstring& root, const std::wstring& id, const UsbLocation& location);
bool setHidMode(const std::wstring& root, const std::wstring& id, int hidMode);
bool setStringIndexes(const std::wstring& root, const std::wstring& id, uint8_t manufacturer, uint8_t product,
                      uint8_t serialNumber);
bool setHighSpeed(const std::wstring& root, const std::wstring& id, bool highSpeed);

// Called by plug and unplug with the drive's lock held: the drive appears on
// (or leaves) the bus and the journal gets its arrivals (removals).
void pnpPlugged(const std::wstring& root, const std::wstring& id, const DriveState& state, const PowerState& power);
// `keepAttached`: the drive stays on its port (its device node was disabled).
void pnpUnplugged(const std::wstring& root, const std::wstring& id, bool keepAttached);
// A disabled drive that is plugged in stays on its port without starting.
bool pnpAttachDisabled(const std::wstring& root, const std::wstring& id);
// Called with the drive's lock held after one LUN left the bus or came back
// (the power state saved): the journal gets the removals of what the drive
// no longer shows, then the arrivals of what it shows anew.
void pnpLunsChanged(const std::wstring& root, const std::wstring& id, const DriveState& state, const PowerState& power);

// Disabling a drive's USB device node takes its volumes and interfaces away
// (the drive stays on its port); enabling starts it again, as a re-attach
// (the LUNs on the letters they held). Both need the simulated user to be an
// administrator; the faults "pnp:disable" and "pnp:enable" make them fail
// with nothing changed.
bool disableDrive(const std::wstring& root, const std::wstring& id);
bool enableDrive(const std::wstring& root, const std::wstring& id);

// A string descriptor read from a drive, logged in its command log (op
// "usb"). `command` is 1 or 2 for a smart drive's two command strings, 0 for
// any other: reading the first, the first, the second, the second and the
// first in a row switches the drive to composite mode (it re-enumerates and
// comes back with its HID interface).
void noteStringRead(const std::wstring& root, const std::wstring& id, uint8_t index, uint16_t language, int command);

// Re-enumeration. A thread of this process makes the drive leave the bus as
// an unplug does (removals journalled after its letters are gone), waits
// the drive's off-bus time (drive.ini `reattach.delay_ms`, 300 ms by
// default) and brings it back with Simulator::reattach: the pending layout
// becomes current, the power state starts afresh (unit attention, sessions
// and open private areas gone) and each LUN takes the letter it held last
// when that letter is free. Faults: "reattach:never" (the drive stays off the
// bus until a test plugs it), "reattach:late" (it comes back after the
// fault's delay instead). A process that ends within the off-bus time leaves
// the drive unplugged. False when the drive is not plugged.
const int kKeepHidMode = -2;
// `hidModeOnReturn`: the USB mode the drive comes back in (setHidMode), or
// kKeepHidMode.
bool startReenumeration(const std::wstring& root, const std::wstring& id, int hidModeOnReturn = kKeepHidMode);
// Only LUN `lun` leaves and comes back (a CD-ROM's door opened): its volume
// and interfaces, on the same letter when that letter is free.
bool startLunReenumeration(const std::wstring& root, const std::wstring& id, uint8_t lun);
// Waits until this process's re-enumerations have ended (the drive back, or
// left off the bus for good); false when the time is up first.
bool waitReenumerations(uint32_t timeoutMs);

// The journal of device-change notifications.
struct BusEvent {
    uint64_t sequence = 0;
    enum Kind { Arrival, Removal, Resume } kind = Arrival;
    uint32_t deviceType = 0;  // DBT_DEVTYP_DEVICEINTERFACE (5) or DBT_DEVTYP_VOLUME (2)
    std::wstring classGuid;   // "{...}" for interfaces
    std::wstring name;        // interface name
    uint32_t unitMask = 0;    // volumes
};
bool appendBusEvents(const std::wstring& root, std::vector<BusEvent>& events);
// Events after byte `offset` of the journal; `offset` moves past them.
std::vector<BusEvent> readBusEvents(const std::wstring& root, uint64_t& offset);
uint64_t lastBusSequence(const std::wstring& root);
// A resume from standby, sent to the windows of every SDK process.
bool simulateResume(const std::wstring& root);

}  // namespace sim
