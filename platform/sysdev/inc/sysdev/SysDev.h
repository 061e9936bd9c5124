#pragma once
// The device seam: every call that touches a drive goes through these
// functions. Each keeps the name, arguments and structures of the Win32 call it
// stands for. Two backends, chosen at link time, implement them: sysdev_win32
// forwards to the system, sysdev_sim (in sim/) serves simulated drives and
// forwards everything else.

#include <windows.h>
// The device I/O declarations need windows.h first.
#include <cfgmgr32.h>
#include <dbt.h>
#include <mmsystem.h>
#include <ntddscsi.h>
#include <setupapi.h>
#include <winioctl.h>
// The USB control codes need winioctl.h first.
#include <usbioctl.h>
extern "C" {
#include <hidsdi.h>
}

#include <cstddef>

namespace sysdev {

// Device, volume ("\\.\X:") and root ("X:\") opens; the administrator probe
// opens "\\.\C:" for reading and writing.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL FlushFileBuffers(HANDLE handle);

// SCSI pass-through (direct and buffered), volume lock, unlock and dismount;
// on host-controller and hub handles the USB node, connection, name and
// descriptor requests.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

// Drive letters and their types.
DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);
UINT GetDriveTypeW(LPCWSTR rootPathName);

// The C runtime's access test on a drive's root.
int _waccess(const wchar_t* path, int mode);

// The volume name ("\\?\Volume{...}\") of a drive's root or of a volume
// interface name followed by a backslash.
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength);

// Device-information sets: device interfaces of a class (disk, volume,
// CD-ROM, HID, USB device, USB host controller) and the devices of all
// classes, with their registry properties and instance ids.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA deviceInterfaceData);
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, PDWORD requiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);

// The device-node tree: walks, instance ids, properties, status, and
// disabling and enabling a node.
CONFIGRET CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags);
CONFIGRET CM_Get_Parent(PDEVINST devInst, DEVINST dnDevInst, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST devInst, DEVINST dnDevInst, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST devInst, DEVINST dnDevInst, ULONG flags);
CONFIGRET CM_Get_Device_ID_Size(PULONG len, DEVINST dnDevInst, ULONG flags);
CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR buffer, ULONG bufferLen, ULONG flags);
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST dnDevInst, ULONG property, PULONG regDataType, PVOID buffer,
                                            PULONG length, ULONG flags);
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST dnDevInst, ULONG flags);
CONFIGRET CM_Disable_DevNode(DEVINST dnDevInst, ULONG flags);
CONFIGRET CM_Enable_DevNode(DEVINST dnDevInst, ULONG flags);

// Device-change notifications (WM_DEVICECHANGE) for a window.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// HID devices: the interface class and, on an open HID interface, its
// attributes and strings.
void HidD_GetHidGuid(LPGUID hidGuid);
BOOLEAN HidD_GetAttributes(HANDLE hidDeviceObject, PHIDD_ATTRIBUTES attributes);
BOOLEAN HidD_GetManufacturerString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength);
BOOLEAN HidD_GetProductString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength);
BOOLEAN HidD_GetSerialNumberString(HANDLE hidDeviceObject, PVOID buffer, ULONG bufferLength);
// The input-report ring of an open HID interface.
BOOLEAN HidD_GetNumInputBuffers(HANDLE hidDeviceObject, PULONG numberBuffers);
BOOLEAN HidD_SetNumInputBuffers(HANDLE hidDeviceObject, ULONG numberBuffers);

// Report I/O on HID interfaces: output reports written synchronously, input
// reports read synchronously or with a completion routine that runs during an
// alertable wait of the reading thread; CancelIo ends the calling thread's
// pending reads (their routines run with ERROR_OPERATION_ABORTED).
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped);
BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completionRoutine);
BOOL CancelIo(HANDLE file);
// The preparsed data of an open HID interface (freed with
// HidD_FreePreparsedData) and the capabilities read from it.
BOOLEAN HidD_GetPreparsedData(HANDLE hidDeviceObject, PHIDP_PREPARSED_DATA* preparsedData);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData);
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities);
NTSTATUS HidP_GetSpecificValueCaps(HIDP_REPORT_TYPE reportType, USAGE usagePage, USHORT linkCollection, USAGE usage,
                                   PHIDP_VALUE_CAPS valueCaps, PUSHORT valueCapsLength,
                                   PHIDP_PREPARSED_DATA preparsedData);

