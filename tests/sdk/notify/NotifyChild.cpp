// A second SDK process for the cross-process broadcast tests.
//   receive <serial> <ready event>   holds the drive, sets the event once its
//                                    window heard of it, then waits for one update:
//                                    exit 100 + update type (0x527), 50 for 0x528,
//                                    1 when none came within 20 s
//   send <serial> <code> <ready event>  holds the drive and broadcasts the code
//                                    once the event is set: 0 when sent, 1 when not
//   nowindow <serial>                SDK started, no listener: 0 when the update
//                                    cannot be sent

#include "DeviceFilter.h"
#include "DeviceTestSupport.h"
#include "SDK.h"
#include "SDKUtils.h"

#include <windows.h>

#include <cstdlib>
#include <string>

using devtest::Posted;

namespace {

bool holdDrive(const wchar_t* serial, HWND window) {
    vorn::addHWNDListener(window, nullptr);
    if (!devtest::queueArrival(devtest::record(serial, 0))) return false;
    const std::vector<Posted> connected = devtest::collect(window, 1);
    return connected.size() == 1 && connected[0].message == vorn::WM_VEX_DEVICE_CONNECTED;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 3;
    const std::wstring mode = argv[1];
    const wchar_t* serial = argv[2];
    devtest::useOwnSimulatorRoot();
    if (vorn::SDK::init(0, 0) != vorn::kStatusOk) return 4;
    int result = 3;
    if (mode == L"nowindow") {
        result = vorn::CSDKUtils::notifyDeviceUpdate(serial, 5, 0) ? 1 : 0;
    } else if (mode == L"receive" && argc >= 4) {
        devtest::TestWindow window;
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (ready != nullptr && holdDrive(serial, window.get())) {
            SetEvent(ready);
            result = 1;
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < 20000) {
                const std::vector<Posted> posted = devtest::collect(window.get(), 1, 200);
                if (posted.empty()) continue;
                if (posted[0].message == vorn::WM_VEX_DEVICE_UPDATED) {
                    result = 100 + static_cast<int>(posted[0].lParam);
                    break;
                }
                if (posted[0].message == vorn::WM_VEX_DEVICE_EVENT4) {
                    result = 50;
                    break;
                }
            }
        }
        if (ready != nullptr) CloseHandle(ready);
    } else if (mode == L"send" && argc >= 5) {
        devtest::TestWindow window;
        HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
        if (ready != nullptr && holdDrive(serial, window.get()) && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0) {
            result = vorn::CSDKUtils::notifyDeviceUpdate(serial, static_cast<unsigned int>(_wtoi(argv[3])), 0) ? 0 : 1;
        } else {
            result = 2;
        }
        if (ready != nullptr) CloseHandle(ready);
    }
    vorn::SDK::fini();
    return result;
}
