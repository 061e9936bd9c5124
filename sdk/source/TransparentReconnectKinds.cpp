/*
 * Makes a drive or its volumes leave and come back while the program keeps its device object, by a
 * detach command, a disable and enable of the device node, a CD eject or a swap out of HID mode.
 * Constructors that can work out the number of removal and arrival events hand both counts to the
 * base class. execImpl performs the step that sends the drive away, and reconnectedCallback brings
 * the device object up to date from the description of what arrived. The countsOf functions write
 * their outputs only when they return true, so on false the base class's own counts stay.
 */
#include "TransparentReconnectKinds.h"

#include "DeviceHandle.h"
#include "DevicePoll.h"
#include "DeviceTreeVisit.h"
#include "DiskUtils.h"
#include "LogHandler.h"
#include "MaskConvert.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "ReconnectVEXCommands.h"
#include "RegistryHandler.h"
#include "SDKUtils.h"
#include "TransparentReconnectionsManager.h"
#include "TwinVEXCommands.h"
#include "UFDImpl.h"
#include "USBCapabilitiesVisitor.h"
#include "VendorDeviceTraits.h"
#include "WDeviceManagerUtils.h"

#include "qh/WideFormat.h"
#include "sysdev/SysDev.h"

#include <cstring>
#include <vector>

