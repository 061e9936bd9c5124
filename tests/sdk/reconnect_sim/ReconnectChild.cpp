// A second SDK process holding a simulated drive while another process
// reconnects it.
//   hold <serial> <ready event> <done event> [poll interval ms]
// Sets the ready event once its window heard of the drive and the drive's
// messages settled, then records the drive messages until the done event is
// set and a message came (at most 60 s more), and a second more. Exit: 100 + the update type when exactly one 0x527
// and no 0x524 or 0x525 came; 1 when nothing came; 2 otherwise; 3 or 4 when
// the drive or the events were not there.

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "SDK.h"
#include "UFDImpl.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

using devtest::Posted;

namespace {

bool heldDrive(const std::vector<Posted>& posted, const std::wstring& serial) {
    for (const Posted& p : posted) {
        if (p.message != vorn::WM_VEX_DEVICE_CONNECTED) continue;
        vorn::CUFD* drive = vorn::getCUFDById(static_cast<int>(p.wParam));
        if (drive != nullptr && drive->getImpl() != nullptr && drive->getImpl()->serialNumber() == serial) return true;
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5 || std::wstring(argv[1]) != L"hold") return 3;
    const std::wstring serial = argv[2];
    const char* limited = std::getenv("QH_LIMITED_USER");
    const unsigned int flags = limited != nullptr && limited[0] == '1' ? vorn::SDK::E_SDK_FLAG_NON_ADMIN : 0;
    if (vorn::SDK::init(flags, 0xFFFFFFFFu) != vorn::kStatusOk) return 4;
    const unsigned long interval = argc > 5 ? std::wcstoul(argv[5], nullptr, 10) : 50;
    vorn::DevicePollSingleton::Instance()->setInterval(interval);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
    int result = 4;
    if (ready != nullptr && done != nullptr) {
        devtest::TestWindow window;
        vorn::addHWNDListener(window.get(), nullptr);
        bool held = false;
        const DWORD start = GetTickCount();
        while (!held && GetTickCount() - start < 30000)
            held = heldDrive(devtest::collect(window.get(), 1, 200), serial);
        result = 3;
        if (held) {
            // The drive's other volumes settle first.
            while (!devtest::collectFor(window.get(), 1500).empty()) {
            }
            SetEvent(ready);
            std::vector<Posted> posted;
            while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
                const std::vector<Posted> more = devtest::collectFor(window.get(), 100);
                posted.insert(posted.end(), more.begin(), more.end());
            }
            // This process's poll may see the returning drive later than the other's.
            if (posted.empty()) posted = devtest::collect(window.get(), 1, 60000);
            const std::vector<Posted> last = devtest::collectFor(window.get(), 1000);
            posted.insert(posted.end(), last.begin(), last.end());
            int updates = 0;
            int others = 0;
            LPARAM type = 0;
            for (const Posted& p : posted) {
                if (p.message == vorn::WM_VEX_DEVICE_UPDATED) {
                    ++updates;
                    type = p.lParam;
                } else {
                    ++others;
                }
            }
            if (posted.empty()) {
                result = 1;
            } else if (updates == 1 && others == 0) {
                result = 100 + static_cast<int>(type);
            } else {
                result = 2;
            }
        }
    }
    if (ready != nullptr) CloseHandle(ready);
    if (done != nullptr) CloseHandle(done);
    vorn::SDK::fini();
    return result;
}
