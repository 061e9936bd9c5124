/*
 * Turns Windows device messages into connect and disconnect events for the base class's queue. On
 * start the drives already present are scanned, then a window is created and device notifications
 * are registered for it. Each message goes from WndProc through handleMessage to
 * handleDeviceChange, which picks an arrival or removal method by interface class and platform;
 * that method builds an event and passes it to registerEventCopy. The window handle, the three
 * notification handles and the SDK window published through CSDKUtils are the shared state. The
 * window belongs to the thread that ran start, so messages arrive only while that thread calls
 * pumpMessages.
 */
#include "DevicePollWinHID.h"

#include "DeviceEnum.h"
#include "DeviceEvent.h"
#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "RegistryAnalizer.h"
#include "SDKUtils.h"
#include "TransparentReconnectionsManager.h"

#include "sysdev/SysDev.h"

#include <dbt.h>

#include <cwchar>
#include <new>
#include <string>

namespace vorn {

namespace {

const wchar_t kWindowClass[] = L"CDevicePollWinHID";

// {53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}
const GUID kVolumeInterface = {0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
int platformType() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

// The HID class, as the HID library gives it.
const GUID& hidInterface() {
    // The static is filled by the lambda on the first call, so the HID library is asked once and
    // later callers get a reference to the same GUID.
    static const GUID guid = [] {
        GUID g = {};
        sysdev::HidD_GetHidGuid(&g);
        return g;
    }();
    return guid;
}

// The search is case-sensitive, and a null text counts as not containing the part. Callers can
// therefore test an interface name before checking it for null.
bool contains(const wchar_t* text, const wchar_t* part) {
    return text != nullptr && std::wcsstr(text, part) != nullptr;
}

// Names that the registry analyser reads as removable media: "RemovableMedia#",
// and on Vista and later also "Volume#".
bool isRemovableMediaName(const wchar_t* name) {
    // Before Vista a name with only "Volume#" is not taken as removable media. deviceRemoval then
    // finds no serial number for it and queues nothing, unless it is a CD-ROM name.
    return contains(name, L"RemovableMedia#") ||
           (contains(name, L"Volume#") && platformType() >= CPlatformType::E_PLATFORM_VISTA);
}

// Type flag of a drive root: 1 removable disk, 2 CD-ROM, else 0.
unsigned int typeFlagsOfRoot(const wchar_t* root) {
    switch (sysdev::GetDriveTypeW(root)) {
        case DRIVE_REMOVABLE:
            return CDeviceParams::TYPE_REMOVABLE;
        case DRIVE_CDROM:
            return CDeviceParams::TYPE_CDROM;
        // Fixed and network drives end here. scanConnectedDevices skips a drive with 0, while
        // deviceArrivel still queues it and merely adds no flag.
        default:
            return 0;
    }
}

// The bit must be 0 to 25, counted as in a drive mask: bit 4 gives "E:\". The trailing backslash
// is part of what GetDriveTypeW expects of a root.
std::wstring rootOfBit(int bit) {
    std::wstring root(L"A:\\");
    root[0] = static_cast<wchar_t>(L'A' + bit);
    return root;
}

// Asks Windows to send WM_DEVICECHANGE to the window for one interface class. The result is null
// on failure, which unregisterNotification accepts, so callers store it unchecked.
HDEVNOTIFY registerInterface(HWND window, const GUID& guid) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = guid;
    return sysdev::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// Takes the handle by reference and clears it, so a second call on the same field does nothing and
// no handle is released twice.
void unregisterNotification(HDEVNOTIFY& handle) {
    if (handle != nullptr) sysdev::UnregisterDeviceNotification(handle);
    handle = nullptr;
}

}  // namespace

// Three DWORDs (12 bytes), the GUID (16) and one wide character (2) make 30 bytes, padded to 32.
// registerInterface passes this size in dbcc_size, so a changed packing would stop the build here.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "the interface filter is 32 bytes");

// The window has to go first, because Windows refuses to unregister a class that still has a
// window. After a stop the handles are null already and releaseWindow does nothing.
CDevicePollWinHID::~CDevicePollWinHID() {
    releaseWindow();
    UnregisterClassW(kWindowClass, nullptr);
}

// Windows sends arrivals only for changes after registration, so the scan is what makes devices
// plugged in earlier known to the queue.
void CDevicePollWinHID::start() {
    scanConnectedDevices();
    createWindow();
}

void CDevicePollWinHID::stop() {
    releaseWindow();
}

// The notifications go before the window they are addressed to. Each field is null afterwards, so
// the method can run again from the destructor after stop.
void CDevicePollWinHID::releaseWindow() {
    unregisterNotification(m_hHIDNotify);
    unregisterNotification(m_hVolumeNotify);
    unregisterNotification(m_hUSBNotify);
    if (m_hWnd != nullptr) {
        // The published handle is withdrawn only when it is this object's window, so that another
        // window set in the meantime stays in place.
        if (CSDKUtils::getSDKWindow() == m_hWnd) CSDKUtils::setSDKWindow(nullptr);
        // A window of a thread that has ended is gone already; only its own
        // thread can destroy it otherwise.
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        // Sends the closing messages to WndProc before it returns. The user data is already zero
        // by then, so they get default handling and do not reach this object.
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

// When releaseWindow has run since the last start, all four fields are null and none of the checks
// below fires. Otherwise the old registrations are released first, since the new handles overwrite
// the fields.
void CDevicePollWinHID::createWindow() {
    // A second start (the thread was stopped and started again) finds the
    // handles of the first, whose window ended with its thread.
    if (m_hHIDNotify != nullptr) {
        logAssertion("m_hHIDNotify == NULL", VEX_SOURCE_FILE, __LINE__);
        unregisterNotification(m_hHIDNotify);
    }
    if (m_hVolumeNotify != nullptr) {
        logAssertion("m_hVolumeNotify == NULL", VEX_SOURCE_FILE, __LINE__);
        unregisterNotification(m_hVolumeNotify);
    }
    if (m_hWnd != nullptr) logAssertion("m_hWnd == NULL", VEX_SOURCE_FILE, __LINE__);
    unregisterNotification(m_hUSBNotify);

    // The instance handle stays null here, in CreateWindowExW and in the destructor's
    // UnregisterClassW; the three calls have to agree for the class to be found.
    WNDCLASSW windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW;
    windowClass.lpfnWndProc = &CDevicePollWinHID::WndProc;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly when still registered

    // The window has no size and no WS_VISIBLE, so it is not shown. It is a top-level window and
    // not a message-only one, because broadcasts such as WM_POWERBROADCAST do not reach
    // message-only windows. Messages sent during creation find no user data yet and take the
    // branch for a null object in WndProc.
    m_hWnd = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kWindowClass, L"", WS_BORDER, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr);
    CSDKUtils::setSDKWindow(m_hWnd);
    // Without a window no notifications are registered. The events queued by the scan in start
    // remain, and null has been published as the SDK window.
    if (m_hWnd == nullptr) {
        VEX_LOG_ERROR("CDevicePollWinHID::createWindow - the window could not be created, error %d",
                      static_cast<int>(GetLastError()));
        return;
    }
    // Attached before the registrations below, so that the first device message already finds its
    // object.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    m_hVolumeNotify = registerInterface(m_hWnd, kVolumeInterface);
    m_hUSBNotify = registerInterface(m_hWnd, kUsbDeviceInterface);
    const int type = platformType();
    // Platform types 1 to 4 get no HID registration and m_hHIDNotify stays null. A type outside
    // that range, 0 included, is registered.
    if (type < 1 || type > 4) m_hHIDNotify = registerInterface(m_hWnd, hidInterface());
}

void CDevicePollWinHID::pumpMessages() {
    MSG message;
    // Returns at once when nothing is waiting, so the poll loop is not held up. The retrieved
    // message is not read, because the work happens in WndProc during the call.
    PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
}

// Windows calls this as a plain function, so the object is recovered from the window's user data,
// which createWindow sets and releaseWindow clears.
LRESULT CALLBACK CDevicePollWinHID::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDevicePollWinHID* self = reinterpret_cast<CDevicePollWinHID*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // WM_NCDESTROY is the last message a window receives. Withdrawing the handle here covers a
    // destruction that did not come through releaseWindow.
    if (message == WM_NCDESTROY && CSDKUtils::getSDKWindow() == window) CSDKUtils::setSDKWindow(nullptr);
    if (self == nullptr) {
        // Before the object is attached and after it is gone only the
        // cross-process messages are the SDK's.
        if (message == WM_VEX_NOTIFY_UPDATE) return CSDKUtils::sendNotifyMsgUpdate(wParam, lParam) ? 1 : 0;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handleMessage(window, message, wParam, lParam);
}

LRESULT CDevicePollWinHID::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Devices may have been plugged in while the system slept, so everything present is queued as
    // an arrival again. RegisterEvent merges an arrival equal to one still waiting in the queue.
    if (message == WM_POWERBROADCAST && wParam == PBT_APMRESUMESUSPEND) {
        VEX_LOG_DEBUG("CDevicePollWin::WndProc - System is back from suspend, handle connected devices");
        scanConnectedDevices();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_DEVICECHANGE) return handleDeviceChange(window, wParam, lParam);
    if (message == WM_VEX_NOTIFY_UPDATE) return CSDKUtils::sendNotifyMsgUpdate(wParam, lParam) ? 1 : 0;
    // Reached only by messages not handled above. Those that CSDKUtils accepts are answered with 1
    // and do not get default processing.
    if (CSDKUtils::handlePrivateMessage(message, wParam, lParam)) return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Sorts arrivals and removals by the kind of structure in lParam. The message goes on to
// DefWindowProcW in every case, whether or not an event was queued.
LRESULT CDevicePollWinHID::handleDeviceChange(HWND window, WPARAM wParam, LPARAM lParam) {
    const bool arrival = wParam == DBT_DEVICEARRIVAL;
    const bool removal = wParam == DBT_DEVICEREMOVECOMPLETE;
    const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    // Some device changes, such as DBT_DEVNODES_CHANGED, carry no structure, so the pointer must
    // be tested before its type is read.
    if ((!arrival && !removal) || header == nullptr) return DefWindowProcW(window, WM_DEVICECHANGE, wParam, lParam);
    const int type = platformType();

    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const DEV_BROADCAST_DEVICEINTERFACE_W* device =
            reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        const wchar_t* name = device->dbcc_name;
        // Tested without regard to the platform, since createWindow already decided whether HID
        // notifications are registered.
        if (IsEqualGUID(device->dbcc_classguid, hidInterface())) {
            if (arrival) {
                VEX_LOG_DEBUG("CDevicePollWin::WndProc - hid interface arrival: %s", name);
                deviceArrivel(name);
            } else {
                VEX_LOG_DEBUG("CDevicePollWin::WndProc - hid interface removal: %s", name);
                hidDeviceRemoval(name);
            }
        } else if (type > CPlatformType::E_PLATFORM_WIN98SE) {
            // Newer platforms learn of volumes through this interface class, older ones through
            // the DBT_DEVTYP_VOLUME branch below. The two platform tests exclude each other, so
            // one volume change is not queued by both.
            if (IsEqualGUID(device->dbcc_classguid, kVolumeInterface)) {
                if (arrival) {
                    VEX_LOG_DEBUG("CDevicePollWin::WndProc - volume interface arrival: %s", name);
                    volumeInterfaceArrival(name);
                } else {
                    VEX_LOG_DEBUG("CDevicePollWin::WndProc - volume interface removal: %s", name);
                    deviceRemoval(name);
                }
            } else if (IsEqualGUID(device->dbcc_classguid, kUsbDeviceInterface)) {
                // USB-device messages are only logged; the events come from the HID and volume
                // interfaces.
                if (arrival) {
                    VEX_LOG_DEBUG("CDevicePollWin::WndProc - usb interface arrival: %s", name);
                } else {
                    VEX_LOG_DEBUG("CDevicePollWin::WndProc - usb interface removal: %s", name);
                }
            }
        }
    } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME && type <= CPlatformType::E_PLATFORM_WIN98SE) {
        const DEV_BROADCAST_VOLUME* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
        if (arrival) {
            // Bits 0 to 25 stand for A: to Z:, so a mask with a higher bit is refused. Non-zero
            // flags mark a media change in a drive or a network volume, and neither is treated as
            // a new device.
            if ((volume->dbcv_unitmask & 0xFC000000u) == 0 && volume->dbcv_flags == 0) {
                VEX_LOG_DEBUG("CDevicePollWin::WndProc - Volume arrival: %d,%d,%d,%d,%d,%d",
                              static_cast<int>(volume->dbcv_unitmask), static_cast<int>(volume->dbcv_size),
                              static_cast<int>(volume->dbcv_devicetype), static_cast<int>(volume->dbcv_reserved),
                              static_cast<int>(volume->dbcv_unitmask), static_cast<int>(volume->dbcv_flags));
                deviceArrivel(volume->dbcv_unitmask, nullptr);
            }
        } else {
            VEX_LOG_DEBUG("CDevicePollWin::WndProc - Volume removal: %d", static_cast<int>(volume->dbcv_unitmask));
            deviceRemoval(volume->dbcv_unitmask);
        }
    }
    return DefWindowProcW(window, WM_DEVICECHANGE, wParam, lParam);
}

// Takes over the event. RegisterEvent copies or merges it and leaves the original to its caller,
// so it is deleted here and must not be used afterwards.
void CDevicePollWinHID::registerEventCopy(CDeviceEvent* event) {
    if (event == nullptr) return;
    RegisterEvent(*event);
    delete event;
}

// The path must be set before the attributes are read, because readHIDAttributes opens the device
// through it. A device that cannot be opened for reading and writing, or lacks one of the strings,
// yields no event.
void CDevicePollWinHID::deviceArrivel(const wchar_t* interfaceName) {
    CDeviceEvent* event = PlatformFactorySingleton::Instance()->createDeviceEventConnect();
    if (event == nullptr) return;
    event->setDeviceName(interfaceName);
    event->params().setPath(interfaceName, 0);
    if (!readHIDAttributes(event->params())) {
        delete event;
        return;
    }
    // Possible only now, as the serial number comes from the device itself. The mark lets the
    // event be told apart from one that preceded the reconnection.
    if (TransparentReconnectionsManagerSingleton::Instance()->isRegistered(event->params().serialNumber())) {
        VEX_LOG_DEBUG(
            "CDevicePollWinHID::deviceArrivel - device connect event created after transparent reconnect start");
        event->setAfterReconnect(true);
    }
    VEX_LOG_DEBUG("CDevicePollWin::deviceArrivel - %s arrived", interfaceName);
    registerEventCopy(event);
}

// Works all or nothing: the record is changed only after all four requests have succeeded, so a
// failure leaves no half-filled identity.
bool CDevicePollWinHID::readHIDAttributes(CDeviceParams& params) {
    CDeviceHandle handle(&params, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return false;
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof(attributes);
    wchar_t product[102 / sizeof(wchar_t)] = {};
    // The sizes are in bytes, as the HID functions take them. 254 bytes are 127 wide characters,
    // and the last is set to zero below, which leaves up to 126 for the serial number.
    wchar_t serial[254 / sizeof(wchar_t)] = {};
    wchar_t manufacturer[54 / sizeof(wchar_t)] = {};
    const bool ok = sysdev::HidD_GetAttributes(handle.get(), &attributes) &&
                    sysdev::HidD_GetProductString(handle.get(), product, sizeof(product)) &&
                    sysdev::HidD_GetSerialNumberString(handle.get(), serial, sizeof(serial)) &&
                    sysdev::HidD_GetManufacturerString(handle.get(), manufacturer, sizeof(manufacturer));
    // Closed before the result is tested, so both outcomes release the device.
    handle.close();
    if (!ok) return false;
    // The strings are ended within their buffers.
    product[sizeof(product) / sizeof(wchar_t) - 1] = 0;
    serial[sizeof(serial) / sizeof(wchar_t) - 1] = 0;
    manufacturer[sizeof(manufacturer) / sizeof(wchar_t) - 1] = 0;
    params.setUsbVendorId(attributes.VendorID);
    params.setVendor(manufacturer);
    params.setUsbProductId(attributes.ProductID);
    params.setProduct(product);
    params.setSerialNumber(serial);
    params.setTypeFlags(params.typeFlags() | CDeviceParams::TYPE_HID);
    params.composite(true);
    return true;
}

// A mask of 0x30 has bits 5 and 4 set and gives two events, F: and then E:. Each event carries a
// single letter, so the drives can become ready and be retried separately.
void CDevicePollWinHID::deviceArrivel(unsigned int driveMask, const wchar_t* interfaceName) {
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    for (int bit = 25; bit >= 0; --bit) {
        const unsigned int mask = 1u << bit;
        if ((driveMask & mask) == 0) continue;
        CDeviceEvent* event = factory->createDeviceEventConnect();
        if (event == nullptr) continue;
        // The scan and the older volume messages have no interface name. Their events are known by
        // drive letter alone, without a serial number or a reconnection check.
        if (interfaceName != nullptr) {
            event->setDeviceName(interfaceName);
            std::wstring serial;
            CRegistryAnalizer* analyser = factory->createRegistryAnalizer();
            if (analyser != nullptr) {
                if (isRemovableMediaName(interfaceName)) {
                    serial = analyser->serialOfRemovableMediaName(interfaceName);
                } else if (contains(interfaceName, L"#CdRom")) {
                    serial = analyser->serialOfCdRomName(interfaceName);
                }
            }
            // A missing serial number does not stop an arrival, because the letter still
            // identifies the drive. The removal by interface name differs: it needs the serial
            // number.
            if (!serial.empty()) {
                event->params().setSerialNumber(serial.c_str());
                if (TransparentReconnectionsManagerSingleton::Instance()->isRegistered(serial)) {
                    VEX_LOG_DEBUG(
                        "CDevicePollWinHID::deviceArrivel - device connect event created after transparent reconnect "
                        "start");
                    event->setAfterReconnect(true);
                }
            }
        }
        event->params().setDriveLetters(mask);
        const std::wstring root = rootOfBit(bit);
        event->params().setTypeFlags(event->params().typeFlags() | typeFlagsOfRoot(root.c_str()));
        VEX_LOG_DEBUG("CDevicePollWin::deviceArrivel - %d arrived, type %d", static_cast<int>(mask),
                      static_cast<int>(event->params().typeFlags()));
        registerEventCopy(event);
    }
}

// The volume is already gone, so the drive type is judged from the interface name instead of from
// GetDriveTypeW, and the serial number comes from the registry analyser.
void CDevicePollWinHID::deviceRemoval(const wchar_t* interfaceName) {
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    CRegistryAnalizer* analyser = factory->createRegistryAnalizer();
    const wchar_t* typeName = L"UNKNOWN";
    std::wstring serial;
    unsigned int flag = 0;
    if (analyser != nullptr && isRemovableMediaName(interfaceName)) {
        serial = analyser->serialOfRemovableMediaName(interfaceName);
        flag = CDeviceParams::TYPE_REMOVABLE;
        typeName = L"RemovableMedia";
    } else if (analyser != nullptr && contains(interfaceName, L"#CdRom")) {
        serial = analyser->serialOfCdRomName(interfaceName);
        flag = CDeviceParams::TYPE_CDROM;
        typeName = L"CdRom";
    }
    // Without a serial number the event would name no drive, so none is queued. A null name and a
    // name of neither kind end here too.
    if (serial.empty()) return;
    CDeviceEvent* event = factory->createDeviceEventDisconnect();
    if (event == nullptr) return;
    event->setDeviceName(interfaceName);
    if (TransparentReconnectionsManagerSingleton::Instance()->isRegistered(serial)) {
        VEX_LOG_DEBUG(
            "CDevicePollWinHID::deviceRemoval - device disconnect event created after transparent reconnect start");
        event->setAfterReconnect(true);
    }
    event->params().setSerialNumber(serial.c_str());
    event->params().setTypeFlags(event->params().typeFlags() | flag);
    VEX_LOG_DEBUG("CDevicePollWin::WndProc - device removal: %s, type: %s", serial.c_str(), typeName);
    registerEventCopy(event);
}

void CDevicePollWinHID::deviceRemoval(unsigned int driveMask) {
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    for (int bit = 25; bit >= 0; --bit) {
        const unsigned int mask = 1u << bit;
        if ((driveMask & mask) == 0) continue;
        const std::wstring root = rootOfBit(bit);
        const UINT type = sysdev::GetDriveTypeW(root.c_str());
        // Only a letter that no longer has a root counts as removed. A CD-ROM drive that merely
        // lost its disc still reports DRIVE_CDROM and is passed over.
        if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR) continue;
        CDeviceEvent* event = factory->createDeviceEventDisconnect();
        if (event == nullptr) continue;
        event->params().setDriveLetters(mask);
        VEX_LOG_DEBUG("CDevicePollWin::deviceRemoval - %d removed", static_cast<int>(mask));
        registerEventCopy(event);
    }
}

// The device can no longer be opened for its serial number, so the interface path identifies it,
// set the same way as on arrival. For the same reason no reconnection check is made.
void CDevicePollWinHID::hidDeviceRemoval(const wchar_t* interfaceName) {
    CDeviceEvent* event = PlatformFactorySingleton::Instance()->createDeviceEventDisconnect();
    if (event == nullptr) return;
    event->setDeviceName(interfaceName);
    event->params().setTypeFlags(event->params().typeFlags() | CDeviceParams::TYPE_HID);
    event->params().setPath(interfaceName, 0);
    registerEventCopy(event);
}

void CDevicePollWinHID::volumeInterfaceArrival(const wchar_t* interfaceName) {
    if (interfaceName == nullptr) return;
    // GetVolumeNameForVolumeMountPointW requires a trailing backslash, which the interface name
    // lacks.
    const std::wstring mountPoint = std::wstring(interfaceName) + L"\\";
    wchar_t volumeName[260] = {};
    if (!sysdev::GetVolumeNameForVolumeMountPointW(mountPoint.c_str(), volumeName, 260)) return;
    const wchar_t letter = findDriveOfVolume(volumeName);
    // A volume that has no drive letter at this moment produces no event.
    if (letter == 0) return;
    deviceArrivel(1u << (letter - L'A'), interfaceName);
}

wchar_t CDevicePollWinHID::findDriveOfVolume(const wchar_t* volumeName) {
    if (volumeName == nullptr || volumeName[0] == 0) return 0;
    // Windows gives each volume a unique name, so equal names mean the same volume. Letters
    // without a volume fail the call and are skipped.
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        wchar_t name[260] = {};
        if (sysdev::GetVolumeNameForVolumeMountPointW(root, name, 260) && std::wcscmp(name, volumeName) == 0) {
            return letter;
        }
    }
    return 0;
}

