/*
 * Derives the Windows-style names of a simulated drive from its stored state, so the same state
 * gives the same names each time. loadDriveViews walks the drive folders and loadDriveView gathers
 * the state of one; presentLuns picks its logical units and namesOf turns both into strings. The
 * names are chained: the USB instance goes into usbId, whose hash goes into the function ids, so a
 * change early in namesOf alters the names built from it.
 */
#include "DriveNames.h"

#include "sim/Engine.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace sim {

const wchar_t kGuidVolume[] = L"{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}";
const wchar_t kGuidDisk[] = L"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
const wchar_t kGuidCdRom[] = L"{53F56308-B6BF-11D0-94F2-00A0C91EFB8B}";
const wchar_t kGuidHid[] = L"{4D1E55B2-F16F-11CF-88CB-001111000030}";
const wchar_t kGuidUsbDevice[] = L"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
const wchar_t kGuidUsbHostController[] = L"{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
const wchar_t kGuidUsbHub[] = L"{F18A0E88-C30C-11D0-8815-00A0C906BED8}";

const wchar_t kSetupClassUsb[] = L"{36FC9E60-C465-11CF-8056-444553540000}";
const wchar_t kSetupClassDisk[] = L"{4D36E967-E325-11CE-BFC1-08002BE10318}";
const wchar_t kSetupClassCdRom[] = L"{4D36E965-E325-11CE-BFC1-08002BE10318}";
const wchar_t kSetupClassVolume[] = L"{71A27CDD-812A-11D0-BEC7-08002BE2092F}";
const wchar_t kSetupClassHid[] = L"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

std::wstring driverKey(const wchar_t* setupClass, uint32_t number) {
    wchar_t text[16];
    _snwprintf(text, 16, L"\\%04u", (unsigned)number);
    text[15] = 0;
    return std::wstring(setupClass) + text;
}

std::wstring hex4(uint16_t value, bool upperCase) {
    wchar_t text[8];
    _snwprintf(text, 8, upperCase ? L"%04X" : L"%04x", (unsigned)value);
    text[7] = 0;
    return text;
}

namespace {

// A serial number Windows takes as an instance name.
bool validSerial(const std::string& serial) {
    if (serial.empty()) return false;
    // The bytes are taken as unsigned so that UTF-8 bytes, 0x80 and up, fail the upper bound. One
    // bad character rejects the whole serial, and namesOf falls back to generated instance names.
    for (unsigned char c : serial)
        if (c <= 0x20 || c > 0x7E || c == ',') return false;
    return true;
}

// Spreads three 32-bit hashes of the key over the GUID digits and ends with their XOR. The same
// key gives the same volume name, with nothing stored.
std::wstring volumeGuidName(const std::wstring& key) {
    const uint32_t a = hashOf(key), b = hashOf(key + L"#1"), c = hashOf(key + L"#2");
    wchar_t text[64];
    _snwprintf(text, 64, L"\\\\?\\Volume{%08x-%04x-%04x-%04x-%04x%08x}\\", (unsigned)a, (unsigned)(b >> 16),
               (unsigned)(b & 0xFFFF), (unsigned)(c >> 16), (unsigned)(c & 0xFFFF), (unsigned)(a ^ b ^ c));
    text[63] = 0;
    return text;
}

}  // namespace

std::wstring hex8(uint32_t value) {
    wchar_t text[16];
    _snwprintf(text, 16, L"%08x", (unsigned)value);
    text[15] = 0;
    return text;
}

// 32-bit FNV-1a over 16-bit units instead of bytes, wrapping modulo 2^32. Generated instances,
// parent prefixes and volume names rest on it, so changing it renames simulated devices.
uint32_t hashOf(const std::wstring& text) {
    uint32_t h = 2166136261u;
    for (wchar_t c : text) h = (h ^ (uint16_t)c) * 16777619u;
    return h;
}

std::wstring lower(std::wstring text) {
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = wchar_t(c + 32);
    return text;
}

std::wstring storageField(const std::string& text, size_t width) {
    // The trim must come before the replacement, or trailing padding would turn into '_'. With
    // width 8, "AB CD   " gives "AB_CD".
    std::string field = text.substr(0, width);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    std::wstring out;
    for (unsigned char c : field) out += (c <= 0x20 || c > 0x7E || c == ',') ? L'_' : wchar_t(c);
    return out;
}

std::vector<PnpLun> presentLuns(const DriveState& state, const PowerState& power) {
    std::vector<PnpLun> luns;
    for (const LunInfo& info : presentedLuns(state, power)) {
        PnpLun l;
        l.lun = info.lun;
        l.cdrom = info.peripheralType == 5;
        for (const auto& p : power.luns)
            if (p.lun == info.lun) l.letter = p.letter;
        luns.push_back(l);
    }
    return luns;
}

// Fails only when the drive state cannot be loaded, and by then id and folder are already filled
// in. The power and plug-and-play loads do not affect the result.
bool loadDriveView(const std::wstring& root, const std::wstring& id, DriveView& view) {
    view.id = id;
    view.folder = driveFolder(root, id);
    if (!loadDriveState(view.folder, view.state)) return false;
    view.power = loadPowerState(view.folder);
    view.pnp = loadPnpState(view.folder);
    return true;
}

