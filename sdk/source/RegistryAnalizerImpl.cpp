/*
 * Works out a USB drive's serial number, logical unit and ids from registry text alone. A drive
 * letter leads to its MountedDevices data, and the drive type then picks the parser. A CD-ROM name
 * carries every field itself, while a removable-media name carries only a parent prefix that has
 * to be looked up among the USBSTOR instances. Parsing starts from a cleared record and stops at
 * the first field it cannot find, so a record may come back partly filled. The USB ids come from a
 * separate walk of the USB device keys, matched by serial number.
 */
#include "RegistryAnalizerImpl.h"

#include "DeviceParams.h"
#include "PlatformType.h"
#include "SysDevRegKey.h"
#include "qh/WideFormat.h"

#include "sysdev/SysDev.h"

#include <cwchar>
#include <cwctype>

namespace vorn {

namespace {

const wchar_t kMountedDevicesKey[] = L"SYSTEM\\MountedDevices";
const wchar_t kUsbStorKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
const wchar_t kUsbKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const DWORD kMountedDataBytes = 1024;
const DWORD kKeyNameLength = 256;

// A decimal logical-unit number; 255 when the text holds none or a larger one.
unsigned char lunOf(const std::wstring& text) {
    const unsigned char unknown = CRegistryAnalizer::CDeviceRecord::UNKNOWN_LUN;
    // wcstoul would accept leading spaces and signs, so the first character must be a digit. "3"
    // gives 3, while "255" and anything larger give 255.
    if (text.empty() || !std::iswdigit(text[0])) return unknown;
    const unsigned long value = std::wcstoul(text.c_str(), nullptr, 10);
    return value < unknown ? static_cast<unsigned char>(value) : unknown;
}

// False means any failure, not just the end of the sub-keys; the callers' loops end on either.
bool enumKey(HKEY key, DWORD index, std::wstring& name) {
    wchar_t buffer[kKeyNameLength + 1] = {};
    DWORD length = kKeyNameLength + 1;
    if (sysdev::RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    name.assign(buffer, length < kKeyNameLength ? length : kKeyNameLength);
    return true;
}

// A string value of at most `bytes` bytes.
bool readString(HKEY parent, const std::wstring& subKey, const wchar_t* valueName, DWORD bytes, std::wstring& out) {
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(parent, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    CSysDevRegKey guard(key);
    // The extra zero character lies beyond the size offered to the query, so wcslen below finds an
    // end even when the value was stored without a terminator. For 512 bytes the buffer has 257
    // characters.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = bytes;
    DWORD type = 0;
    // A value longer than the given number of bytes fails here and counts as unreadable; it is not
    // truncated.
    if (sysdev::RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    buffer.resize(std::wcslen(buffer.c_str()));
    out = buffer;
    return true;
}

// Conversion stops at the first character that is not a hex digit: "1A2B" gives 6699, and text
// without leading digits gives 0.
int hexValue(const std::wstring& text) {
    return static_cast<int>(std::wcstoul(text.c_str(), nullptr, 16));
}

}  // namespace

CRegistryAnalizerImpl::CRegistryAnalizerImpl(int platformType) : m_platformType(platformType) {}

// The tags are matched case-sensitively, and the field stays untouched on failure. Because text is
// appended, callers pass an empty field to get just the match.
bool CRegistryAnalizerImpl::extractField(const std::wstring& text, const wchar_t* startTag, const wchar_t* endTag,
                                         std::wstring& field) {
    const size_t start = text.find(startTag);
    if (start == std::wstring::npos) return false;
    const size_t from = start + std::wcslen(startTag);
    if (endTag == nullptr || endTag[0] == 0) {
        field += text.substr(from);
        return true;
    }
    const size_t end = text.find(endTag, from);
    if (end == std::wstring::npos) return false;
    field += text.substr(from, end - from);
    return true;
}

unsigned char CRegistryAnalizerImpl::getLunOfDrive(wchar_t letter) {
    CDeviceRecord record;
    analyzeDrive(record, letter);
    return record.lun;
}

void CRegistryAnalizerImpl::parseCdRomName(const wchar_t* deviceName, CDeviceRecord& record) {
    record.clear();
    if (deviceName == nullptr) return;
    const std::wstring name(deviceName);
    if (name.find(L"#CdRom") == std::wstring::npos) return;
    const size_t brace = name.rfind(L'{');
    if (brace == std::wstring::npos) return;
    if (!extractField(name, L"Ven_", L"&", record.vendor)) return;
    if (!extractField(name, L"Prod_", L"&", record.product)) return;
    if (!extractField(name, L"Rev_", L"#", record.revision)) return;

    // The tail before the brace is read backwards. In "#CdRom&Ven_A&Prod_B&Rev_1#SER&2#{...}" the
    // last '&' and '#' enclose the unit, 2, and the serial number SER runs from the nearest
    // earlier separator up to that '&'.
    const size_t hash = name.rfind(L'#', brace);
    const size_t amp = name.rfind(L'&', brace);
    if (amp == std::wstring::npos) return;
    if (hash != std::wstring::npos && hash > amp + 1) record.lun = lunOf(name.substr(amp + 1, hash - amp - 1));
    // With amp at 0, amp - 1 would wrap and make the searches below cover the whole name.
    if (amp == 0) return;
    const size_t lastAmp = name.rfind(L'&', amp - 1);
    const size_t lastHash = name.rfind(L'#', amp - 1);
    size_t from = std::wstring::npos;
    if (lastAmp != std::wstring::npos) from = lastAmp;
    // The later separator wins, so "#7&SER&2#{" also gives SER and not "7&SER".
    if (lastHash != std::wstring::npos && (from == std::wstring::npos || lastHash > from)) from = lastHash;
    if (from != std::wstring::npos) record.serialNumber = name.substr(from + 1, amp - from - 1);
}

std::wstring CRegistryAnalizerImpl::serialOfCdRomName(const wchar_t* deviceName, unsigned char* lun) {
    CDeviceRecord record;
    parseCdRomName(deviceName, record);
    if (lun != nullptr) *lun = record.lun;
    return record.serialNumber;
}

void CRegistryAnalizerImpl::analyzeDevice(const CDeviceParams& params, CDeviceRecord& record) {
    record.clear();
    // Bit 0 stands for A. A mask of 0x30 has the bits of E and F, and just E is analysed; without
    // a letter the record stays cleared.
    const unsigned int mask = params.driveLetters();
    for (unsigned int i = 0; i < 26; ++i) {
        if (mask & (1u << i)) {
            analyzeDrive(record, static_cast<wchar_t>(L'A' + i));
            return;
        }
    }
}

void CRegistryAnalizerImpl::parseRemovableMediaName(const wchar_t* deviceName, CDeviceRecord& record) {
    record.clear();
    if (deviceName == nullptr) return;
    static const wchar_t kTag[] = L"RemovableMedia#";
    const std::wstring name(deviceName);
    const size_t tag = name.find(kTag);
    if (tag == std::wstring::npos) return;
    // The array size counts the terminator, hence the - 1.
    const size_t from = tag + (sizeof kTag / sizeof kTag[0]) - 1;
    // In "RemovableMedia#7&abc&0&RM#{...}" the prefix is "7&abc&0"; an empty prefix is refused.
    const size_t end = name.find(L"&RM", from);
    if (end == std::wstring::npos || end == from) return;
    findByParentIdPrefix(name.substr(from, end - from), record);
}

std::wstring CRegistryAnalizerImpl::serialOfRemovableMediaName(const wchar_t* deviceName, unsigned char* lun) {
    CDeviceRecord record;
    parseRemovableMediaName(deviceName, record);
    if (lun != nullptr) *lun = record.lun;
    return record.serialNumber;
}

bool CRegistryAnalizerImpl::getUsbIds(const CDeviceParams& params, int& vendorId, int& productId) {
    return findUsbIds(params.serialNumber().c_str(), params.typeFlags() == CDeviceParams::TYPE_HID, vendorId,
                      productId);
}

// Walks device keys and their instances until an instance name equals the serial number and its
// service fits the kind of interface. An id whose tag is not in the device key's name keeps the
// caller's value even when the result is true, so both should be set beforehand.
bool CRegistryAnalizerImpl::findUsbIds(const wchar_t* serialNumber, bool hid, int& vendorId, int& productId) {
    if (serialNumber == nullptr) return false;
    HKEY usb = nullptr;
    if (sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbKey, 0, KEY_READ, &usb) != ERROR_SUCCESS) return false;
    CSysDevRegKey usbGuard(usb);
    std::wstring deviceName;
    for (DWORD d = 0; enumKey(usb, d, deviceName); ++d) {
        HKEY device = nullptr;
        if (sysdev::RegOpenKeyExW(usb, deviceName.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS) continue;
        CSysDevRegKey deviceGuard(device);
        std::wstring instanceName;
        for (DWORD i = 0; enumKey(device, i, instanceName); ++i) {
            if (instanceName != serialNumber) continue;
            std::wstring service;
            if (readString(device, instanceName, L"Service", 256, service)) {
                std::wstring vid;
                if (extractField(deviceName, vidPrefix(), L"&", vid)) vendorId = hexValue(vid);
                // usbccgp is the Windows driver for composite USB devices, USBSTOR the one for
                // mass storage. Another service does not end the search: it goes on with the next
                // device key.
                if (service == (hid ? L"usbccgp" : L"USBSTOR")) {
                    std::wstring pid;
                    // The empty end tag takes the rest of the name, and hexValue drops what
                    // follows the digits: "1234&MI_00" gives 0x1234.
                    if (extractField(deviceName, pidPrefix(), L"", pid)) productId = hexValue(pid);
                    return true;
                }
            }
            // Instance names are unique within one device key, so its remaining instances cannot
            // match.
            break;
        }
    }
    return false;
}

void CRegistryAnalizerImpl::analyzeDrive(CDeviceRecord& record, wchar_t letter) {
    record.clear();
    // GetDriveTypeW expects a root path with its trailing backslash, such as "E:\".
    const wchar_t root[] = {letter, L':', L'\\', 0};
    const UINT type = sysdev::GetDriveTypeW(root);
    const std::wstring mounted = getMountedDevice(letter);
    if (mounted.empty()) return;
    // Every type other than CD-ROM takes the removable-media path; data without that tag leaves
    // the record cleared.
    if (type == DRIVE_CDROM)
        parseCdRomName(mounted.c_str(), record);
    else
        parseRemovableMediaName(mounted.c_str(), record);
}

void CRegistryAnalizerImpl::findByParentIdPrefix(const std::wstring& prefix, CDeviceRecord& record) {
    HKEY usbStor = nullptr;
    if (sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbStorKey, 0, KEY_READ, &usbStor) != ERROR_SUCCESS) return;
    CSysDevRegKey usbStorGuard(usbStor);
    std::wstring deviceName;
    for (DWORD d = 0; enumKey(usbStor, d, deviceName); ++d) {
        HKEY device = nullptr;
        if (sysdev::RegOpenKeyExW(usbStor, deviceName.c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS) continue;
        CSysDevRegKey deviceGuard(device);
        std::wstring instanceName;
        for (DWORD i = 0; enumKey(device, i, instanceName); ++i) {
            std::wstring parentIdPrefix;
            if (!readString(device, instanceName, L"ParentIdPrefix", 512, parentIdPrefix)) continue;
            if (parentIdPrefix != prefix) continue;

            // The matching instance settles the search, so a missing field returns with what was
            // filled so far, without a serial number or unit.
            if (!extractField(deviceName, L"Ven_", L"&", record.vendor)) return;
            if (!extractField(deviceName, L"Prod_", L"&", record.product)) return;
            if (!extractField(deviceName, L"Rev_", L"", record.revision)) return;
            const size_t amp = instanceName.rfind(L'&');
            // From this platform on, the text after the last '&' is the logical unit: "7&abc&1"
            // gives unit 1 and the serial number "7&abc". On older ones the unit stays unknown.
            if (m_platformType >= CPlatformType::E_PLATFORM_WIN2K_SP3 && amp != std::wstring::npos) {
                record.serialNumber = instanceName.substr(0, amp);
                record.lun = lunOf(instanceName.substr(amp + 1));
            } else {
                record.serialNumber = instanceName;
            }
            // Keeps what follows the last remaining '&', turning "7&abc" into "abc". The unit has
            // to be cut off first, or it would be taken for the serial number.
            const size_t inner = record.serialNumber.rfind(L'&');
            if (inner != std::wstring::npos) record.serialNumber = record.serialNumber.substr(inner + 1);
            return;
        }
    }
}

std::wstring CRegistryAnalizerImpl::getMountedDevice(wchar_t letter) {
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMountedDevicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::wstring();
    CSysDevRegKey guard(key);
    const std::wstring valueName = qh::format(L"\\DosDevices\\%c:", letter);
    wchar_t data[kMountedDataBytes / sizeof(wchar_t)] = {};
    DWORD size = kMountedDataBytes;
    DWORD type = 0;
    // Unlike in readString, the type is not checked: Windows stores these values as binary data,
    // which for removable drives holds UTF-16 text.
    if (sysdev::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    // Data that fills the buffer has no room for an end: it is cut there.
    const size_t characters = (size <= kMountedDataBytes ? size : kMountedDataBytes) / sizeof(wchar_t);
    // The size is in bytes, so an odd last byte is dropped; the text then ends at its first null,
    // if it has one.
    std::wstring text(data, characters);
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
}

// Virtual so that a derived analyser can supply another spelling, which matters because
// extractField is case-sensitive.
const wchar_t* CRegistryAnalizerImpl::vidPrefix() const {
    return L"Vid_";
}

const wchar_t* CRegistryAnalizerImpl::pidPrefix() const {
    return L"Pid_";
}

}  // namespace vorn