void CDevicePollWinHID::scanConnectedDevices() {
    if (!CSDKUtils::isAdmin()) {
        CDeviceEnum hidInterfaces(CDeviceEnum::KIND_HID);
        for (std::wstring path = hidInterfaces.getNextDevice(); !path.empty(); path = hidInterfaces.getNextDevice()) {
            deviceArrivel(path.c_str());
        }
    }
    wchar_t roots[256] = {};
    // Each root takes four characters, "C:\" and its zero, so 26 drives need 105 with the final
    // zero. A result of 256 or more would mean the list did not fit.
    const DWORD length = sysdev::GetLogicalDriveStringsW(256, roots);
    if (length == 0 || length >= 256) return;
    // The list is a run of zero-ended strings closed by an empty one. For "C:\" the step is 3 + 1
    // characters, which lands on the next root.
    for (const wchar_t* root = roots; *root != L'\0'; root += wcslen(root) + 1) {
        const wchar_t letter = static_cast<wchar_t>(towupper(root[0]));
        // A: and B: are by convention floppy drives, which Windows also reports as removable, so
        // they are left out by letter.
        if (letter == L'A' || letter == L'B' || letter < L'A' || letter > L'Z') continue;
        if (typeFlagsOfRoot(root) == 0) continue;
        deviceArrivel(1u << (letter - L'A'), nullptr);
    }
}

// The platform decides only whether the trace line is written; the same class is created either
// way. The result is null when memory runs out, so the caller has to test it.
CDevicePollImpl* CPlatformFactory::CreateHIDPollImpl() {
    const int type = m_platformType;
    const bool familiar = (type >= CPlatformType::E_PLATFORM_WIN98 && type <= CPlatformType::E_PLATFORM_WINME) ||
                          (type >= CPlatformType::E_PLATFORM_WIN2K && type <= CPlatformType::E_PLATFORM_VISTA);
    if (!familiar)
        VEX_LOG_TRACE("CPlatformFactory::CreateHIDPollImpl - not familiar with windows type, still continue ...");
    return new (std::nothrow) CDevicePollWinHID();
}

}  // namespace vorn
