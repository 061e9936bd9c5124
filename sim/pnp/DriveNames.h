#pragma once
// The names the system gives one simulated drive and its logical units, by
// Windows flavour: device instance ids, interface paths, registry key names
// and mount-point data.

#include "sim/Bus.h"
#include "sim/DriveState.h"
#include "sim/Pnp.h"

#include <string>
#include <vector>

namespace sim {

// A drive of the root with everything the system side needs.
struct DriveView {
    std::wstring id;
    std::wstring folder;
    DriveState state;
    PowerState power;
    PnpState pnp;
    // Plugged, on a port and not disabled: its functions are started.
    bool started() const { return power.plugged && pnp.attached && !pnp.disabled; }
};

// Every drive of the root, in folder order.
std::vector<DriveView> loadDriveViews(const std::wstring& root);
bool loadDriveView(const std::wstring& root, const std::wstring& id, DriveView& view);

struct LunNames {
    PnpLun lun;
    std::wstring storKey;       // "Disk&Ven_...&Prod_...&Rev_..."
    std::wstring storInstance;  // "<serial>&<lun>"
    std::wstring storId;        // "USBSTOR\<key>\<instance>"
    std::wstring storPrefix;    // ParentIdPrefix of the USB storage instance
    std::wstring volumeId;      // the volume's device node; the storage node itself for a CD-ROM
    std::wstring classPath;     // disk or CD-ROM class interface
    std::wstring volumePath;    // volume interface
    std::wstring mountedData;   // MountedDevices data
    std::wstring volumeName;    // "\\?\Volume{...}\"
    std::wstring description;   // "<vendor> <product> USB Device"
};

struct DriveNames {
    bool composite = false;
    bool hasSerial = false;
    std::wstring serial;
    std::wstring vidPid;       // "Vid_2f1c&Pid_1001" (Vista: "VID_2F1C&PID_1001")
    std::wstring usbInstance;  // the serial number, or a generated name
    std::wstring usbId;
    std::wstring usbPrefix;  // ParentIdPrefix of the USB device
    std::wstring usbPath;    // USB device interface
    std::wstring storageId;  // composite: the mass-storage function
    std::wstring hidFunctionId;
    std::wstring hidId;
    std::wstring hidPath;
    std::wstring usbDriver, storageDriver, hidFunctionDriver, hidDriver;
    std::vector<LunNames> luns;
};

// The names of the drive with its logical units `luns` (those the system has
// seen, or those present now).
DriveNames namesOf(const DriveView& drive, Flavour flavour, const std::vector<PnpLun>& luns);

// The logical units a drive presents now (LUNs with a volume).
std::vector<PnpLun> presentLuns(const DriveState& state, const PowerState& power);

// Setup classes of the device nodes.
extern const wchar_t kSetupClassUsb[];
extern const wchar_t kSetupClassDisk[];
extern const wchar_t kSetupClassCdRom[];
extern const wchar_t kSetupClassVolume[];
extern const wchar_t kSetupClassHid[];
// "<setup class>\NNNN".
std::wstring driverKey(const wchar_t* setupClass, uint32_t number);

// Helpers.
std::wstring hex8(uint32_t value);
// Four hexadecimal digits, upper or lower case.
std::wstring hex4(uint16_t value, bool upperCase);
uint32_t hashOf(const std::wstring& text);
std::wstring lower(std::wstring text);
// A USB storage field: trailing blanks removed, other blanks and characters
// outside 0x21..0x7E (and ',') replaced by '_'.
std::wstring storageField(const std::string& text, size_t width);

}  // namespace sim
