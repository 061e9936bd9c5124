/*
 * Stands between the SDK and the system's device, registry and device-node calls, answering some
 * from memory and forwarding the rest to sysdev_real. The setters install borrowed objects in
 * globals, and each served call checks those globals or the handle it was given to decide who
 * answers. Opening a device path or a registry key stores its path and returns a made-up handle
 * that encodes the path's index; later calls turn the handle back into the path and look the
 * object up afresh. The handle tables grow until resetHandles empties them, so handles must not be
 * carried across that call.
 */
#include "FuzzSeam.h"

#include "FencedHeap.h"

// The system's backend under another name: the calls this backend does not
// serve go there.
#define sysdev sysdev_real
#include "sysdev/SysDev.h"
#undef sysdev

#include <io.h>
#include <cstring>
#include <cwctype>
#include <iterator>

namespace fuzz {
namespace seam {

namespace {

// Borrowed pointers: whoever sets one must clear it before the object dies. While one is null, new
// opens and node calls of its kind go to the system.
Device* g_device = nullptr;
Registry* g_registry = nullptr;
std::vector<DevNode>* g_nodes = nullptr;
// Keyed by the upper-case letter; both the setter and GetDriveTypeW convert before they touch the
// map.
std::map<wchar_t, UINT> g_driveTypes;

// A handle is its base plus four times its index in the path table. The key range starts
// 0x01000000 below the device range, which leaves room for 4194304 keys before the two would meet.
const std::size_t kHandleBase = 0x7E000000;
const std::size_t kKeyBase = 0x7D000000;
// Keeps node 0 from being DEVINST 0: it becomes 0x1000, node 3 becomes 0x1003.
const DEVINST kNodeBase = 0x1000;

// The position in the table is the handle's identity, so single entries are not removed: erasing
// one would make every later handle name another path.
std::vector<std::wstring> g_handlePaths;
std::vector<std::wstring> g_keyPaths;

// Asked only when a path is opened. Without a device no path is ours, but a handle opened earlier
// is still recognised by ownHandle after the device has been cleared.
bool isOwnPath(LPCWSTR name) {
    if (g_device == nullptr || name == nullptr) return false;
    return _wcsnicmp(name, L"\\\\.\\FUZZ", 6) == 0 || _wcsicmp(name, L"\\\\.\\HCD0") == 0;
}

// Tells our handles from the system's by range alone and copies the path out; path is untouched
// when the answer is false. With three paths stored, 0x7E000008 gives (8 / 4) = index 2, and
// 0x7E00000C is already outside. An empty table owns nothing.
bool ownHandle(HANDLE handle, std::wstring& path) {
    const std::size_t value = reinterpret_cast<std::size_t>(handle);
    if (value < kHandleBase || value >= kHandleBase + 4 * g_handlePaths.size()) return false;
    path = g_handlePaths[(value - kHandleBase) / 4];
    return true;
}

// The same scheme as ownHandle over the key table. It says only that the handle was issued here;
// whether the key still exists is up to findKey.
bool ownKey(HKEY key, std::wstring& path) {
    const std::size_t value = reinterpret_cast<std::size_t>(key);
    if (value < kKeyBase || value >= kKeyBase + 4 * g_keyPaths.size()) return false;
    path = g_keyPaths[(value - kKeyBase) / 4];
    return true;
}

// Scans the whole map because its own ordering is case-sensitive while registry names are not. If
// two entries differ only in case, the first in map order is found. The pointer stays good until
// that entry is erased.
RegKey* findKey(const std::wstring& path) {
    if (g_registry == nullptr) return nullptr;
    for (auto& entry : *g_registry)
        if (_wcsicmp(entry.first.c_str(), path.c_str()) == 0) return &entry.second;
    return nullptr;
}

// Each call appends, even for a path that is already open, so two opens of one key give two
// different handles.
HKEY keyHandle(const std::wstring& path) {
    g_keyPaths.push_back(path);
    return reinterpret_cast<HKEY>(kKeyBase + 4 * (g_keyPaths.size() - 1));
}

// Copies a value the way the registry does: the size first, ERROR_MORE_DATA
// when the buffer is too small.
LONG copyValue(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    // The type is reported before any size check, so a caller whose buffer is too small still
    // learns it.
    if (type != nullptr) *type = value.type;
    // Without a length there is no way to bound a copy, so only a query for the type alone
    // succeeds.
    if (dataLength == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (data == nullptr) {
        *dataLength = size;
        return ERROR_SUCCESS;
    }
    // Nothing is copied in part. A 4-byte value asked for with a 2-byte buffer sets the length to
    // 4 and leaves the buffer as it was.
    if (*dataLength < size) {
        *dataLength = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) std::memcpy(data, value.data.data(), size);
    *dataLength = size;
    return ERROR_SUCCESS;
}

// DEVINST is unsigned, so the lower bound has to be tested before the subtraction, which would
// otherwise wrap around. The pointer leads into the caller's vector and is lost if that vector
// reallocates.
DevNode* node(DEVINST instance) {
    if (g_nodes == nullptr || instance < kNodeBase || instance - kNodeBase >= g_nodes->size()) return nullptr;
    return &(*g_nodes)[instance - kNodeBase];
}

}  // namespace

// Numbering starts again from the bases. An old handle value is first unknown here and goes to the
// system, then names whatever path is opened next at its index.
void resetHandles() {
    g_handlePaths.clear();
    g_keyPaths.clear();
}

void setDevice(Device* device) {
    g_device = device;
}

// Open keys hold paths, not pointers into the registry. After a change they resolve in the new
// registry, and where the path is missing the enumeration and query calls return
// ERROR_INVALID_HANDLE.
void setRegistry(Registry* registry) {
    g_registry = registry;
}

// Works from the leaf up by recursion: "SYSTEM\A\B" first ensures "SYSTEM\A", which first ensures
// "SYSTEM", where no backslash is left and the recursion ends. A top-level key therefore appears
// in no parent's list.
RegKey& addKey(Registry& registry, const std::wstring& path) {
    const std::size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos) {
        RegKey& parent = addKey(registry, path.substr(0, slash));
        const std::wstring name = path.substr(slash + 1);
        bool known = false;
        // Compared without case, as findKey does, so adding a key again does not make it enumerate
        // twice.
        for (const std::wstring& sub : parent.subKeys) known = known || _wcsicmp(sub.c_str(), name.c_str()) == 0;
        if (!known) parent.subKeys.push_back(name);
    }
    // Creates an empty key or returns the existing one with its values intact. The map matches the
    // exact spelling here, so keep one spelling per path. The reference survives later additions,
    // since std::map does not move its entries.
    return registry[path];
}

void setDevNodes(std::vector<DevNode>* nodes) {
    g_nodes = nodes;
}

void setDriveType(wchar_t letter, UINT type) {
    g_driveTypes[static_cast<wchar_t>(std::towupper(letter))] = type;
}

void clearDriveTypes() {
    g_driveTypes.clear();
}

}  // namespace seam
}  // namespace fuzz

