#pragma once
// The simulated bus of one simulator root as the system shows it: device
// nodes, device interfaces, USB host controllers and hubs with what each port
// answers, and the plug-and-play registry keys. Built afresh from the root's
// files on every request, so every process sees the same bus.

#include "sim/Pnp.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// Interface classes, as "{...}" texts in upper case.
extern const wchar_t kGuidVolume[];
extern const wchar_t kGuidDisk[];
extern const wchar_t kGuidCdRom[];
extern const wchar_t kGuidHid[];
extern const wchar_t kGuidUsbDevice[];
extern const wchar_t kGuidUsbHostController[];
extern const wchar_t kGuidUsbHub[];

struct DevNode {
    std::wstring id;  // device instance id
    int parent = -1;
    std::vector<int> children;
    std::wstring description;
    std::wstring driver;  // driver key, empty without a driver
    std::wstring service;
    std::wstring className;
    std::wstring classGuid;
    std::wstring manufacturer;
    std::wstring friendlyName;
    std::wstring location;
    std::vector<std::wstring> hardwareIds;
    bool disabled = false;
    std::wstring drive;  // the simulated drive it belongs to, empty for the host's parts
};

struct DevInterface {
    std::wstring classGuid;
    std::wstring path;
    int node = -1;
    std::wstring drive;
    uint8_t lun = 0;
    wchar_t letter = 0;       // volumes
    std::wstring volumeName;  // volumes: "\\?\Volume{...}\"
};

// What one hub port answers.
struct UsbPortInfo {
    uint8_t port = 0;
    uint8_t status = 0;  // USB_CONNECTION_STATUS
    bool isHub = false;
    int hub = -1;  // the hub on this port
    bool lowSpeed = false;
    uint8_t address = 0;
    std::vector<uint8_t> deviceDescriptor;    // 18 bytes
    std::vector<uint8_t> configuration;       // the whole configuration descriptor
    std::map<uint8_t, std::wstring> strings;  // language 0x0409
    uint8_t commandA = 0, commandB = 0;       // a smart drive's command strings
    std::wstring driverKey;
    std::wstring drive;
};

struct UsbHub {
    std::wstring name;  // "USB#ROOT_HUB20#...#{f18a0e88-...}"
    int node = -1;
    std::vector<UsbPortInfo> ports;  // ports[i] is port i + 1
};

struct HostController {
    std::wstring interfacePath;
    std::wstring driverKey;
    int node = -1;
    int rootHub = -1;
};

struct Bus {
    std::vector<DevNode> nodes;  // nodes[0] is the root
    std::vector<DevInterface> interfaces;
    std::vector<HostController> controllers;
    std::vector<UsbHub> hubs;

    int findNode(const std::wstring& id) const;
    int findHub(const std::wstring& name) const;
};

Bus buildBus(const std::wstring& root, Flavour flavour);

// The interfaces a plugged drive shows, in the order Windows announces them.
std::vector<DevInterface> driveInterfaces(const std::wstring& root, const std::wstring& id, Flavour flavour);

// Plug-and-play registry keys.
struct RegValue {
    std::wstring name;
    DWORD type = REG_SZ;
    std::vector<uint8_t> data;
};

struct RegNode {
    std::wstring name;
    std::vector<RegNode> keys;
    std::vector<RegValue> values;

    RegNode& key(const std::wstring& name);               // finds or adds
    const RegNode* find(const std::wstring& name) const;  // ignoring case
    void setString(const std::wstring& name, const std::wstring& text);
    void setMultiString(const std::wstring& name, const std::vector<std::wstring>& texts);
    void setBinary(const std::wstring& name, const std::wstring& textWithoutEnd);
    void setDword(const std::wstring& name, DWORD value);
};

enum class PnpHive { MountedDevices, EnumUsb, EnumUsbStor, Enum9x, DynamicEnum };
// The key tree of a hive: MountedDevices holds only the root's own letters.
RegNode buildRegistry(const std::wstring& root, Flavour flavour, PnpHive hive);

// The volume name of a simulated volume's root ("X:\") or of its interface
// name followed by a backslash; false when it is not a present simulated volume.
bool volumeNameOf(const std::wstring& root, Flavour flavour, const std::wstring& mountPoint, std::wstring& name);

}  // namespace sim