namespace vorn {

namespace {

int platformType() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

// Windows 98 SE, Me, and Windows 2000 SP3 and later.
bool hasCounts(int type) {
    // Types above Vista fall outside the range, so countsOf returns false for them and the counts
    // are left alone.
    return type == CPlatformType::E_PLATFORM_WIN98SE || type == CPlatformType::E_PLATFORM_WINME ||
           (type >= CPlatformType::E_PLATFORM_WIN2K_SP3 && type <= CPlatformType::E_PLATFORM_VISTA);
}

// Windows 98 SE, and Windows 2000 SP3 and later.
bool hasConfigurationCounts(int type) {
    // Windows Me is the one type that hasCounts accepts and this test does not.
    return type == CPlatformType::E_PLATFORM_WIN98SE ||
           (type >= CPlatformType::E_PLATFORM_WIN2K_SP3 && type <= CPlatformType::E_PLATFORM_VISTA);
}

// The drive's root paths ("E:\", 0, ..., 0) in a buffer of 256 characters.
std::vector<wchar_t> rootsOf(CUFDImpl* device) {
    // The list is never empty: a failed conversion shrinks it to a single zero, so a caller can
    // read element 0 without a size check and take a zero there as no root. A null device counts
    // as a drive without letters.
    std::vector<wchar_t> list(256, 0);
    unsigned int mask = device != nullptr ? device->driveLetters() : 0;
    unsigned int length = static_cast<unsigned int>(list.size());
    CMaskConvert* converter = PlatformFactorySingleton::Instance()->getMaskConvert();
    if (converter == nullptr || converter->convert(&mask, list.data(), length) != kStatusOk) list.assign(1, 0);
    return list;
}

}  // namespace

unsigned int letterCount(unsigned int mask) {
    unsigned int count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per letter. For 0x30 (E: and F:)
    // the mask goes 0x30, 0x20, 0 and the count is 2; a mask of 0 gives 0.
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

// Kind 9: detach and attach.

CTransparentReconnectDetachAttach::CTransparentReconnectDetachAttach(CDeviceHandle* handle, CUFDImpl* device,
                                                                     int timeoutSeconds, unsigned char commandFlag,
                                                                     unsigned char removeOnFailure,
                                                                     CStatusCallback* callback,
                                                                     const unsigned long* data)
    : CTransparentReconnect(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {
    int removals = 0;
    int arrivals = 0;
    // The device is tested before its flags and letters are read; a null device keeps the base
    // class's counts.
    if (device != nullptr &&
        countsOf(platformType(), device->typeFlags(), device->driveLetters(), removals, arrivals)) {
        setExpectedRemovals(removals);
        setExpectedArrivals(arrivals);
    }
}

// Arrivals follow the number of letters, removals depend on the platform and the interface. With
// letters 0x30 and no HID flag, Windows 98 SE gives 2 removals and 2 arrivals, while Windows 2000
// SP3 gives 1 removal and 2 arrivals.
bool CTransparentReconnectDetachAttach::countsOf(int type, unsigned int typeFlags, unsigned int letters, int& removals,
                                                 int& arrivals) {
    if (!hasCounts(type)) return false;
    const int count = static_cast<int>(letterCount(letters));
    // A HID drive counts as one removal whatever its letters, and so does any drive on the
    // accepted types after Windows 98 SE. Only a drive without the HID flag on Windows 98 SE is
    // counted once per letter.
    if ((typeFlags & CDeviceParams::TYPE_HID) != 0 || type > CPlatformType::E_PLATFORM_WIN98SE) {
        removals = 1;
    } else {
        removals = count;
    }
    arrivals = count;
    return true;
}

// Shared with the reconnection of kind 13, which wraps it in a pause of the poll. False means that
// there was no handle or that the command failed.
bool CTransparentReconnectDetachAttach::sendDetachAttach() {
    CDeviceHandle* handle = ensureHandle();
    if (handle == nullptr) return false;
    CVEXUsbDetachAttachCommand command(40, 40000, commandFlag());
    return executePrivateCommand(*handle, command);
}

bool CTransparentReconnectDetachAttach::execImpl() {
    return sendDetachAttach();
}

void CTransparentReconnectDetachAttach::reconnectedCallback(CDeviceParams& arrival) {
    VEX_LOG_DEBUG("CTransparentReconnectDetachAttach::reconnectedCallback - serial number: %s",
                  arrival.serialNumber().c_str());
    // copyPaths is called for its work and not just for its result: the swap to disk mode calls it
    // too and ignores what it returns. The path itself is only logged here.
    const std::wstring path = copyPaths(arrival);
    VEX_LOG_DEBUG("CTransparentReconnectDetachAttach::reconnectedCallback - device path: %s", path.c_str());
}

// Kind 9: disable and enable the device node.

CTransparentReconnectDisableEnableAnyDevice::CTransparentReconnectDisableEnableAnyDevice(
    CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
    unsigned char removeOnFailure, CStatusCallback* callback, const unsigned long* data)
    : CTransparentReconnect(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {}

// Finds the drive on the bus by its serial number, takes its volumes away from other users, then
// cycles the node. Every failure up to the disable returns before the node has been disabled by
// this call.
bool CTransparentReconnectDisableEnableAnyDevice::execImpl() {
    // The reconnection's own handle goes first, because Windows refuses to lock a volume or
    // disable a device that is still held open elsewhere.
    closeDeviceHandle();
    if (device() == nullptr) return false;
    const std::wstring serial = device()->serialNumber();
    // The visitor serves two ends: it proves that the drive is present, and it supplies the vendor
    // and product ids that the disable and enable calls need beside the serial number.
    CUSBCapabilitiesVisitor visitor(serial.c_str());
    usb::CDeviceTreeVisit::visit(visitor);
    if (!visitor.isFound()) {
        VEX_LOG_ERROR("CTransparentReconnectDisableEnableAnyDevice::execImpl - %s is not on the bus", serial.c_str());
        return false;
    }
    // The volumes are flushed, locked and dismounted before the node goes; the
    // locked handles are kept until it is back and closed with the table.
    CDeviceParams volumes(*device());
    // Bit 0 stands for A: and bit 25 for Z:, so a mask of 0x10 passes only at bit 4 and flushes
    // E:. Flushing comes before the lock and dismount, so that cached writes reach the drive while
    // its volumes are still mounted.
    for (int bit = 0; bit < 26; ++bit) {
        if ((volumes.driveLetters() & (1u << bit)) == 0) continue;
        const std::wstring root = qh::format(L"%c:\\", L'A' + bit);
        CSDKUtils::flushVolume(root.c_str());
    }
    CDiskUtils locks;
    if (!locks.umountAllVolumes(&volumes, false)) {
        VEX_LOG_ERROR("CTransparentReconnectDisableEnableAnyDevice::execImpl - the volumes of %s cannot be locked",
                      serial.c_str());
        return false;
    }
    // Both device manager calls report success as 0. The enable has to use the same ids and serial
    // number as the disable, or the node would stay off.
    if (WDeviceManagerUtils::disableDevice(visitor.vendorId(), visitor.productId(), serial.c_str()) != 0) {
        return false;
    }
    return WDeviceManagerUtils::enableDevice(visitor.vendorId(), visitor.productId(), serial.c_str()) == 0;
}

void CTransparentReconnectDisableEnableAnyDevice::reconnectedCallback(CDeviceParams& arrival) {
    VEX_LOG_DEBUG("CTransparentReconnectDisableEnableAnyDevice::reconnectedCallback - serial number: %s",
                  arrival.serialNumber().c_str());
    const std::wstring path = copyPaths(arrival);
    VEX_LOG_DEBUG("CTransparentReconnectDisableEnableAnyDevice::reconnectedCallback - device path: %s", path.c_str());
}

// Kind 13: detach and attach after a CD configuration change.

CTransparentReconnectDetachAttachAfterSetCD::CTransparentReconnectDetachAttachAfterSetCD(
    CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
    unsigned char removeOnFailure, CStatusCallback* callback, const unsigned long* data)
    : CTransparentReconnectDetachAttach(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {
    // The base constructor has already set the counts of kind 9. They are replaced further down
    // only when the configuration flags can be read and the platform has counts for them; on
    // Windows Me, for instance, the first ones stay.
    if (device == nullptr) return;
    // The keys of the CD-ROM and the removable volume interfaces.
    CDeviceParams key(*device);
    // The type flags are changed on a copy, so the device object keeps its own while the copy
    // names first one key and then the other.
    key.setTypeFlags(CDeviceParams::TYPE_CDROM);
    CRegistryHandler::deleteDeviceKey(key);
    key.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    CRegistryHandler::deleteDeviceKey(key);

    unsigned int flags = 0;
    CDeviceHandle* own = ensureHandle();
    int removals = 0;
    int arrivals = 0;
    // The flags are read from the drive through the handle and not taken from the device object,
    // whose type flags are what the base constructor used.
    if (own != nullptr && CSDKUtils::getConfigurationFlags(*own, flags) &&
        countsOf(platformType(), flags, device->driveLetters(), removals, arrivals)) {
        setExpectedRemovals(removals);
        setExpectedArrivals(arrivals);
    }
}

bool CTransparentReconnectDetachAttachAfterSetCD::countsOf(int type, unsigned int configurationFlags,
                                                           unsigned int letters, int& removals, int& arrivals) {
    // Here the CD flag decides the arrivals, and the letters matter only for removals on Windows
    // 98 SE. With the CD flag and letters 0x70, Windows 98 SE gives 3 removals and 2 arrivals, and
    // later accepted types give 1 and 2.
    if (!hasConfigurationCounts(type)) return false;
    arrivals = (configurationFlags & CSDKUtils::CONFIG_WITH_CD) != 0 ? 2 : 1;
    removals = type == CPlatformType::E_PLATFORM_WIN98SE ? static_cast<int>(letterCount(letters)) : 1;
    return true;
}

bool CTransparentReconnectDetachAttachAfterSetCD::pausesPoll(const CVersion& version) {
    // The lower bound is included and the upper one is not: 4.7 pauses the poll, 5.0 does not.
    return !(version < CVersion(L"4.7")) && version < CVersion(L"5.0");
}

bool CTransparentReconnectDetachAttachAfterSetCD::execImpl() {
    if (device() == nullptr || !pausesPoll(device()->version())) return sendDetachAttach();
    CDevicePoll* poll = DevicePollSingleton::Instance();
    poll->pause();
    // The result is kept and not returned at once, so that the poll is resumed whether or not the
    // command succeeded. A return added between pause and resume would leave the poll paused.
    const bool result = sendDetachAttach();
    // The poll stays paused for the whole 5000 ms after the command, and the calling thread is
    // blocked for that time.
    Sleep(PAUSE_MS);
    poll->resume();
    return result;
}

void CTransparentReconnectDetachAttachAfterSetCD::reconnectedCallback(CDeviceParams& arrival) {
    VEX_LOG_DEBUG("CTransparentReconnectDetachAttachAfterSetCD::reconnectedCallback - serial number: %s",
                  arrival.serialNumber().c_str());
    const std::wstring path = copyPaths(arrival);
    VEX_LOG_DEBUG("CTransparentReconnectDetachAttachAfterSetCD::reconnectedCallback - device path: %s", path.c_str());
}

// Kind 14: CD eject.

CTransparentReconnectCDEject::CTransparentReconnectCDEject(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                                           unsigned char commandFlag, unsigned char removeOnFailure,
                                                           CStatusCallback* callback, const unsigned long* data)
    : CTransparentReconnect(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {
    int removals = 0;
    int arrivals = 0;
    if (device != nullptr &&
        countsOf(platformType(), CSDKUtils::isAdmin(), device->driveLetters(), removals, arrivals)) {
        setExpectedRemovals(removals);
        setExpectedArrivals(arrivals);
    }
}

// Arrivals are 1 in every accepted case, while removals depend on the user's rights. An
// administrator gets 2 on Windows 98 SE and 1 elsewhere; a limited user gets 1 on Windows 98 SE
// and one per letter elsewhere, so 2 for letters 0x30.
bool CTransparentReconnectCDEject::countsOf(int type, bool admin, unsigned int letters, int& removals, int& arrivals) {
    if (!hasConfigurationCounts(type)) return false;
    arrivals = 1;
    const bool win98 = type == CPlatformType::E_PLATFORM_WIN98SE;
    if (admin) {
        removals = win98 ? 2 : 1;
    } else {
        removals = win98 ? 1 : static_cast<int>(letterCount(letters));
    }
    return true;
}

bool CTransparentReconnectCDEject::execImpl() {
    const std::vector<wchar_t> roots = rootsOf(device());
    // An empty first root means that the drive has no letters or that the conversion failed, and
    // then no tray is touched.
    if (roots[0] == L'\0') return false;
    return ejectCDTray(roots.data());
}

void CTransparentReconnectCDEject::reconnectedCallback(CDeviceParams& arrival) {
    const wchar_t* main = arrival.getPath(0);
    // getPath may give null, and a std::wstring must not be built from a null pointer, so an empty
    // string takes its place.
    const std::wstring path = main != nullptr ? main : L"";
    VEX_LOG_DEBUG("CTransparentReconnectCDEject::reconnectedCallback - device path: %s", path.c_str());
    // Only path 0 is replaced; the device's other paths are left as they were.
    device()->setPath(path.c_str(), 0);
    // Only the CD's volume left and came back: the other volumes kept their
    // letters and interfaces.
    device()->setDriveLetters(stayedLetters() | arrival.driveLetters());
    // The flags are merged and not overwritten, for the same reason as the letters: if E: stayed
    // (0x10) and F: arrived (0x20), the letters become 0x30.
    device()->setTypeFlags(device()->typeFlags() | stayedTypeFlags());
    device()->setVersion(arrival.version());
    // The notification comes last, so that whoever reacts to it finds the path, letters, flags and
    // version already updated.
    device()->notifyChanged();
}

// Kind 17: swap from HID mode to disk mode.

CTransparentReconnectSwapToDisk::CTransparentReconnectSwapToDisk(CDeviceHandle* handle, CUFDImpl* device,
                                                                 int timeoutSeconds, unsigned char commandFlag,
                                                                 unsigned char removeOnFailure,
                                                                 CStatusCallback* callback, const unsigned long* data)
    : CTransparentReconnect(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {
    // The platform is tested before ensureHandle, so that no handle is asked for and no flags are
    // read where countsOf would refuse anyway.
    if (device == nullptr || !hasConfigurationCounts(platformType())) return;
    unsigned int flags = 0;
    CDeviceHandle* own = ensureHandle();
    int removals = 0;
    int arrivals = 0;
    if (own != nullptr && CSDKUtils::getConfigurationFlags(*own, flags) &&
        countsOf(platformType(), flags, removals, arrivals)) {
        setExpectedRemovals(removals);
        setExpectedArrivals(arrivals);
    }
}

bool CTransparentReconnectSwapToDisk::countsOf(int type, unsigned int configurationFlags, int& removals,
                                               int& arrivals) {
    // Without the CD flag there are no special counts for the swap, so the base class's stay even
    // on an accepted platform.
    if (!hasConfigurationCounts(type) || (configurationFlags & CSDKUtils::CONFIG_WITH_CD) == 0) return false;
    arrivals = 2;
    removals = 1;
    return true;
}

// The sector must hold 512 bytes, since offsets up to 511 are read. start and table are reset
// first, so they are meaningful whatever is returned.
int CTransparentReconnectSwapToDisk::partitionType(const unsigned char* sector, unsigned long& start, bool& table) {
    start = 0;
    table = false;
    // The boot sector tests come before the table test, because a FAT boot sector ends in 0x55
    // 0xAA as well and the signature alone cannot tell the two apart.
    if (std::memcmp(sector + 54, "FAT12   ", 8) == 0 || std::memcmp(sector + 54, "FAT16   ", 8) == 0) return 1;
    if (std::memcmp(sector + 82, "FAT32   ", 8) == 0) return 11;
    if (sector[451] != 0 && (sector[446] == 0x80 || sector[446] == 0) && sector[510] == 0x55 && sector[511] == 0xAA) {
        // The first entry begins at offset 446 and its start sector is stored low byte first at
        // 454. Bytes 00 08 00 00 give 8 << 8, which is sector 2048. The casts keep a high last
        // byte from being shifted into the sign bit of an int.
        start = static_cast<unsigned long>(sector[454]) | (static_cast<unsigned long>(sector[455]) << 8) |
                (static_cast<unsigned long>(sector[456]) << 16) | (static_cast<unsigned long>(sector[457]) << 24);
        table = true;
        return sector[450];
    }
    return 0;
}

unsigned long CTransparentReconnectSwapToDisk::volumeSerial(const unsigned char* sector, int type) {
    int offset = -1;
    // The serial number sits at offset 39 in a FAT12 or FAT16 boot sector and at 67 in a FAT32
    // one. Any other type, such as 7, leaves the offset at -1 and yields 0, which the caller takes
    // as no serial number.
    if (type == 1 || type == 4 || type == 6 || type == 14) offset = 39;
    if (type == 11 || type == 12) offset = 67;
    if (offset < 0) return 0;
    return static_cast<unsigned long>(sector[offset]) | (static_cast<unsigned long>(sector[offset + 1]) << 8) |
           (static_cast<unsigned long>(sector[offset + 2]) << 16) |
           (static_cast<unsigned long>(sector[offset + 3]) << 24);
}

bool CTransparentReconnectSwapToDisk::registerVolumeSerial(CDeviceHandle& handle) {
    unsigned char sector[SECTOR_SIZE] = {};
    CVEXTrustedSectorRdCommand read(0, sector);
    // A failed read of sector 0 is not an error here: the swap goes ahead with the drive's usual
    // key alone.
    if (!executePrivateCommand(handle, read)) return true;
    unsigned long start = 0;
    bool table = false;
    // The type is taken now because the second read reuses the same buffer and overwrites the
    // table.
    const int type = partitionType(sector, start, table);
    if (table) {
        // A partition table: its first partition's boot sector, which must
        // lie inside the drive.
        unsigned long long capacity = 0;
        const bool known = device()->traits() != nullptr && device()->traits()->calculateCapacity(handle, capacity);
        // The capacity is in bytes, so it is divided by 512 to compare sectors. A drive of 1048576
        // bytes has 2048 sectors: start 2047 passes and 2048 is refused. Sector 0 is refused
        // because the table itself lies there, and so is any start when the capacity is unknown.
        if (start == 0 || !known || start >= capacity / SECTOR_SIZE) {
            VEX_LOG_ERROR("CTransparentReconnectSwapToDisk::execImpl - partition start %d outside the drive",
                          static_cast<int>(start));
            return false;
        }
        read.setParamsAndData(start, sector);
        if (!executePrivateCommand(handle, read)) return false;
    }
    const unsigned long serial = volumeSerial(sector, type);
    if (serial != 0) {
        // The key is the serial number in decimal, so bytes 78 56 34 12 become 0x12345678 and then
        // "305419896". The manager looks arrivals up by their serial number text, so the format
        // has to match it exactly.
        const std::wstring key = qh::format(L"%u", static_cast<unsigned int>(serial));
        // The same reconnection now stands in the table under a second key. A key that is already
        // taken is only logged, and the swap still goes ahead.
        if (!TransparentReconnectionsManagerSingleton::Instance()->add(key, this)) {
            VEX_LOG_DEBUG("CTransparentReconnectSwapToDisk::execImpl - volume serial %s is taken", key.c_str());
        }
    }
    return true;
}

bool CTransparentReconnectSwapToDisk::execImpl() {
    CDeviceHandle* handle = ensureHandle();
    if (handle == nullptr) return false;
    // This has to come before the swap command: the sectors are read through the present handle,
    // and the second key must be in place before the drive can arrive under it.
    if (!CSDKUtils::isAdmin() && !registerVolumeSerial(*handle)) return false;
    CVEXHidStopAndSwapCommand command(40, 4000);
    const bool result = executePrivateCommand(*handle, command);
    // The handle is closed whether or not the command succeeded, which is why the result is stored
    // first.
    closeDeviceHandle();
    return result;
}

void CTransparentReconnectSwapToDisk::reconnectedCallback(CDeviceParams& arrival) {
    const wchar_t* main = arrival.getPath(0);
    const std::wstring path = main != nullptr ? main : L"";
    VEX_LOG_DEBUG("CTransparentReconnectSwapToDisk::reconnectedCallback - device path: %s", path.c_str());
    copyPaths(arrival);
    if (CSDKUtils::isAdmin()) return;
    // For a limited user the drive may arrive under its volume serial number. The extra key is
    // then removed and the arrival is given the device's own serial number, in this order, because
    // the removal still needs the arrival's old one.
    if (arrival.serialNumber() != device()->serialNumber()) {
        TransparentReconnectionsManagerSingleton::Instance()->remove(arrival.serialNumber());
        arrival.setSerialNumber(device()->serialNumber().c_str());
    }
}

}  // namespace vorn