// The plug-and-play keys that describe drives, read through the seam:
// HKLM "SYSTEM\MountedDevices", "SYSTEM\CurrentControlSet\Enum\USB" and
// "...\Enum\USBSTOR"; on Windows 98 and Me HKLM "Enum" and HKEY_DYN_DATA
// "Config Manager\Enum". Other keys are the system's; keys opened here are
// closed here.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataLength);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength);
LONG RegCloseKey(HKEY key);

// Media control of a CD-ROM drive: "CDAudio" opened on a drive's root
// (MCI_OPEN with MCI_OPEN_TYPE and MCI_OPEN_ELEMENT), its door opened with
// MCI_SET and MCI_SET_DOOR_OPEN, then MCI_CLOSE.
MCIERROR mciSendCommandW(MCIDEVICEID deviceId, UINT message, DWORD_PTR param1, DWORD_PTR param2);

// Whether a drive's root ("X:\\") is shared on the network: NERR_Success (0)
// with the share's type when it is, NERR_DeviceNotShared (2311) when not, or
// another error. The network library's NET_API_STATUS and LMSTR are DWORD and
// LPWSTR.
DWORD NetShareCheck(LPWSTR serverName, LPWSTR device, LPDWORD type);

}  // namespace sysdev

// The 32-bit layouts the pass-through requests rely on.
static_assert(sizeof(void*) == 4, "the seam is built for 32-bit Windows");
static_assert(sizeof(SCSI_PASS_THROUGH) == 44, "SCSI_PASS_THROUGH is 44 bytes on 32-bit Windows");
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "SCSI_PASS_THROUGH_DIRECT is 44 bytes on 32-bit Windows");
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12, "DataTransferLength at 12");
static_assert(offsetof(SCSI_PASS_THROUGH, TimeOutValue) == 16, "TimeOutValue at 16");
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20, "DataBufferOffset at 20");
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 24, "SenseInfoOffset at 24");
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 28, "Cdb at 28");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20, "DataBuffer at 20");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24, "SenseInfoOffset at 24");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28, "Cdb at 28");
static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004, "IOCTL_SCSI_PASS_THROUGH");
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014, "IOCTL_SCSI_PASS_THROUGH_DIRECT");
static_assert(FSCTL_LOCK_VOLUME == 0x90018, "FSCTL_LOCK_VOLUME");
static_assert(FSCTL_UNLOCK_VOLUME == 0x9001C, "FSCTL_UNLOCK_VOLUME");
static_assert(FSCTL_DISMOUNT_VOLUME == 0x90020, "FSCTL_DISMOUNT_VOLUME");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "SP_DEVICE_INTERFACE_DATA is 28 bytes");
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "SP_DEVINFO_DATA is 28 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6, "the interface detail's cbSize is 6 on 32-bit Windows");
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "DEV_BROADCAST_DEVICEINTERFACE_W is 32 bytes");
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28, "dbcc_name at 28");
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20, "DEV_BROADCAST_VOLUME is 20 bytes");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == 35, "the connection information is 35 bytes before its pipes");
static_assert(sizeof(USB_PIPE_INFO) == 11, "USB_PIPE_INFO is 11 bytes");
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 12, "the descriptor request is 12 bytes before its data");
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "USB_DEVICE_DESCRIPTOR is 18 bytes");
static_assert(IOCTL_USB_GET_ROOT_HUB_NAME == 0x220408, "IOCTL_USB_GET_ROOT_HUB_NAME");
static_assert(IOCTL_USB_GET_NODE_INFORMATION == 0x220408, "IOCTL_USB_GET_NODE_INFORMATION");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION == 0x22040C, "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION");
static_assert(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION == 0x220410,
              "IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_NAME == 0x220414, "IOCTL_USB_GET_NODE_CONNECTION_NAME");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME == 0x220420, "IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME");
static_assert(IOCTL_GET_HCD_DRIVERKEY_NAME == 0x220424, "IOCTL_GET_HCD_DRIVERKEY_NAME");