std::vector<DriveView> loadDriveViews(const std::wstring& root) {
    std::vector<DriveView> views;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((drivesFolder(root) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return views;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        DriveView view;
        // A folder whose drive state does not load is left out without an error.
        if (loadDriveView(root, name, view)) views.push_back(view);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return views;
}

DriveNames namesOf(const DriveView& drive, Flavour flavour, const std::vector<PnpLun>& luns) {
    DriveNames n;
    const Identity& id = drive.state.identity;
    const bool vista = flavour == Flavour::Vista;
    n.composite = isComposite(drive.state, drive.pnp);
    n.hasSerial = validSerial(id.serial);
    n.serial = fromUtf8(id.serial);
    n.vidPid = vista ? L"VID_" + hex4(id.usbVendorId, true) + L"&PID_" + hex4(id.usbProductId, true)
                     : L"Vid_" + hex4(id.usbVendorId, false) + L"&Pid_" + hex4(id.usbProductId, false);
    const uint32_t base = hashOf(drive.folder);
    // With a valid serial the instance name is the same on each port. Without one the port number
    // is part of it, so moving the drive changes usbId and the names hashed from it.
    n.usbInstance = n.hasSerial ? n.serial : L"5&" + hex8(base) + L"&0&" + std::to_wstring(drive.pnp.location.port);
    n.usbId = L"USB\\" + n.vidPid + L"\\" + n.usbInstance;
    n.usbPrefix = L"6&" + hex8(hashOf(n.usbId)) + L"&0";
    n.usbPath = L"\\\\?\\USB#" + n.vidPid + L"#" + n.usbInstance + L"#" + lower(kGuidUsbDevice);
    // Driver numbers go up in steps of four per drive: index 3 gives 44 for the device, 45 for
    // storage and 46 for the HID function. The HID class is numbered by driverIndex itself.
    const uint32_t d = 32 + 4 * drive.pnp.driverIndex;
    n.usbDriver = driverKey(kSetupClassUsb, d);
    {
        // Filled in whether or not the drive is composite; the composite flag tells the two cases
        // apart.
        n.storageId = L"USB\\" + n.vidPid + L"&MI_00\\" + n.usbPrefix + L"&0000";
        n.hidFunctionId = L"USB\\" + n.vidPid + L"&MI_01\\" + n.usbPrefix + L"&0001";
        const std::wstring hidInstance = L"7&" + hex8(hashOf(n.hidFunctionId)) + L"&0&0000";
        n.hidId = L"HID\\" + n.vidPid + L"&MI_01\\" + hidInstance;
        n.hidPath = lower(L"\\\\?\\HID#" + n.vidPid + L"&MI_01#" + hidInstance + L"#" + kGuidHid);
        n.storageDriver = driverKey(kSetupClassUsb, d + 1);
        n.hidFunctionDriver = driverKey(kSetupClassUsb, d + 2);
        n.hidDriver = driverKey(kSetupClassHid, drive.pnp.driverIndex);
    }

    const std::wstring vendor = storageField(id.vendor, 8);
    const std::wstring product = storageField(id.product, 16);
    const std::wstring revision = storageField(id.revision.empty() ? id.firmware : id.revision, 4);
    for (const PnpLun& lun : luns) {
        LunNames l;
        l.lun = lun;
        l.storKey = std::wstring(lun.cdrom ? L"CdRom" : L"Disk") + L"&Ven_" + vendor + L"&Prod_" + product + L"&Rev_" +
                    revision;
        // The LUN number keeps the units of one drive apart: serial A1 with LUN 1 gives "A1&1".
        // The generated form hashes the folder alone, so it does not depend on the port.
        l.storInstance = n.hasSerial ? n.serial + L"&" + std::to_wstring(lun.lun)
                                     : L"7&" + hex8(base) + L"&" + std::to_wstring(lun.lun);
        l.storId = L"USBSTOR\\" + l.storKey + L"\\" + l.storInstance;
        l.storPrefix = L"7&" + hex8(hashOf(l.storId)) + L"&0";
        const std::wstring storPath = L"USBSTOR#" + l.storKey + L"#" + l.storInstance;
        l.classPath = L"\\\\?\\" + storPath + L"#" + lower(lun.cdrom ? kGuidCdRom : kGuidDisk);
        // A CD-ROM has its volume on the storage node, so it reuses that id. Vista embeds the
        // whole storage path, disk GUID included, in the volume id; otherwise the hashed parent
        // prefix with "&RM" identifies it.
        if (lun.cdrom) {
            l.volumeId = l.storId;
            l.volumePath = L"\\\\?\\" + storPath + L"#" + lower(kGuidVolume);
            l.mountedData = L"\\??\\" + storPath + L"#" + lower(kGuidVolume);
        } else if (vista) {
            const std::wstring volume = L"_??_" + storPath + L"#" + lower(kGuidDisk);
            l.volumeId = L"STORAGE\\Volume\\" + volume;
            l.volumePath = L"\\\\?\\STORAGE#Volume#" + volume + L"#" + lower(kGuidVolume);
            l.mountedData = volume;
        } else {
            l.volumeId = L"STORAGE\\RemovableMedia\\" + l.storPrefix + L"&RM";
            l.volumePath = L"\\\\?\\STORAGE#RemovableMedia#" + l.storPrefix + L"&RM#" + lower(kGuidVolume);
            l.mountedData = L"\\??\\STORAGE#RemovableMedia#" + l.storPrefix + L"&RM#" + lower(kGuidVolume);
        }
        // Upper-casing the folder keeps the volume name independent of the path's letter case.
        l.volumeName = volumeGuidName(upper(drive.folder) + L"|" + std::to_wstring(lun.lun));
        // The description keeps inner blanks and commas, which storageField would replace by '_'.
        std::wstring label = fromUtf8(id.vendor.substr(0, 8));
        while (!label.empty() && label.back() == L' ') label.pop_back();
        std::wstring productText = fromUtf8(id.product.substr(0, 16));
        while (!productText.empty() && productText.back() == L' ') productText.pop_back();
        l.description = label + L" " + productText + L" USB Device";
        n.luns.push_back(l);
    }
    return n;
}

}  // namespace sim
