// The seam's Win32 backend: every call goes to the system as it is.

#include "sysdev/SysDev.h"

#include <io.h>

namespace sysdev {

// Passes device, registry and media requests straight to Windows. A wrapper hands its arguments to
// the global function of the same name and returns that result. The leading :: is essential,
// because inside this namespace the bare name would find the wrapper again and recurse. The
// volume-name and share lookups differ: they resolve their target while running and return an
// error of their own when it cannot be found. The code keeps no state between calls, so buffers,
// handles and their release remain the caller's concern.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return ::CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                         flagsAndAttributes, templateFile);
}

BOOL CloseHandle(HANDLE handle) {
    return ::CloseHandle(handle);
}

BOOL FlushFileBuffers(HANDLE handle) {
    return ::FlushFileBuffers(handle);
}

// A direct pass-through request carries the address of the caller's data buffer inside inBuffer,
// so that memory must also stay valid until the request completes.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    return ::DeviceIoControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned,
                             overlapped);
}

// The result is a bit mask with A: in bit 0, so 0x0C means C: and D: are present.
DWORD GetLogicalDrives() {
    return ::GetLogicalDrives();
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    return ::GetLogicalDriveStringsW(bufferLength, buffer);
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    return ::GetDriveTypeW(rootPathName);
}

// Zero means success here and -1 failure, the reverse of the BOOL wrappers; the reason is left in
// errno.
int _waccess(const wchar_t* path, int mode) {
    return ::_waccess(path, mode);
}

// Looked up at run time: Windows 98 and Me do not have it.
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength) {
    // WINAPI must be part of the pointer type: on 32-bit Windows a mismatched calling convention
    // would unbalance the stack.
    typedef BOOL(WINAPI * Function)(LPCWSTR, LPWSTR, DWORD);
    // kernel32 is already loaded in the process and this lookup takes no reference, so there is no
    // matching FreeLibrary.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // Naming the export as a string keeps it out of the import table; a static import would stop
    // the program from loading on systems that lack it. GetProcAddress takes a narrow string,
    // hence no L prefix.
    Function function = kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(
                                     ::GetProcAddress(kernel, "GetVolumeNameForVolumeMountPointW")))
                               : nullptr;
    // A missing module and a missing export both end up as a null pointer, so one test covers
    // them.
    if (function == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        // The last error is set first, so callers can handle this like an ordinary failed call;
        // volumeName has not been written.
        return FALSE;
    }
    return function(volumeMountPoint, volumeName, bufferLength);
}

// Failure is INVALID_HANDLE_VALUE rather than null. A valid set must be released with
// SetupDiDestroyDeviceInfoList.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) {
    return ::SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
}

// Callers count memberIndex up from 0 until this returns FALSE, and must set cbSize in the output
// structure beforehand.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
    return ::SetupDiEnumDeviceInterfaces(deviceInfoSet, deviceInfoData, interfaceClassGuid, memberIndex,
                                         deviceInterfaceData);
}

// The detail structure's cbSize is the fixed size, 6 here, while deviceInterfaceDetailDataSize is
// the whole allocation including the path.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
    return ::SetupDiGetDeviceInterfaceDetailW(deviceInfoSet, deviceInterfaceData, deviceInterfaceDetailData,
                                              deviceInterfaceDetailDataSize, requiredSize, deviceInfoData);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData) {
    return ::SetupDiEnumDeviceInfo(deviceInfoSet, memberIndex, deviceInfoData);
}

// propertyBufferSize is in bytes, unlike the instance id call below, which counts characters.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize) {
    return ::SetupDiGetDeviceRegistryPropertyW(deviceInfoSet, deviceInfoData, property, propertyRegDataType,
                                               propertyBuffer, propertyBufferSize, requiredSize);
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, PDWORD requiredSize) {
    return ::SetupDiGetDeviceInstanceIdW(deviceInfoSet, deviceInfoData, deviceInstanceId, deviceInstanceIdSize,
                                         requiredSize);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
    return ::SetupDiDestroyDeviceInfoList(deviceInfoSet);
}

// The CM_ functions report through their return value, where CR_SUCCESS is 0; testing it like a
// BOOL would invert the meaning.
CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags) {
    return ::CM_Locate_DevNodeW(devInst, deviceId, flags);
}

CONFIGRET CM_Get_Parent(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    return ::CM_Get_Parent(devInst, dnDevInst, flags);
}

// Yields only the first child; the others are reached by repeating CM_Get_Sibling from it.
CONFIGRET CM_Get_Child(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    return ::CM_Get_Child(devInst, dnDevInst, flags);
}

CONFIGRET CM_Get_Sibling(PDEVINST devInst, DEVINST dnDevInst, ULONG flags) {
    return ::CM_Get_Sibling(devInst, dnDevInst, flags);
}

// The length leaves out the terminating null, so a reported 20 needs a 21-character buffer for
// CM_Get_Device_IDW.
CONFIGRET CM_Get_Device_ID_Size(PULONG len, DEVINST dnDevInst, ULONG flags) {
    return ::CM_Get_Device_ID_Size(len, dnDevInst, flags);
}

CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR buffer, ULONG bufferLen, ULONG flags) {
    return ::CM_Get_Device_IDW(dnDevInst, buffer, bufferLen, flags);
}

CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST dnDevInst, ULONG property, PULONG regDataType, PVOID buffer,
                                            PULONG length, ULONG flags) {
    return ::CM_Get_DevNode_Registry_PropertyW(dnDevInst, property, regDataType, buffer, length, flags);
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST dnDevInst, ULONG flags) {
    return ::CM_Get_DevNode_Status(status, problemNumber, dnDevInst, flags);
}

CONFIGRET CM_Disable_DevNode(DEVINST dnDevInst, ULONG flags) {
    return ::CM_Disable_DevNode(dnDevInst, flags);
}

CONFIGRET CM_Enable_DevNode(DEVINST dnDevInst, ULONG flags) {
    return ::CM_Enable_DevNode(dnDevInst, flags);
}

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags) {
    return ::RegisterDeviceNotificationW(recipient, notificationFilter, flags);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    return ::UnregisterDeviceNotification(handle);
}

void HidD_GetHidGuid(LPGUID hidGuid) {
    ::HidD_GetHidGuid(hidGuid);
}

BOOLEAN HidD_GetAttributes(HANDLE hidDeviceObject, PHIDD_ATTRIBUTES attributes) {
    return ::HidD_GetAttributes(hidDeviceObject, attributes);
}

// bufferLength is in bytes although the text is wide: 64 characters are passed as 128.
BOOLEAN HidD_GetManufacturerString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    return ::HidD_GetManufacturerString(hidDeviceObject, buffer, bufferLength);
}

BOOLEAN HidD_GetProductString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    return ::HidD_GetProductString(hidDeviceObject, buffer, bufferLength);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength) {
    return ::HidD_GetSerialNumberString(hidDeviceObject, buffer, bufferLength);
}

BOOLEAN HidD_GetPreparsedData(HANDLE hidDeviceObject, PHIDP_PREPARSED_DATA* preparsedData) {
    return ::HidD_GetPreparsedData(hidDeviceObject, preparsedData);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
    return ::HidD_FreePreparsedData(preparsedData);
}

// Success is HIDP_STATUS_SUCCESS, which is not zero, so compare against that constant.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
    return ::HidP_GetCaps(preparsedData, capabilities);
}

NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE reportType, USAGE usagePage, USHORT linkCollection, USAGE usage,
                                   PHIDP_VALUE_CAPS valueCaps, PUSHORT valueCapsLength,
                                   PHIDP_PREPARSED_DATA preparsedData) {
    return ::HidP_GetSpecificValueCaps(reportType, usagePage, linkCollection, usage, valueCaps, valueCapsLength,
                                       preparsedData);
}

BOOLEAN HidD_GetNumInputBuffers(HANDLE hidDeviceObject, PULONG numberBuffers) {
    return ::HidD_GetNumInputBuffers(hidDeviceObject, numberBuffers);
}

BOOLEAN HidD_SetNumInputBuffers(HANDLE hidDeviceObject, ULONG numberBuffers) {
    return ::HidD_SetNumInputBuffers(hidDeviceObject, numberBuffers);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped) {
    return ::WriteFile(file, buffer, numberOfBytesToWrite, numberOfBytesWritten, overlapped);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped) {
    return ::ReadFile(file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped);
}

// The buffer and the OVERLAPPED must outlive this call, until the completion routine has run.
BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
    return ::ReadFileEx(file, buffer, numberOfBytesToRead, overlapped, completionRoutine);
}

BOOL CancelIo(HANDLE file) {
    return ::CancelIo(file);
}

// The registry wrappers return the error code itself, with ERROR_SUCCESS as 0, rather than leaving
// it in the last error.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    return ::RegOpenKeyExW(key, subKey, options, samDesired, result);
}

// nameLength is overwritten with the length found, so an enumeration loop must restore the
// buffer's capacity before each call.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
    return ::RegEnumKeyExW(key, index, name, nameLength, reserved, className, classLength, lastWriteTime);
}

// valueNameLength counts characters but dataLength counts bytes.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataLength) {
    return ::RegEnumValueW(key, index, valueName, valueNameLength, reserved, type, data, dataLength);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    return ::RegQueryValueExW(key, valueName, reserved, type, data, dataLength);
}

LONG RegCloseKey(HKEY key) {
    return ::RegCloseKey(key);
}

MCIERROR mciSendCommandW(MCIDEVICEID deviceId, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    return ::mciSendCommandW(deviceId, message, param1, param2);
}

// Looked up at run time: the network library is optional.
DWORD NetShareCheck(LPWSTR serverName, LPWSTR device, LPDWORD type) {
    typedef DWORD(WINAPI * Function)(LPWSTR, LPWSTR, LPDWORD);
    // Takes a reference on the library for this one call, balanced by the FreeLibrary below.
    HMODULE library = ::LoadLibraryW(L"netapi32.dll");
    // Nothing was loaded, so nothing needs freeing, and type stays unwritten.
    if (library == nullptr) return ERROR_NOT_SUPPORTED;
    Function function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, "NetShareCheck")));
    // A missing export gives the same code as a missing library. It differs from both 0 and 2311,
    // so callers can tell "could not ask" from "not shared".
    DWORD result = function ? function(serverName, device, type) : DWORD(ERROR_NOT_SUPPORTED);
    ::FreeLibrary(library);
    // The result is held in a local because the library has to stay loaded while its function runs
    // and be released before returning.
    return result;
}

}  // namespace sysdev