using namespace fuzz::seam;

namespace sysdev {

// Access, sharing and disposition play no part for our own paths: the open succeeds and gives a
// new handle each time.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (isOwnPath(fileName)) {
        // The stored path belongs to the seam and outlives this call, so the pause is taken before
        // the table grows.
        fuzz::heap::Pause pause;
        g_handlePaths.push_back(fileName);
        return reinterpret_cast<HANDLE>(kHandleBase + 4 * (g_handlePaths.size() - 1));
    }
    return sysdev_real::CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                                    flagsAndAttributes, templateFile);
}

// Closing one of our handles changes nothing: the entry stays so that the other handles keep their
// index. A second close succeeds too, and the handle remains usable until resetHandles.
BOOL CloseHandle(HANDLE handle) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownHandle(handle, path)) return TRUE;
    return sysdev_real::CloseHandle(handle);
}

BOOL FlushFileBuffers(HANDLE handle) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownHandle(handle, path)) return TRUE;
    return sysdev_real::FlushFileBuffers(handle);
}

// For our own handles the request is answered before the call returns, and overlapped is not used.
// A handle whose device has been cleared fails with zero bytes returned.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownHandle(device, path)) {
        DWORD returned = 0;
        const BOOL ok = g_device != nullptr && g_device->control(path, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                                                 outBufferSize, &returned);
        // Written on failure as well, so the caller sees whatever count the device reported along
        // with the error.
        if (bytesReturned != nullptr) *bytesReturned = returned;
        // Set after control has run, so an error code left behind by the device's own code is
        // replaced.
        if (!ok) ::SetLastError(ERROR_GEN_FAILURE);
        return ok;
    }
    return sysdev_real::DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                                        bytesReturned, overlapped);
}

