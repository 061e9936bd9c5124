#pragma once
// The poll implementation: a hidden window of the poll thread that receives
// the system's device-change notifications (volume, USB-device and, on the NT
// family, HID interfaces; whole volumes on the Windows 98 family) and the
// resume notification, and turns each that concerns a drive into a queued
// connect or disconnect event. It is also the SDK's own window, which
// broadcasts the cross-process updates (0x526) and receives them.

#include "DevicePollImpl.h"

#include <windows.h>

namespace vorn {

class CDevicePollWinHID : public CDevicePollImpl {
public:
    CDevicePollWinHID() = default;
    // Destroys the window, unregisters its class and the notifications.
    ~CDevicePollWinHID() override;

    // Queues the drives already present, then creates the window. On the
    // poll thread.
    void start() override;
    // Destroys the window and unregisters its notifications, on the poll
    // thread that owns them, when its loop has ended.
    void stop() override;
    // One PeekMessageW for the thread: the window's sent messages run inside
    // it; a posted message is removed and dropped.
    void pumpMessages() override;

    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // A HID interface arrived (its attributes and strings fill the event).
    void deviceArrivel(const wchar_t* interfaceName);
    // Volumes arrived: one connect event per letter of the mask, 'Z' first.
    void deviceArrivel(unsigned int driveMask, const wchar_t* interfaceName);
    // A volume interface went away (its serial number from the registry).
    void deviceRemoval(const wchar_t* interfaceName);
    // Volumes went away (Windows 98 family): the letters that no longer exist.
    void deviceRemoval(unsigned int driveMask);
    void hidDeviceRemoval(const wchar_t* interfaceName);
    // A volume interface arrived: the letter that shows the volume.
    void volumeInterfaceArrival(const wchar_t* interfaceName);
    // Vendor and product ids and strings and the serial number of the HID
    // interface at the record's path of kind 0; false when one cannot be read.
    bool readHIDAttributes(CDeviceParams& params);
    // The first letter whose volume name is the given one, 0 when none.
    wchar_t findDriveOfVolume(const wchar_t* volumeName);
    // Queues every removable or CD-ROM volume present (and, for a limited
    // user, every HID interface) as an arrival.
    void scanConnectedDevices();

    HWND window() const { return m_hWnd; }

private:
    void createWindow();
    void releaseWindow();
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleDeviceChange(HWND window, WPARAM wParam, LPARAM lParam);
    void registerEventCopy(CDeviceEvent* event);

    HWND m_hWnd = nullptr;
    HDEVNOTIFY m_hHIDNotify = nullptr;
    HDEVNOTIFY m_hVolumeNotify = nullptr;
    HDEVNOTIFY m_hUSBNotify = nullptr;
};

}  // namespace vorn
