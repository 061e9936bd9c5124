#pragma once
// Window notifications of drive events. A window registered with
// addHWNDListener receives, posted:
//   WM_VEX_DEVICE_CONNECTED     (0x524) wParam = drive id, lParam = 0
//   WM_VEX_DEVICE_DISCONNECTED  (0x525) wParam = drive id, lParam = 0
//   WM_VEX_DEVICE_UPDATED       (0x527) wParam = drive id, lParam = update type
//   WM_VEX_DEVICE_EVENT4        (0x528) wParam = drive id, lParam = 0
// The drive id is 1 for the first drive reported in the process, 2 for the
// next, and so on; a drive keeps its id for the life of the process.
// getCUFDById turns it back into the drive's handle.

#include "UFD.h"

#include <windows.h>

namespace vorn {

enum {
    WM_VEX_DEVICE_CONNECTED = 0x524,
    WM_VEX_DEVICE_DISCONNECTED = 0x525,
    // Sent only to the SDK's own window: broadcast an update to every SDK process.
    WM_VEX_NOTIFY_UPDATE = 0x526,
    WM_VEX_DEVICE_UPDATED = 0x527,
    WM_VEX_DEVICE_EVENT4 = 0x528
};

// Update types carried by WM_VEX_DEVICE_UPDATED.
enum {
    UPDATE_TYPE_NULL_EVENT = 0,
    UPDATE_TYPE_LOGIN = 1,
    UPDATE_TYPE_LOGOUT = 2,
    UPDATE_TYPE_WP_CLEARED = 3,
    UPDATE_TYPE_WP_SET = 4
    // 5 to 8: after the other transparent reconnections
};

// Decides which drives are reported to one listener.
class CDeviceFilter {
public:
    virtual ~CDeviceFilter() = default;
    // A new copy, owned by the caller.
    virtual CDeviceFilter* clone() const = 0;
    // False when the drive is not to be reported.
    virtual bool accept(const CUFD& device) = 0;
};

// Registers the window for the drive messages; a window already registered
// keeps its first filter. The filter (null accepts every drive) is cloned.
void addHWNDListener(HWND window, const CDeviceFilter* filter);
// Unregisters the window; an unknown window is ignored.
void removeHWNDListener(HWND window);
// The stored handle of the drive with the id, or null. The pointer stays
// valid for the life of the process; copy the handle.
CUFD* getCUFDById(int id);

}  // namespace vorn