// Letters given to setDriveType do not show up in this mask or in the drive strings; only
// GetDriveTypeW consults them.
DWORD GetLogicalDrives() {
    return sysdev_real::GetLogicalDrives();
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    return sysdev_real::GetLogicalDriveStringsW(bufferLength, buffer);
}

// Only the first character counts, so "e:\" and "E:" find the same entry. A null or empty root,
// like a letter that was not set, is left to the system.
UINT GetDriveTypeW(LPCWSTR rootPathName) {
    if (rootPathName != nullptr && rootPathName[0] != 0) {
        auto it = g_driveTypes.find(static_cast<wchar_t>(std::towupper(rootPathName[0])));
        if (it != g_driveTypes.end()) return it->second;
    }
    return sysdev_real::GetDriveTypeW(rootPathName);
}

int _waccess(const wchar_t* path, int mode) {
    return sysdev_real::_waccess(path, mode);
}

BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength) {
    return sysdev_real::GetVolumeNameForVolumeMountPointW(volumeMountPoint, volumeName, bufferLength);
}

// The SetupDi calls are forwarded whatever is set. A DEVINST obtained from them is not translated:
// with an in-memory tree set, the child and sibling calls treat it as a node number of that tree.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) {
    return sysdev_real::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
    return sysdev_real::SetupDiEnumDeviceInterfaces(deviceInfoSet, deviceInfoData, interfaceClassGuid, memberIndex,
                                                    deviceInterfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
    return sysdev_real::SetupDiGetDeviceInterfaceDetailW(deviceInfoSet, deviceInterfaceData, deviceInterfaceDetailData,
                                                         deviceInterfaceDetailDataSize, requiredSize, deviceInfoData);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData) {
    return sysdev_real::SetupDiEnumDeviceInfo(deviceInfoSet, memberIndex, deviceInfoData);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize) {
    return sysdev_real::SetupDiGetDeviceRegistryPropertyW(deviceInfoSet, deviceInfoData, property, propertyRegDataType,
                                                          propertyBuffer, propertyBufferSize, requiredSize);
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, PDWORD requiredSize) {
    return sysdev_real::SetupDiGetDeviceInstanceIdW(deviceInfoSet, deviceInfoData, deviceInstanceId,
                                                    deviceInstanceIdSize, requiredSize);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
    return sysdev_real::SetupDiDestroyDeviceInfoList(deviceInfoSet);
}

// The device ID is not looked at: with a tree set, any ID leads to node 0. An empty tree has no
// root to return and reports CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
    if (g_nodes != nullptr) {
        if (g_nodes->empty() || devInst == nullptr) return CR_NO_SUCH_DEVNODE;
        *devInst = kNodeBase;
        return CR_SUCCESS;
    }
    return sysdev_real::CM_Locate_DevNodeW(devInst, deviceId, flags);
}

// DevNode stores no link upwards, so with a tree set every node is reported as having no parent;
// walks can only go down and sideways.
CONFIGRET CM_Get_Parent(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    if (g_nodes != nullptr) return CR_NO_SUCH_DEVNODE;
    return sysdev_real::CM_Get_Parent(devInst, dnDevInst, flags);
}

// Links are indexes into the node vector: child = 2 is returned as 0x1002, and -1 means there is
// none.
CONFIGRET CM_Get_Child(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    if (g_nodes != nullptr) {
        DevNode* n = node(dnDevInst);
        // An index past the end counts as no child. Only the range is checked, so links that form
        // a loop are served as they stand.
        if (n == nullptr || n->child < 0 || static_cast<std::size_t>(n->child) >= g_nodes->size())
            return CR_NO_SUCH_DEVNODE;
        *devInst = kNodeBase + static_cast<DEVINST>(n->child);
        return CR_SUCCESS;
    }
    return sysdev_real::CM_Get_Child(devInst, dnDevInst, flags);
}

