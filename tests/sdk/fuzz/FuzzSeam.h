#pragma once
// The fuzz program's device seam: the system's backend for everything, except
// the program's own devices ("\\.\FUZZ..." paths and the host controller
// "\\.\HCD0" while a device is set), an in-memory plug-and-play registry
// (HKLM "SYSTEM\..." while one is set) and an in-memory device-node tree.
// The parsers under test meet the mutated replies through these.
// Every call of sysdev/SysDev.h is defined in FuzzSeam.cpp: a call added to
// the seam is added there too (forwarded, or served).

#include "FuzzCore.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace fuzz {
namespace seam {

// Answers DeviceIoControl on the handles opened on the device's paths.
class Device {
public:
    virtual ~Device() = default;
    virtual BOOL control(const std::wstring& path, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
    // A HID interface's attributes (what 0, a HIDD_ATTRIBUTES) or its product
    // (1), serial-number (2) or manufacturer (3) string into size bytes.
    virtual BOOLEAN hid(const std::wstring& path, int what, void* buffer, ULONG size) { return FALSE; }
    enum { HID_ATTRIBUTES = 0, HID_PRODUCT = 1, HID_SERIAL = 2, HID_MANUFACTURER = 3 };
};

// Not owned; null: no device.
void setDevice(Device* device);

struct RegValue {
    DWORD type;
    Bytes data;
};

struct RegKey {
    std::vector<std::wstring> subKeys;        // names, in enumeration order
    std::map<std::wstring, RegValue> values;  // by name
};

// Keys by full path below HKLM, compared without case ("SYSTEM\MountedDevices");
// HKEY_DYN_DATA's keys below "DYN".
typedef std::map<std::wstring, RegKey> Registry;

// Not owned; null: the system's registry. Sub-keys are made consistent by
// addKey.
void setRegistry(Registry* registry);
// Adds the key and its parents, each named in its parent's list once.
RegKey& addKey(Registry& registry, const std::wstring& path);

struct DevNode {
    std::wstring driver;
    std::wstring description;
    int child = -1;
    int sibling = -1;
};

// Node 0 is the root. Not owned; null: the system's tree.
void setDevNodes(std::vector<DevNode>* nodes);

// Forgets the handles and keys opened so far (between cases).
void resetHandles();

// Drive types of letters served from memory (others the system's).
void setDriveType(wchar_t letter, UINT type);
void clearDriveTypes();

}  // namespace seam
}  // namespace fuzz