// The children of a node form a chain: CM_Get_Child gives the first, and each call here the next,
// until a sibling of -1 ends it.
CONFIGRET CM_Get_Sibling(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    if (g_nodes != nullptr) {
        DevNode* n = node(dnDevInst);
        if (n == nullptr || n->sibling < 0 || static_cast<std::size_t>(n->sibling) >= g_nodes->size())
            return CR_NO_SUCH_DEVNODE;
        *devInst = kNodeBase + static_cast<DEVINST>(n->sibling);
        return CR_SUCCESS;
    }
    return sysdev_real::CM_Get_Sibling(devInst, dnDevInst, flags);
}

// DevNode carries no device ID, so this call and CM_Get_Device_IDW go to the system even while a
// tree is set.
CONFIGRET CM_Get_Device_ID_Size(PULONG len, DEVINST dnDevInst, ULONG flags) {
    return sysdev_real::CM_Get_Device_ID_Size(len, dnDevInst, flags);
}

CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR buffer, ULONG bufferLen, ULONG flags) {
    return sysdev_real::CM_Get_Device_IDW(dnDevInst, buffer, bufferLen, flags);
}

// Serves two properties as REG_SZ text, the driver and the description; any other gives
// CR_NO_SUCH_VALUE. An empty text is still a value and is returned as a lone terminator.
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST dnDevInst, ULONG property, PULONG regDataType, PVOID buffer,
                                            PULONG length, ULONG flags) {
    if (g_nodes != nullptr) {
        DevNode* n = node(dnDevInst);
        if (n == nullptr || length == nullptr) return CR_NO_SUCH_DEVNODE;
        const std::wstring* text = property == CM_DRP_DRIVER       ? &n->driver
                                   : property == CM_DRP_DEVICEDESC ? &n->description
                                                                   : nullptr;
        if (text == nullptr) return CR_NO_SUCH_VALUE;
        // Counted in bytes with the terminator: with Windows' two-byte wchar_t, three characters
        // need (3 + 1) * 2 = 8.
        const ULONG needed = static_cast<ULONG>((text->size() + 1) * sizeof(wchar_t));
        if (regDataType != nullptr) *regDataType = REG_SZ;
        // A null buffer is a size query and also ends in CR_BUFFER_SMALL, so callers must read the
        // length from that result and not wait for CR_SUCCESS. The type has been filled in by
        // then.
        if (buffer == nullptr || *length < needed) {
            *length = needed;
            return CR_BUFFER_SMALL;
        }
        std::memcpy(buffer, text->c_str(), needed);
        *length = needed;
        return CR_SUCCESS;
    }
    return sysdev_real::CM_Get_DevNode_Registry_PropertyW(dnDevInst, property, regDataType, buffer, length, flags);
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST dnDevInst, ULONG flags) {
    return sysdev_real::CM_Get_DevNode_Status(status, problemNumber, dnDevInst, flags);
}

// Disabling and enabling reach the real configuration manager even while a tree is set; DevNode
// has no state for them to change.
CONFIGRET CM_Disable_DevNode(DEVINST dnDevInst, ULONG flags) {
    return sysdev_real::CM_Disable_DevNode(dnDevInst, flags);
}

CONFIGRET CM_Enable_DevNode(DEVINST dnDevInst, ULONG flags) {
    return sysdev_real::CM_Enable_DevNode(dnDevInst, flags);
}

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags) {
    return sysdev_real::RegisterDeviceNotificationW(recipient, notificationFilter, flags);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    return sysdev_real::UnregisterDeviceNotification(handle);
}

void HidD_GetHidGuid(LPGUID hidGuid) {
    sysdev_real::HidD_GetHidGuid(hidGuid);
}

// The call carries no buffer size, so the structure's own size is handed on as the limit. A device
// that does not override hid answers FALSE, which reads as a failed call.
BOOLEAN HidD_GetAttributes(HANDLE hidDeviceObject, PHIDD_ATTRIBUTES attributes) {
    std::wstring path;
    if (ownHandle(hidDeviceObject, path)) {
        fuzz::heap::Pause pause;
        return g_device != nullptr && g_device->hid(path, Device::HID_ATTRIBUTES, attributes, sizeof(HIDD_ATTRIBUTES));
    }
    return sysdev_real::HidD_GetAttributes(hidDeviceObject, attributes);
}

// The buffer length is passed on unchanged and, as for the system's call, counts bytes and not
// characters. Unlike DeviceIoControl, a failure here sets no last error.
BOOLEAN HidD_GetManufacturerString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    std::wstring path;
    if (ownHandle(hidDeviceObject, path)) {
        fuzz::heap::Pause pause;
        return g_device != nullptr && g_device->hid(path, Device::HID_MANUFACTURER, buffer, bufferLength);
    }
    return sysdev_real::HidD_GetManufacturerString(hidDeviceObject, buffer, bufferLength);
}

BOOLEAN HidD_GetProductString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    std::wstring path;
    if (ownHandle(hidDeviceObject, path)) {
        fuzz::heap::Pause pause;
        return g_device != nullptr && g_device->hid(path, Device::HID_PRODUCT, buffer, bufferLength);
    }
    return sysdev_real::HidD_GetProductString(hidDeviceObject, buffer, bufferLength);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    std::wstring path;
    if (ownHandle(hidDeviceObject, path)) {
        fuzz::heap::Pause pause;
        return g_device != nullptr && g_device->hid(path, Device::HID_SERIAL, buffer, bufferLength);
    }
    return sysdev_real::HidD_GetSerialNumberString(hidDeviceObject, buffer, bufferLength);
}

// Preparsed data and the capabilities read from it are not served, and the handle is not looked
// up: a device in memory describes itself only through the attributes and the three strings.
BOOLEAN HidD_GetPreparsedData(HANDLE hidDeviceObject, PHIDP_PREPARSED_DATA* preparsedData) {
    return sysdev_real::HidD_GetPreparsedData(hidDeviceObject, preparsedData);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
    return sysdev_real::HidD_FreePreparsedData(preparsedData);
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
    return sysdev_real::HidP_GetCaps(preparsedData, capabilities);
}

NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE reportType, USAGE usagePage, USHORT linkCollection, USAGE usage,
                                   PHIDP_VALUE_CAPS valueCaps, PUSHORT valueCapsLength,
                                   PHIDP_PREPARSED_DATA preparsedData) {
    return sysdev_real::HidP_GetSpecificValueCaps(reportType, usagePage, linkCollection, usage, valueCaps,
                                                  valueCapsLength, preparsedData);
}

BOOLEAN HidD_GetNumInputBuffers(HANDLE hidDeviceObject, PULONG numberBuffers) {
    return sysdev_real::HidD_GetNumInputBuffers(hidDeviceObject, numberBuffers);
}

BOOLEAN HidD_SetNumInputBuffers(HANDLE hidDeviceObject, ULONG numberBuffers) {
    return sysdev_real::HidD_SetNumInputBuffers(hidDeviceObject, numberBuffers);
}

// Reads, writes and CancelIo do not look the handle up either; a device in memory is reached
// through DeviceIoControl and the HidD calls above.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped) {
    return sysdev_real::WriteFile(file, buffer, numberOfBytesToWrite, numberOfBytesWritten, overlapped);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped) {
    return sysdev_real::ReadFile(file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped);
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
    return sysdev_real::ReadFileEx(file, buffer, numberOfBytesToRead, overlapped, completionRoutine);
}

BOOL CancelIo(HANDLE file) {
    return sysdev_real::CancelIo(file);
}

// Turns root and sub-key into one full path. HKLM with "SYSTEM\Enum" stays "SYSTEM\Enum",
// HKEY_DYN_DATA with "X" becomes "DYN\X", and our handle for "SYSTEM\Enum" with "USB" becomes
// "SYSTEM\Enum\USB". Other roots go to the system, as does everything while no registry is set.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    if (g_registry != nullptr && result != nullptr) {
        fuzz::heap::Pause pause;
        std::wstring path;
        if (key == HKEY_LOCAL_MACHINE)
            path = subKey != nullptr ? subKey : L"";
        else if (key == HKEY_DYN_DATA)
            path = std::wstring(L"DYN\\") + (subKey != nullptr ? subKey : L"");
        else if (!ownKey(key, path))
            return sysdev_real::RegOpenKeyExW(key, subKey, options, samDesired, result);
        else if (subKey != nullptr && subKey[0] != 0)
            path += std::wstring(L"\\") + subKey;
        // A missing key is an error here and is not looked for in the system's registry, so a case
        // sees only the keys it added. The result is left unwritten.
        if (findKey(path) == nullptr) return ERROR_FILE_NOT_FOUND;
        *result = keyHandle(path);
        return ERROR_SUCCESS;
    }
    return sysdev_real::RegOpenKeyExW(key, subKey, options, samDesired, result);
}

// Serves the names in the order of the key's list. Class name and write time are not filled in for
// our keys.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownKey(key, path)) {
        RegKey* k = findKey(path);
        if (k == nullptr) return ERROR_INVALID_HANDLE;
        if (index >= k->subKeys.size()) return ERROR_NO_MORE_ITEMS;
        const std::wstring& sub = k->subKeys[index];
        if (nameLength == nullptr || name == nullptr) return ERROR_INVALID_PARAMETER;
        // On entry the length counts characters with room for the terminator, on return without
        // it: "USB" needs at least 4 and comes back as 3. A shorter buffer gets no part of the
        // name, and its length is left alone.
        if (*nameLength <= sub.size()) return ERROR_MORE_DATA;
        std::memcpy(name, sub.c_str(), (sub.size() + 1) * sizeof(wchar_t));
        *nameLength = static_cast<DWORD>(sub.size());
        return ERROR_SUCCESS;
    }
    return sysdev_real::RegEnumKeyExW(key, index, name, nameLength, reserved, className, classLength, lastWriteTime);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataLength) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownKey(key, path)) {
        RegKey* k = findKey(path);
        if (k == nullptr) return ERROR_INVALID_HANDLE;
        if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
        // The index counts through the map, so values come in the order of their names and not in
        // the order they were added. Adding or removing one between calls shifts the indexes.
        auto it = k->values.begin();
        std::advance(it, index);
        if (valueName == nullptr || valueNameLength == nullptr) return ERROR_INVALID_PARAMETER;
        if (*valueNameLength <= it->first.size()) return ERROR_MORE_DATA;
        std::memcpy(valueName, it->first.c_str(), (it->first.size() + 1) * sizeof(wchar_t));
        *valueNameLength = static_cast<DWORD>(it->first.size());
        // The name is already written at this point, so ERROR_MORE_DATA from here means that the
        // data did not fit, although name and length are valid.
        return copyValue(it->second, type, data, dataLength);
    }
    return sysdev_real::RegEnumValueW(key, index, valueName, valueNameLength, reserved, type, data, dataLength);
}

// A null name asks for the key's default value, which is kept under the empty name. The scan
// ignores case, which a plain map lookup would not.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownKey(key, path)) {
        RegKey* k = findKey(path);
        if (k == nullptr) return ERROR_INVALID_HANDLE;
        const std::wstring name = valueName != nullptr ? valueName : L"";
        for (auto& value : k->values)
            if (_wcsicmp(value.first.c_str(), name.c_str()) == 0)
                return copyValue(value.second, type, data, dataLength);
        return ERROR_FILE_NOT_FOUND;
    }
    return sysdev_real::RegQueryValueExW(key, valueName, reserved, type, data, dataLength);
}

MCIERROR mciSendCommandW(MCIDEVICEID deviceId, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    return sysdev_real::mciSendCommandW(deviceId, message, param1, param2);
}

// As with CloseHandle, the table entry stays, so the key can still be read through this handle
// until resetHandles.
LONG RegCloseKey(HKEY key) {
    fuzz::heap::Pause pause;
    std::wstring path;
    if (ownKey(key, path)) return ERROR_SUCCESS;
    return sysdev_real::RegCloseKey(key);
}

}  // namespace sysdev
